// A shared library loaded at run time, the way a host loads a filter module: dlopen/dlsym on
// Linux, LoadLibrary/GetProcAddress on Windows.
#pragma once

#include <string>

namespace xpmtest {

class LoadedModule {
public:
    explicit LoadedModule(const char* path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }
    // Why loading failed ("" after success).
    const std::string& error() const { return error_; }

    // The export of that name, or null.
    void* byName(const char* name) const;
    // The export of that number, or null. Only Windows numbers exports; elsewhere always null.
    void* byNumber(unsigned number) const;
    // The export as a host finds it: by number where exports are numbered, by name elsewhere.
    void* entryPoint(unsigned number, const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Windows numbers the exports of a DLL; other platforms have names only.
constexpr bool kExportsHaveNumbers =
#ifdef _WIN32
    true;
#else
    false;
#endif

}  // namespace xpmtest
