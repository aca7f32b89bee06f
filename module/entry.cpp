// The exported entry points: each checks its request, makes the call's own session and hands
// both over, under one guard that keeps every exception inside the module.
//
// Every call's state lives in the session made here, in the entry point's own frame, and nowhere
// else: a call made from inside another (from a load's row callback or a save's callbacks), on
// another thread, or on another stack of the thread runs as any other call, and a call that its
// host left without returning (a longjmp out of a callback) disturbs no later one. What a call
// holds on the module's C heap hangs from its session (LoadSession::release,
// SaveSession::release); on 32-bit Windows an SEH unwind that passes through a load or a save
// releases it (module/unwind_release.h).
#include "filter/xpmfilter.h"
#include "module/unwind_release.h"
#include "reader/load.h"
#include "reader/load_session.h"
#include "reader/probe.h"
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

// A probe without the record that it fills, or a load without the callback that takes its rows,
// is refused as a null request is, before anything is read or opened.
StatusCode fltInfo(InfoRequest* request) {
    if (request == nullptr || request->info == nullptr) return FLT_ERR_REQUEST;
    return xpm::guarded([request] { return xpm::infoXpm(request); });
}

StatusCode fltLoad(LoadRequest* request) {
    if (request == nullptr || request->rowCallback == nullptr) return FLT_ERR_REQUEST;
    xpm::LoadSession session;
    const xpm::ReleaseOnUnwind<xpm::LoadSession> unwind(session);
    return xpm::guarded([request, &session] { return xpm::loadXpm(request, session); });
}

StatusCode fltSave(SaveRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    xpm::SaveSession session;
    const xpm::ReleaseOnUnwind<xpm::SaveSession> unwind(session);
    return xpm::guarded([request, &session] { return xpm::saveXpm(request, session); });
}

// On Win32 this is the stdcall DllMain@12 that the DLL start-up code (DllMainCRTStartup) calls;
// defining it keeps the runtime's default one out of the DLL, and the .def file exports it at
// number 1.
int32_t FLT_WINAPI DllMain(void*, uint32_t, void*) { return 1; }

}  // extern "C"
