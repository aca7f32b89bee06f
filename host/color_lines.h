// What the color lines of an XPM file say, read by the host beside the module: the module turns
// every color into red, green and blue, so the host looks at the text itself for what that loses
// (whether a color was None, and which color names the module does not know).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ColorLines {
    // The file is in the module's own 16, 24 or 32-bit byte form, whose color lines stand for
    // bytes; nothing else is read of them.
    bool byteForm = false;
    // Some color line's color is None (in any case): the module's None color stands for
    // transparency in this file, where that line's symbol stands.
    bool saysNone = false;
    // A picture of at most 256 colors: for each color line, which is its palette entry too,
    // whether its color is None.
    std::vector<bool> noneEntries;
    // A picture of more than 256 colors in which both a symbol whose line says None and another
    // whose color is the None color stand: for every pixel, row after row, whether its symbol's
    // line says None. Empty for every other file, in which a pixel of the None color is one of
    // None exactly when saysNone is set.
    std::vector<bool> nonePixels;
    // The color names that the color lines use, each once, in order of first use, as written.
    std::vector<std::string> names;
};

// The color lines of the file at `path`, read through the kernel (so that a file served from
// memory reads too), the way the module reads them: of each line the color of its first "c" pair,
// else of its last "m", "g4" or "g" pair. A file that cannot be read gives an empty result (the
// module reports what is wrong with it), the module's byte form one of byteForm alone.
ColorLines readColorLines(const std::string& path);

// The names of `lines` that the module does not know, in order of first use.
std::vector<std::string> namesReadAsRed(const ColorLines& lines);

// The warning that names the color names of `lines` that the module reads as red (the first 20,
// and how many more), "color names that the module reads as red: ..."; empty when there are none.
std::string namesReadAsRedWarning(const ColorLines& lines);

// That warning about `file` on standard error (reportWarning: none when quiet, an error when
// strict); nothing when there are no such names.
void warnOfNamesReadAsRed(const std::string& file, const ColorLines& lines);

// A name whose color the module gives otherwise than X11's color list.
struct NameUnlikeX11 {
    std::string name;
    uint32_t module;  // red << 16 | green << 8 | blue; red for a name that the module lacks
    uint32_t x11;
};

// The X11 color list that names are compared with: $XPMHOST_RGB_TXT when set (set but empty for
// none), else /usr/share/X11/rgb.txt, else /etc/X11/rgb.txt; empty when there is none.
std::string x11ColorListPath();

// The names of `lines` that the X11 color list at `path` knows with another color than the
// module gives them, in order of first use. Names are matched as the module matches them (blanks
// and case aside, "grey" as "gray").
std::vector<NameUnlikeX11> namesUnlikeX11(const ColorLines& lines, const std::string& path);

}  // namespace host
