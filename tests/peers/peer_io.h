// Reading and writing XPM files through the module and through other XPM tools (libXpm,
// gdk-pixbuf, ImageMagick, netpbm), and resolving XPM color strings the way X11 does, so that the
// tests can compare pictures pixel by pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "peers/picture.h"

namespace peers {

// ---- X11 color strings --------------------------------------------------------------------------

// The outcome of resolving one color string by X11's rules.
struct X11Color {
    enum class Kind { color, none, unknown } kind = Kind::unknown;
    Rgb rgb;  // for Kind::color
};

// X11's color names, read from rgb.txt (the first file found of /usr/share/X11/rgb.txt and
// /etc/X11/rgb.txt). A name is looked up with case and blanks ignored, as the X server does.
class X11Names {
public:
    // Loads the table; false (with `error` set) when no rgb.txt can be read.
    bool load(std::string& error);
    std::optional<Rgb> find(const std::string& name) const;
    size_t size() const { return names_.size(); }

private:
    std::vector<std::pair<std::string, Rgb>> names_;  // sorted by normalised name
};

// Resolves an XPM color string as an X11 program does: "None" in any case is transparent; "#"
// followed by 3, 6, 9 or 12 hexadecimal digits gives 1 to 4 digits per component, the digits being
// the component's most significant ones (so the 8-bit value is the top byte of the component taken
// as 16 bits: "#f00" gives 240, "#ff00ff00ff00" gives 255); anything else is a name of rgb.txt.
X11Color resolveX11(const std::string& text, const X11Names& names);

// True when the text is "none" in any mix of cases.
bool isNoneWord(const std::string& text);

// ---- The module -------------------------------------------------------------------------------

struct ModuleResult {
    StatusCode status = 0;  // fltInfo's status when that failed, else fltLoad's
    int32_t bitsPerPixel = 0;
    Picture picture;         // filled when status is FLT_OK
    KernelBitmapPtr bitmap;  // the loaded bitmap when status is FLT_OK
};

// fltInfo, then fltLoad into a kernel bitmap of the reported size and depth, as a host does.
// Pixels of 8 bits come from the palette, 16 bits from the 5-5-5 word (each component's five bits
// in the top of its byte, the low three bits 0), 24 and 32 bits from blue, green, red.
ModuleResult loadWithModule(const std::string& path);

// fltSave of a kernel bitmap; returns fltSave's status.
StatusCode saveWithModule(KernelBitmap& bitmap, const std::string& path);

// ---- libXpm -----------------------------------------------------------------------------------

// One color line as libXpm parsed it; an absent key is an empty optional.
struct XpmColorLine {
    std::string symbol;
    std::optional<std::string> s, m, g4, g, c;
};

struct LibXpmPicture {
    int status = 0;  // XpmReadFileToXpmImage's result: 0 success, below 0 failure
    uint32_t width = 0, height = 0, charsPerPixel = 0;
    std::vector<XpmColorLine> colors;
    std::vector<uint32_t> indices;  // one color index per pixel, row 0 first
};
LibXpmPicture readWithLibXpm(const std::string& path);

// The color string that an X11 color display uses for a line: c, else g, g4 and m in this order
// (libXpm's own fallback); null when the line has none of them.
const std::string* displayColor(const XpmColorLine& line);

// Writes a palette picture with XpmWriteFileFromXpmImage: `symbols[k]` and `values[k]` (the c
// key) for color k, `indices` one per pixel. Returns libXpm's result (0 for success).
int writeWithLibXpm(const std::string& path, int32_t width, int32_t height,
                    const std::vector<std::string>& symbols, const std::vector<std::string>& values,
                    const std::vector<uint32_t>& indices);

// ---- Comparing --------------------------------------------------------------------------------

// libXpm's decode as colors: every pixel's display color resolved by X11 rules. Nothing when a
// color string does not resolve or is None (`error` then names it).
std::optional<Picture> resolvedPicture(const LibXpmPicture& decoded, const X11Names& names,
                                       std::string& error);

// "" when `actual` has the size of `expected` and every pixel's color (and no transparency);
// otherwise a description of the first difference.
std::string firstDifference(const Picture& expected, const Picture& actual);

// Reads `path` with libXpm (colors resolved by X11 rules), gdk-pixbuf, ImageMagick and netpbm's
// xpmtoppm, and returns one line for each peer that does not give exactly `expected`.
std::vector<std::string> peersDisagree(const std::string& path, const Picture& expected,
                                       const X11Names& names);

// ---- netpbm -----------------------------------------------------------------------------------

// Why netpbm's ppmtoxpm and xpmtoppm cannot run here (the build found them missing), for a test
// that needs them to skip with; nothing when both were found.
std::optional<std::string> netpbmMissing();

// Writes `picture` as a binary PPM and converts it with `ppmtoxpm -hexonly`; false when that
// fails. (Without -hexonly ppmtoxpm writes the X11 name of a color that has one, such as Coral2,
// which the module resolves with its own table.)
bool writeWithPpmtoxpm(const Picture& picture, const std::string& scratchDir,
                       const std::string& path, std::string& error);

// Converts `path` with `xpmtoppm` into the PPM file `ppm` and reads that; nothing when either
// fails (`error` then says why).
std::optional<Picture> readWithXpmtoppm(const std::string& path, const std::string& ppm,
                                        std::string& error);

}  // namespace peers
