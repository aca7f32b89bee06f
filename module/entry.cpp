// The exported entry points: each checks its request pointer and hands it over, under one guard
// that keeps every exception inside the module.
#include "filter/xpmfilter.h"
#include "reader/load.h"
#include "reader/probe.h"
#include "writer/save.h"

namespace xpm {

namespace {

// Set while a load runs. The character reader and the symbol table exist once for the module,
// so a load or probe started from inside a load's row callback would reset them under it.
bool loadRunning = false;

// Marks a load as running for one scope, on every way out of it.
class LoadRunningScope {
public:
    LoadRunningScope() { loadRunning = true; }
    ~LoadRunningScope() { loadRunning = false; }
    LoadRunningScope(const LoadRunningScope&) = delete;
    LoadRunningScope& operator=(const LoadRunningScope&) = delete;
};

// Runs one entry point's body. An exception, from a kernel callback for instance, becomes -9;
// the body's guards have released its blocks, its table, its row access and its file while the
// exception unwound, so nothing is left to do here.
template <typename Body>
StatusCode guarded(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return FLT_ERR_FAILED;
    }
}

}  // namespace
}  // namespace xpm

extern "C" {

StatusCode fltInfo(InfoRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    if (xpm::loadRunning) return FLT_ERR_FAILED;
    return xpm::guarded([request] { return xpm::infoXpm(request); });
}

StatusCode fltLoad(LoadRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    if (xpm::loadRunning) return FLT_ERR_FAILED;
    return xpm::guarded([request] {
        const xpm::LoadRunningScope running;
        return xpm::loadXpm(request);
    });
}

StatusCode fltSave(SaveRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    return xpm::guarded([request] { return xpm::saveXpm(request); });
}

// On Win32 this is the stdcall DllMain@12 that the DLL start-up code (DllMainCRTStartup) calls;
// defining it keeps the runtime's default one out of the DLL, and the .def file exports it at
// number 1.
int32_t FLT_WINAPI DllMain(void*, uint32_t, void*) { return 1; }

}  // extern "C"
