/* A host written in C: it includes the boundary header as C, loads the module with dlopen (or
 * LoadLibrary on Windows) and asks it about a file, the way a kernel would. */
#include <string.h>

#ifdef _WIN32
#include <windows.h>
typedef HMODULE ModuleHandle;
#define openModule(path) LoadLibraryA(path)
#define findExport(module, name) ((void*)GetProcAddress(module, name))
#define closeModule(module) FreeLibrary(module)
#else
#include <dlfcn.h>
typedef void* ModuleHandle;
#define openModule(path) dlopen(path, RTLD_NOW | RTLD_LOCAL)
#define findExport(module, name) dlsym(module, name)
#define closeModule(module) dlclose(module)
#endif

#include "filter/xpmfilter.h"

int cHostInfo(const char* modulePath, const char* filePath, ImageInfo* info) {
    ModuleHandle module = openModule(modulePath);
    if (module == NULL) return -1000;
    FltInfoFunction info_fn = (FltInfoFunction)findExport(module, "fltInfo");
    if (info_fn == NULL) {
        closeModule(module);
        return -1001;
    }
    int32_t handle = krnOpen(filePath, KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    InfoRequest request;
    memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.info = info;
    StatusCode status = info_fn(&request);
    if (handle != -1) krnClose(handle);
    closeModule(module);
    return status;
}
