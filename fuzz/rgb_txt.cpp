// Any bytes as an X11 color list (XPMHOST_RGB_TXT) for the host's reader: the names that it finds
// unlike the module's colors must be names of the file's color lines, each color within 24 bits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "host/color_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = xpmfuzz::scratchPath("-rgb.txt");
    if (!xpmfuzz::writeScratch(path, data, size)) return 0;
    host::ColorLines lines;
    lines.names = {"gray", "Dark Slate Grey", "deepskyblue4", "red", "NoSuchColor", "white"};
    std::ostringstream ignored;  // the warning for a list beyond its size
    auto* err = std::cerr.rdbuf(ignored.rdbuf());
    const auto unlike = host::namesUnlikeX11(lines, path);
    std::cerr.rdbuf(err);
    for (const host::NameUnlikeX11& each : unlike) {
        if (std::find(lines.names.begin(), lines.names.end(), each.name) == lines.names.end() ||
            each.module > 0xFFFFFF || each.x11 > 0xFFFFFF || each.module == each.x11)
            std::abort();
    }
    return 0;
}
