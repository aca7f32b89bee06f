/*
 * Opens a shared library in the constructor, looks up its exports on request and gives the library
 * back in the destructor. A failed load leaves the handle null and the reason as text, and lookups
 * then answer null.
 */
#include "support/loaded_module.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace xpmtest {

#ifdef _WIN32

LoadedModule::LoadedModule(const char* path) {
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path));
    if (handle_ == nullptr) {
        error_ = std::string("LoadLibrary(") + path + ") failed with error " +
                 std::to_string(GetLastError());
    }
}

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* LoadedModule::byName(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void* LoadedModule::byNumber(unsigned number) const {
    // GetProcAddress takes a value with a zero high word for a number, and MAKEINTRESOURCEA keeps
    // 16 bits, so 0x10001 would be looked up as 1.
    if (handle_ == nullptr || number == 0 || number > 0xFFFF) return nullptr;
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(number)));
}

#else

LoadedModule::LoadedModule(const char* path) {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load and not a later
    // call.
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
}

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedModule::byName(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void* LoadedModule::byNumber(unsigned) const { return nullptr; }

#endif

void* LoadedModule::entryPoint(unsigned number, const char* name) const {
    return kExportsHaveNumbers ? byNumber(number) : byName(name);
}

}  // namespace xpmtest
