// What the color lines of an XPM file say, read by the host beside the module: the module turns
// every color into red, green and blue, so the host looks at the text itself for what that loses
// (whether a color was None, and which color names the module does not know).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ColorLines {
    // Some color line's color is None (in any case), so that the module's None color stands for
    // transparency in this file.
    bool saysNone = false;
    // The color names that the color lines use, each once, in order of first use, as written.
    std::vector<std::string> names;
};

// The color lines of the file at `path`, read through the kernel (so that a file served from
// memory reads too), the way the module reads them: of each line the color of its first "c" pair,
// else of its last "m", "g4" or "g" pair. A file that cannot be read, or the module's byte form,
// gives an empty result; the module reports what is wrong with it.
ColorLines readColorLines(const std::string& path);

// Whether the module knows the color name, as it looks names up: blanks dropped, case ignored,
// "grey" read as "gray". The module reads any other name as red.
bool moduleKnowsColorName(const std::string& name);

// The module's color for a name that it knows, as red << 16 | green << 8 | blue.
uint32_t moduleColorOfName(const std::string& name);

}  // namespace host
