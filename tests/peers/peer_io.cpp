// X11 color strings, the module's side and netpbm.
#include "peers/peer_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace peers {

// Brings what several XPM readers and writers make of a file into one form, an 8-bit RGB picture,
// so that tests can compare them pixel by pixel. Color text is resolved by X11 rules against a
// name table that has to be loaded before names can be found. libXpm's decoded symbols pass
// through that resolver, while the module's bitmaps are converted pixel by pixel according to
// their depth. The netpbm tools run as shell commands that exchange data through files. Comparing
// two pictures gives the first difference as text, and peersDisagree gathers such texts from four
// readers, an empty list meaning full agreement.
std::string describe(const Rgb& color) {
    return std::to_string(color.red) + "," + std::to_string(color.green) + "," +
           std::to_string(color.blue);
}

// ---- X11 color strings --------------------------------------------------------------------------

namespace {

// Lower case, blanks removed: the form in which names are compared.
std::string normalised(const std::string& name) {
    // Only the space character is dropped and only ASCII letters change, so "Navy Blue" and
    // "navyblue" share the key "navyblue".
    std::string key;
    for (char c : name) {
        if (c == ' ') continue;
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    return key;
}

// Returns -1 for anything but a hex digit, which makes resolveX11 reject the whole string.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The first file that opens decides the result; the second path is tried only when the first
// cannot be opened. Leaves names_ sorted and without duplicate keys, as find requires.
bool X11Names::load(std::string& error) {
    for (const char* path : {"/usr/share/X11/rgb.txt", "/etc/X11/rgb.txt"}) {
        std::ifstream in(path);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '!') continue;
            std::istringstream fields(line);
            int red = 0, green = 0, blue = 0;
            // Lines that do not start with three numbers are skipped.
            if (!(fields >> red >> green >> blue)) continue;
            std::string name, word;
            while (fields >> word) name += word;
            // The words were joined without blanks, so "0 0 128 navy blue" is stored under
            // "navyblue".
            names_.emplace_back(normalised(name),
                                Rgb{static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                    static_cast<uint8_t>(blue)});
        }
        // The first spelling of a name wins, as in the file.
        std::stable_sort(names_.begin(), names_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // unique drops only adjacent duplicates, so the sort must come first; its stability keeps
        // equal keys in file order, and the earliest one survives.
        names_.erase(std::unique(names_.begin(), names_.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     names_.end());
        return !names_.empty();
    }
    error = "no rgb.txt in /usr/share/X11 or /etc/X11 (Debian's x11-common installs it)";
    return false;
}

// Binary search over the table that load sorted, with the query normalised the same way as the
// stored keys. An unloaded table is empty and gives nullopt.
std::optional<Rgb> X11Names::find(const std::string& name) const {
    const std::string key = normalised(name);
    const auto it =
        std::lower_bound(names_.begin(), names_.end(), key,
                         [](const auto& entry, const std::string& k) { return entry.first < k; });
    // lower_bound gives the first key not less than the query, which may be a different name, so
    // equality is checked too.
    if (it == names_.end() || it->first != key) return std::nullopt;
    return it->second;
}

// The size test refuses spellings with blanks: "no ne" normalises to "none" but has five
// characters. Case does not matter.
bool isNoneWord(const std::string& text) { return normalised(text) == "none" && text.size() == 4; }

// Tries the none word, then "#" digits, then the name table. Text that fits none of them returns
// the default X11Color, whose kind callers must check before using rgb. A malformed "#" string
// returns at once and is never looked up as a name.
X11Color resolveX11(const std::string& text, const X11Names& names) {
    X11Color result;
    if (isNoneWord(text)) {
        result.kind = X11Color::Kind::none;
        return result;
    }
    if (!text.empty() && text[0] == '#') {
        const size_t digits = text.size() - 1;
        // Leaves 3, 6, 9 or 12 digits, that is one to four per component, which keeps the shift
        // below between 12 and 0.
        if (digits == 0 || digits % 3 != 0 || digits > 12) return result;
        const size_t perComponent = digits / 3;
        uint8_t components[3];
        for (size_t k = 0; k < 3; ++k) {
            unsigned value = 0;
            for (size_t d = 0; d < perComponent; ++d) {
                const int digit = hexValue(text[1 + k * perComponent + d]);
                if (digit < 0) return result;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            // The digits are the component's most significant ones.
            const unsigned sixteenBits = value << (16 - 4 * perComponent);
            // Keeps the high byte of the 16-bit component. In "#F80" the digit F becomes 0xF000
            // and then 0xF0, so red is 240, not 255; with two digits per component the byte comes
            // back unchanged.
            components[k] = static_cast<uint8_t>(sixteenBits >> 8);
        }
        result.kind = X11Color::Kind::color;
        result.rgb = Rgb{components[0], components[1], components[2]};
        return result;
    }
    if (const std::optional<Rgb> named = names.find(text)) {
        result.kind = X11Color::Kind::color;
        result.rgb = *named;
    }
    return result;
}

// ---- The module -------------------------------------------------------------------------------

namespace {

// Converts one pixel to RGB by depth: a palette lookup for 8 bits, five bits per component for 16,
// and whole bytes otherwise.
Rgb pixelOf(KernelBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* row = krnBitmapRow(&bitmap, y);
    switch (bitmap.desc.bitsPerPixel) {
        case 8: {
            const PaletteEntry& entry = bitmap.paletteEntries[row[x]];
            return Rgb{entry.red, entry.green, entry.blue};
        }
        case 16: {
            // The low byte comes first. Bits 10 to 14 are red, 5 to 9 green, 0 to 4 blue, and the
            // top bit is ignored. The shift by 3 leaves the low bits zero, so a full component of
            // 31 gives 248: 0x7C1F becomes 248,0,248.
            const unsigned word = row[2 * x] | (row[2 * x + 1] << 8);
            return Rgb{static_cast<uint8_t>(((word >> 10) & 31) << 3),
                       static_cast<uint8_t>(((word >> 5) & 31) << 3),
                       static_cast<uint8_t>((word & 31) << 3)};
        }
        default: {
            const int bytes = bitmap.desc.bitsPerPixel / 8;
            const uint8_t* p = row + static_cast<ptrdiff_t>(x) * bytes;
            // Bytes are stored blue, green, red; at 32 bits the fourth byte is skipped.
            return Rgb{p[2], p[1], p[0]};
        }
    }
}

}  // namespace

// Asks for the picture's properties through an open handle, then loads by path into a bitmap
// created from them. The picture and bitmap are filled in only when status is FLT_OK.
ModuleResult loadWithModule(const std::string& path) {
    ModuleResult result;
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    if (handle == -1) {
        result.status = FLT_ERR_OPEN;
        return result;
    }
    ImageInfo info{};
    InfoRequest infoRequest = krnMakeInfoRequest(handle, &info);
    result.status = fltInfo(&infoRequest);
    // Closed before the status is checked, so a failed fltInfo leaves no handle open.
    krnClose(handle);
    if (result.status != FLT_OK) return result;
    result.bitsPerPixel = info.bitsPerPixel;

    // Only width and depth come from the info; the height starts at 0, and the picture's size is
    // read from the descriptor after the load.
    KernelBitmapPtr bitmap(krnCreateBitmap(info.width, 0, info.bitsPerPixel));
    if (!bitmap) {
        result.status = FLT_ERR_MEMORY;
        return result;
    }
    LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
    result.status = fltLoad(&request);
    if (result.status != FLT_OK) return result;

    Picture& picture = result.picture;
    picture.width = bitmap->desc.width;
    picture.height = bitmap->desc.height;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x)
            picture.pixels.push_back(pixelOf(*bitmap, x, y));
    }
    // Moved last, because the loop above still reads the bitmap. The caller then owns it and can
    // inspect its descriptor.
    result.bitmap = std::move(bitmap);
    return result;
}

StatusCode saveWithModule(KernelBitmap& bitmap, const std::string& path) {
    SaveRequest request = krnMakeSaveRequest(path.c_str(), &bitmap);
    return fltSave(&request);
}

// ---- Comparing --------------------------------------------------------------------------------

std::optional<Picture> resolvedPicture(const LibXpmPicture& decoded, const X11Names& names,
                                       std::string& error) {
    // One entry per color line, in the same order, so that the decoded indices can be used on it
    // directly.
    std::vector<Rgb> colors;
    for (const XpmColorLine& line : decoded.colors) {
        const std::string* value = displayColor(line);
        const X11Color color = value != nullptr ? resolveX11(*value, names) : X11Color{};
        // A single line without a color fails the whole picture, even if no pixel uses it; "None"
        // counts as such a line.
        if (color.kind != X11Color::Kind::color) {
            error = "color \"" + line.symbol + "\" has no X11 color (" +
                    (value != nullptr ? *value : std::string("no c, g, g4 or m key")) + ")";
            return std::nullopt;
        }
        colors.push_back(color.rgb);
    }
    Picture picture;
    picture.width = static_cast<int32_t>(decoded.width);
    picture.height = static_cast<int32_t>(decoded.height);
    // at() throws on an index beyond the color list instead of reading outside it.
    for (uint32_t index : decoded.indices) picture.pixels.push_back(colors.at(index));
    return picture;
}

// Returns an empty string when the pictures match. Sizes are compared first, so the loops can
// index both pictures with the same coordinates.
std::string firstDifference(const Picture& expected, const Picture& actual) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               " instead of " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    }
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            const Rgb& want = expected.at(x, y);
            // Pixels lie row by row: in a picture 5 wide, pixel (2, 1) has index 7.
            const size_t i = static_cast<size_t>(y) * expected.width + x;
            // An empty transparent list means that no pixel is transparent. A transparent pixel
            // counts as a difference even if its color matches.
            const bool transparent = !actual.transparent.empty() && actual.transparent[i];
            if (actual.at(x, y) != want || transparent) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       describe(actual.at(x, y)) + (transparent ? " transparent" : "") +
                       " instead of " + describe(want);
            }
        }
    }
    return "";
}

