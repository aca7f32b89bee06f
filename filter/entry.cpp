// The exported entry points: each checks its request pointer and hands it over.
#include "filter/kernel_guards.h"
#include "filter/xpmfilter.h"
#include "reader/load.h"
#include "reader/probe.h"
#include "writer/save.h"

namespace xpm {

StatusCode closeAndReturn(int32_t handle, StatusCode status) {
    if (handle != -1) krnClose(handle);
    return status;
}

}  // namespace xpm

extern "C" {

StatusCode fltInfo(InfoRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    return xpm::infoXpm(request);
}

StatusCode fltLoad(LoadRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    // The load's guards release its blocks, table and file while an exception unwinds, so this
    // catch only has to turn the exception into a status.
    try {
        return xpm::loadXpm(request);
    } catch (...) {
        return FLT_ERR_FAILED;
    }
}

StatusCode fltSave(SaveRequest* request) {
    if (request == nullptr) return FLT_ERR_REQUEST;
    return xpm::saveXpm(request);
}

int32_t DllMain(void*, uint32_t, void*) { return 1; }

}  // extern "C"
