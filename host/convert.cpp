#include "host/convert.h"

#include <strings.h>

#include "host/error.h"
#include "host/output_file.h"
#include "host/png_io.h"
#include "host/xpm_io.h"

namespace host {
namespace {

bool endsWithCaseless(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The PNG layout for a picture from a kernel bitmap of the given depth.
PngLayout layoutForDepth(int32_t depth) {
    switch (depth) {
        case 8: return PngLayout::indexed;
        case 32: return PngLayout::rgba;
        default: return PngLayout::rgb;
    }
}

}  // namespace

FileKind kindOfPath(const std::string& path) {
    if (endsWithCaseless(path, ".xpm")) return FileKind::xpm;
    if (endsWithCaseless(path, ".png")) return FileKind::png;
    return FileKind::unknown;
}

void convert(const Module& module, const std::string& input, const std::string& output, int depth) {
    const Picture picture =
        kindOfPath(input) == FileKind::png ? readPng(input) : loadXpm(module, input);

    if (kindOfPath(output) == FileKind::png) {
        AtomicOutput file(output);
        writePng(file.stream(), picture, layoutForDepth(chooseDepth(picture)), output);
        file.commit();
        return;
    }
    const int32_t bitsPerPixel = depth != 0 ? depth : chooseDepth(picture);
    KernelBitmapPtr bitmap = bitmapFromPicture(picture, bitsPerPixel, input);
    saveXpm(module, *bitmap, output);
}

}  // namespace host
