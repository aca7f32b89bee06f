// The exported entry points: each checks its request pointer and hands it over, under one guard
// that keeps every exception inside the module.
#include "filter/xpmfilter.h"
#include "reader/load.h"
#include "reader/probe.h"
#include "reader/running_load.h"
#include "writer/save.h"

namespace xpm {

namespace {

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

// The probe and the load use the reader's module-wide state: neither starts while a load runs
// under it (reader/running_load.h).
StatusCode fltInfo(InfoRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    if (!xpm::mayUseReader(xpm::callPosition(__builtin_frame_address(0)))) return FLT_ERR_FAILED;
    return xpm::guarded([request] { return xpm::infoXpm(request); });
}

StatusCode fltLoad(LoadRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    const xpm::CallPosition here = xpm::callPosition(__builtin_frame_address(0));
    if (!xpm::mayUseReader(here)) return FLT_ERR_FAILED;
    return xpm::guarded([request, &here] {
        const xpm::RunningLoadScope running(here);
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
