// Any text as a color value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "color/color_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    xpm::ParsedColor color{1, 2, 3};
    if (xpm::parseColorValue(text.c_str(), color) != 1 &&
        (color.red != 1 || color.green != 2 || color.blue != 3)) {
        std::abort();  // a failed parse must leave the record as it was
    }
    return 0;
}
