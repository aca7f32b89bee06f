// fltInfo, fltLoad, fltSave and DllMain for the tests built into this program (the boundary and
// round-trip suites among them): each forwards to the entry point of the module loaded at run
// time, found by number where the platform numbers exports and by name elsewhere. So those
// suites run against the module as a host meets it, not against the static library.
#include <gtest/gtest.h>

#include "filter/xpmfilter.h"
#include "loaded_entry_points.h"
#include "support/loaded_module.h"

namespace xpmtest {

namespace {

template <typename Function>
Function find(const LoadedModule& module, unsigned number, const char* name) {
    return reinterpret_cast<Function>(module.entryPoint(number, name));
}

}  // namespace

const LoadedEntryPoints& loadedEntryPoints() {
    static const LoadedModule module(XPM_MODULE_PATH);
    static const LoadedEntryPoints entries{
        find<FltInfoFunction>(module, FLT_ORDINAL_INFO, "fltInfo"),
        find<FltLoadFunction>(module, FLT_ORDINAL_LOAD, "fltLoad"),
        find<FltSaveFunction>(module, FLT_ORDINAL_SAVE, "fltSave"),
        find<FltDllMainFunction>(module, FLT_ORDINAL_DLLMAIN, "DllMain"),
    };
    return entries;
}

}  // namespace xpmtest

namespace {

// Returned when the module or an entry point is missing: no status of the module's.
constexpr StatusCode kNoModule = -1000;

template <typename Function, typename... Args>
auto forward(Function function, Args... args) {
    if (function == nullptr) {
        ADD_FAILURE() << "the module at " << XPM_MODULE_PATH << " or its entry point is missing";
        return kNoModule;
    }
    return function(args...);
}

}  // namespace

extern "C" {

StatusCode fltInfo(InfoRequest* request) {
    return forward(xpmtest::loadedEntryPoints().info, request);
}
StatusCode fltLoad(LoadRequest* request) {
    return forward(xpmtest::loadedEntryPoints().load, request);
}
StatusCode fltSave(SaveRequest* request) {
    return forward(xpmtest::loadedEntryPoints().save, request);
}
int32_t FLT_WINAPI DllMain(void* module, uint32_t reason, void* reserved) {
    return forward(xpmtest::loadedEntryPoints().dllMain, module, reason, reserved);
}

}  // extern "C"
