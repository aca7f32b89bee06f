/*
 * Loads the filter library and works out which one to load by default. findModule yields a path,
 * which the Module constructor opens and resolves into three function pointers. Those pointers are
 * valid only while the handle stays open, so the destructor closes it last.
 */
#include "host/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <vector>

#include "host/error.h"

namespace host {
namespace {

std::string lastDlError() {
    const char* text = dlerror();
    // dlerror returns null when no error is pending, and a std::string must not be built from
    // null.
    return text != nullptr ? text : "unknown error";
}

}  // namespace

Module::Module(const std::string& path) {
    // The module leaves the kernel services undefined; they bind to the xpmkernel library that
    // this program is linked with. RTLD_NOW reports a missing service here, not at first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw HostError(path, "cannot load the module: " + lastDlError());

    const auto find = [this, &path](const char* name) {
        dlerror();
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) {
            // A constructor that throws never reaches its destructor, so the library is closed
            // here.
            dlclose(handle_);
            handle_ = nullptr;
            throw HostError(path, std::string("not a filter module: no entry point ") + name);
        }
        return symbol;
    };
    info_ = reinterpret_cast<FltInfoFunction>(find("fltInfo"));
    load_ = reinterpret_cast<FltLoadFunction>(find("fltLoad"));
    save_ = reinterpret_cast<FltSaveFunction>(find("fltSave"));
}

Module::~Module() {
    // The handle is null when the entry points were passed in directly.
    if (handle_ != nullptr) dlclose(handle_);
}

std::string findModule() {
    std::vector<char> buffer(256);
    std::string exe;
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return "libxpmfilter.so";  // left to the dynamic loader's search
        // readlink truncates silently, so a length of 256 in a 256-byte buffer may be incomplete
        // and is retried with 512.
        if (static_cast<size_t>(length) < buffer.size()) {
            exe.assign(buffer.data(), static_cast<size_t>(length));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const size_t slash = exe.rfind('/');
    // For "/tool" this is empty, and the first candidate is still correct: "/libxpmfilter.so".
    const std::string directory = slash == std::string::npos ? "." : exe.substr(0, slash);
    const std::string candidates[] = {
        directory + "/libxpmfilter.so",
        directory + "/" XPMHOST_MODULE_DIR_FROM_BIN "/libxpmfilter.so"};
    for (const std::string& candidate : candidates)
        if (access(candidate.c_str(), F_OK) == 0) return candidate;
    throw HostError("", "cannot find the filter module: looked for " + candidates[0] + " and " +
                            candidates[1] + "; name it with --module PATH");
}

}  // namespace host
