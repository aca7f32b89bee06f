// Any text as a color value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "color/color_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    xpm::ParsedColor color{0x12345678, 1, 2, 3};
    if (xpm::parseColorSpec(text.c_str(), color) == 1) {
        if (color.colorRef !=
            (ColorRef{color.red} | ColorRef{color.green} << 8 | ColorRef{color.blue} << 16))
            std::abort();
    } else if (color.colorRef != 0x12345678 || color.red != 1) {
        std::abort();  // a failed parse must leave the record as it was
    }
    return 0;
}
