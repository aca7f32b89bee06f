// The filter module, loaded at run time with dlopen; its three entry points found with dlsym.
#pragma once

#include <string>

#include "filter/xpmfilter.h"

namespace host {

class Module {
public:
    // Loads the shared library at `path` and resolves fltInfo, fltLoad and fltSave.
    // Throws HostError naming the path when the library cannot be loaded or lacks an entry point.
    explicit Module(const std::string& path);
    // The entry points of a module linked into the program itself (for fuzzing the host).
    Module(FltInfoFunction info, FltLoadFunction load, FltSaveFunction save)
        : info_(info), load_(load), save_(save) {}
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    StatusCode info(InfoRequest* request) const { return info_(request); }
    StatusCode load(LoadRequest* request) const { return load_(request); }
    StatusCode save(SaveRequest* request) const { return save_(request); }

private:
    void* handle_ = nullptr;
    FltInfoFunction info_ = nullptr;
    FltLoadFunction load_ = nullptr;
    FltSaveFunction save_ = nullptr;
};

// The module that the host loads when --module does not name one: libxpmfilter.so in the
// directory of the running executable (the build tree), else in the module's installed folder as
// seen from the installed program's folder (../lib/x86_64-linux-gnu/xpmfilter on Debian, computed
// when the build is configured). Throws HostError saying where it looked when neither exists.
std::string findModule();

}  // namespace host
