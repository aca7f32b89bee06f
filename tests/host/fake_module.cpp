// A stand-in filter module for the host tests: it answers with statuses taken from the
// environment, so that every status reaches the host through the real dlopen path.
//
//   FAKE_INFO_STATUS, FAKE_LOAD_STATUS, FAKE_SAVE_STATUS   what fltInfo, fltLoad and fltSave
//                                                           return (default 1)
//   FAKE_KILL_LOADING                                       fltLoad of a file of this name
//                                                           ends the process with SIGKILL
//
// fltInfo reports a 2 x 2 picture of 8 bits per pixel; fltLoad gives it a palette of black and
// white and delivers two rows before it returns its status; fltSave writes a few bytes into the
// file that it is given before it returns its status, as a save that fails halfway would.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "filter/xpmfilter.h"

namespace {

StatusCode statusFrom(const char* variable) {
    const char* text = std::getenv(variable);
    return text != nullptr ? static_cast<StatusCode>(std::atoi(text)) : FLT_OK;
}

}  // namespace

extern "C" {

StatusCode fltInfo(InfoRequest* request) {
    const StatusCode status = statusFrom("FAKE_INFO_STATUS");
    if (status != FLT_OK) return status;
    request->info->format = FLT_FORMAT_XPM;
    request->info->width = 2;
    request->info->height = 2;
    request->info->bitsPerPixel = 8;
    request->info->sizeInBytes = 8;
    return FLT_OK;
}

StatusCode fltLoad(LoadRequest* request) {
    const char* kill = std::getenv("FAKE_KILL_LOADING");
    if (kill != nullptr && std::strcmp(kill, request->fileName) == 0) std::raise(SIGKILL);
    const PaletteEntry palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    krnSetBitmapPalette(request->bitmap, palette, 2);
    uint8_t rows[2][2] = {{0, 1}, {1, 0}};
    for (int32_t y = 0; y < 2; ++y) {
        const int32_t flags = FLT_ROW_ANY | (y == 0 ? FLT_ROW_FIRST : FLT_ROW_LAST);
        const StatusCode delivered = request->rowCallback(request->callbackContext, request->bitmap,
                                                          rows[y], flags, y, 1, request->userData);
        if (delivered != FLT_OK) return delivered;
    }
    return statusFrom("FAKE_LOAD_STATUS");
}

StatusCode fltSave(SaveRequest* request) {
    const int32_t handle =
        krnOpen(request->fileName, KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
    if (handle == -1) return FLT_ERR_OPEN;
    static const char partial[] = "/* XPM */\nstatic char *partial[] = {\n";
    krnWrite(handle, partial, sizeof partial - 1);
    krnClose(handle);
    return statusFrom("FAKE_SAVE_STATUS");
}

}  // extern "C"
