// XPM files through the module: what fltInfo reports, loading with fltLoad, saving with fltSave.
#pragma once

#include <cstdint>
#include <string>

#include "host/module.h"
#include "host/picture.h"

namespace host {

struct XpmInfo {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    uint32_t sizeInBytes;
};

// fltInfo on the file, opened and closed through the kernel. Throws HostError naming `path`.
XpmInfo readXpmInfo(const Module& module, const std::string& path);

// fltInfo, then fltLoad into a kernel bitmap of the reported depth. Throws HostError naming
// `path` for every status other than success and for sizes that the module does not handle.
// Palette entries of the None color are transparent when the file's color lines say None, unless
// `none` is opaque. The picture's colorLines tell what the color lines say.
Picture loadXpm(const Module& module, const std::string& path,
                NoneColor none = NoneColor::transparent);

// fltSave of the bitmap to `path`, through an OutputFile: a temporary file beside it that is
// renamed into place only when the module reports success, or the FIFO or device that `path`
// names. The kernel serves the module that file's descriptor under the output's own file name,
// from which the module takes the array name up to the first '.'. When the bitmap has clear
// entries, the module writes into an unnamed temporary file first, and the copy into the output
// makes their color lines say None. Throws HostError.
void saveXpm(const Module& module, const BitmapToSave& toSave, const std::string& path);

// fltSave of the bitmap under the name `arrayName`.xpm into an unnamed temporary file, whose bytes
// are then copied to `out`, the color lines of clear entries made to say None. Throws HostError
// naming `name`.
void saveXpmToStream(const Module& module, const BitmapToSave& toSave, const std::string& arrayName,
                     std::FILE* out, const std::string& name);

}  // namespace host