// A reader that refuses the file or differs adds one message, and the remaining readers still run,
// so one call shows every disagreement.
std::vector<std::string> peersDisagree(const std::string& path, const Picture& expected,
                                       const X11Names& names) {
    std::vector<std::string> problems;
    const LibXpmPicture decoded = readWithLibXpm(path);
    std::string error;
    if (decoded.status < 0) {
        problems.push_back("libXpm refuses it: " + std::to_string(decoded.status));
    } else if (const std::optional<Picture> picture = resolvedPicture(decoded, names, error)) {
        if (const std::string d = firstDifference(expected, *picture); !d.empty())
            problems.push_back("libXpm: " + d);
    } else {
        problems.push_back("libXpm: " + error);
    }
    if (const std::optional<Picture> picture = readWithGdkPixbuf(path, error)) {
        if (const std::string d = firstDifference(expected, *picture); !d.empty())
            problems.push_back("gdk-pixbuf: " + d);
    } else {
        problems.push_back("gdk-pixbuf refuses it: " + error);
    }
    if (const std::optional<Picture> picture = readWithMagick(path, error)) {
        if (const std::string d = firstDifference(expected, *picture); !d.empty())
            problems.push_back("ImageMagick: " + d);
    } else {
        problems.push_back("ImageMagick refuses it: " + error);
    }
    // The converted PPM is left beside the XPM file, under its name plus ".ppm".
    if (const std::optional<Picture> picture = readWithXpmtoppm(path, path + ".ppm", error)) {
        if (const std::string d = firstDifference(expected, *picture); !d.empty())
            problems.push_back("netpbm: " + d);
    } else {
        problems.push_back("netpbm refuses it: " + error);
    }
    return problems;
}

