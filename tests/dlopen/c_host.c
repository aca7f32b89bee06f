/* A host written in C: it includes the boundary header as C, loads the module with dlopen and
 * asks it about a file, the way a kernel would. */
#include <dlfcn.h>
#include <string.h>

#include "filter/xpmfilter.h"

int cHostInfo(const char* modulePath, const char* filePath, ImageInfo* info) {
    void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) return -1000;
    FltInfoFunction info_fn = (FltInfoFunction)dlsym(module, "fltInfo");
    if (info_fn == NULL) {
        dlclose(module);
        return -1001;
    }
    int32_t handle = krnOpen(filePath, KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    InfoRequest request;
    memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.info = info;
    StatusCode status = info_fn(&request);
    if (handle != -1) krnClose(handle);
    dlclose(module);
    return status;
}