// ---- netpbm -----------------------------------------------------------------------------------

std::optional<std::string> netpbmMissing() {
    // Both tools must be present; otherwise the returned text is the reason that tests give for
    // skipping.
    if (*XPM_PPMTOXPM != '\0' && *XPM_XPMTOPPM != '\0') return std::nullopt;
    return "no ppmtoxpm or xpmtoppm in /usr/bin (Debian's netpbm installs them)";
}

// Writes the picture as a binary PPM in scratchDir, under a fixed name that each call overwrites,
// and has ppmtoxpm convert it to path.
bool writeWithPpmtoxpm(const Picture& picture, const std::string& scratchDir,
                       const std::string& path, std::string& error) {
    const std::string ppm = scratchDir + "/peer-input.ppm";
    {
        // The enclosing block closes the stream, so the data is flushed before the command reads
        // the file.
        std::ofstream out(ppm, std::ios::binary | std::ios::trunc);
        out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
        for (const Rgb& p : picture.pixels)
            out.put(static_cast<char>(p.red))
                .put(static_cast<char>(p.green))
                .put(static_cast<char>(p.blue));
    }
    // With -hexonly the colors are written as hex values, not names, so no name table can alter
    // them. The quotes allow spaces in the paths.
    const std::string command =
        std::string(XPM_PPMTOXPM) + " -hexonly '" + ppm + "' > '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        error = "ppmtoxpm failed (Debian's netpbm installs it)";
        return false;
    }
    return true;
}

std::optional<Picture> readWithXpmtoppm(const std::string& path, const std::string& ppm,
                                        std::string& error) {
    const std::string command =
        std::string(XPM_XPMTOPPM) + " '" + path + "' > '" + ppm + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        error = "xpmtoppm failed (Debian's netpbm installs it)";
        return std::nullopt;
    }
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int32_t width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Extraction stops in front of this byte; left unread, it would shift all samples by one.
    in.get();  // the one white-space byte before the samples
    // Also catches a header that ended early, since a failed extraction leaves the stream in a
    // failed state. A maximum of 255 guarantees one byte per sample.
    if (!in || magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) {
        error = "xpmtoppm wrote no 8-bit PPM";
        return std::nullopt;
    }
    Picture picture{width, height, {}, {}};
    std::vector<char> samples(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // read fails when fewer than width * height * 3 bytes are left, so a truncated file is never
    // returned as a picture.
    if (!in.read(samples.data(), static_cast<std::streamsize>(samples.size()))) {
        error = "xpmtoppm wrote a short PPM";
        return std::nullopt;
    }
    // char may be signed; the casts bring a sample stored as -1 back to 255.
    for (size_t i = 0; i < samples.size(); i += 3)
        picture.pixels.push_back(Rgb{static_cast<uint8_t>(samples[i]),
                                     static_cast<uint8_t>(samples[i + 1]),
                                     static_cast<uint8_t>(samples[i + 2])});
    return picture;
}

}  // namespace peers
