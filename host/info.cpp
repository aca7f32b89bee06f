#include "host/info.h"

#include <cstdio>
#include <iostream>
#include <unordered_set>

#include "host/error.h"
#include "host/input.h"
#include "host/png_io.h"
#include "host/xpm_io.h"

namespace host {
namespace {

// The size of the kernel bitmap that fltInfo describes, as the module computes it (rows padded to
// 4 bytes, times the height) but in 64 bits: the module's own field wraps at 4 GB. A picture
// without pixels has none.
uint64_t bitmapBytes(const XpmInfo& info) {
    if (info.width <= 0 || info.height <= 0 || info.bitsPerPixel <= 0) return 0;
    const uint64_t rowBits =
        static_cast<uint64_t>(info.bitsPerPixel) * static_cast<uint64_t>(info.width);
    return (rowBits + 31) / 32 * 4 * static_cast<uint64_t>(info.height);
}

// The line of --verbose that lists the names whose color X11's color list gives otherwise.
void describeNamesUnlikeX11(const ColorLines& lines, std::ostream& out) {
    const std::string list = x11ColorListPath();
    if (list.empty()) return;
    const std::vector<NameUnlikeX11> unlike = namesUnlikeX11(lines, list);
    if (unlike.empty()) return;
    const auto hex = [](uint32_t color) {
        char text[8];
        std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(color));
        return std::string(text);
    };
    out << "  color names unlike " << list << ":";
    for (size_t i = 0; i < unlike.size(); ++i)
        out << (i == 0 ? " " : ", ") << unlike[i].name << " " << hex(unlike[i].module) << " (X11 "
            << hex(unlike[i].x11) << ")";
    out << "\n";
}

// What the first line of info appends for a picture that the module does not load.
std::string tooLargeNote(int64_t width, int64_t height) {
    if (width <= maxPictureSide && height <= maxPictureSide) return "";
    return ", too large to load (sides above " + std::to_string(maxPictureSide) + ")";
}

// The lines of --verbose after the first; `png` is the header of a PNG file, null for XPM.
void describe(const Picture& picture, const PngHeader* png, uint64_t kernelBytes,
              std::ostream& out) {
    const size_t pixels = pixelCount(picture);
    PixelBytes scratch;
    const PixelBytes& rgba = rgbaOf(picture, scratch);
    // A gray PNG is held indexed too, by its gray levels; it is told by its header.
    if (picture.indexed() && (png == nullptr || png->colorType == 3))
        out << "  form: " << (png != nullptr ? "PNG with a palette" : "palette") << " of "
            << picture.palette.size() << " colors\n";
    else if (png != nullptr)
        out << "  form: PNG, " << describePngHeader(*png) << "\n";
    else if (picture.colorLines.byteForm)
        out << "  form: the module's byte form, " << picture.sourceDepth
            << " bits per pixel (other XPM readers do not open it)\n";
    else
        out << "  form: more than 256 colors, no palette, " << picture.sourceDepth
            << " bits per pixel\n";

    std::unordered_set<uint32_t> colors;
    size_t transparent = 0;
    size_t none = 0;
    for (size_t i = 0; i < pixels; ++i) {
        colors.insert(rgbKey(&rgba[i * 4]));
        if (rgba[i * 4 + 3] < opaqueAlpha) ++transparent;
        const uint8_t* p = &rgba[i * 4];
        if (Rgb{p[0], p[1], p[2]} == noneColor) ++none;
    }
    out << "  distinct colors: " << colors.size() << "\n";
    if (png != nullptr)
        out << "  transparent pixels: " << transparent << "\n";
    else if (transparent > 0 && picture.colorLines.saysNone) {
        out << "  None color (#B2C0DC): present, " << transparent << " pixels";
        if (none > transparent)
            out << "; " << none - transparent
                << " pixels of that color are opaque, since their color lines do not say None";
        out << "\n";
    } else if (none > 0)
        out << "  None color (#B2C0DC): absent; " << none
            << " pixels of that color are opaque, since no color line says None\n";
    else
        out << "  None color (#B2C0DC): absent\n";
    out << "  size in memory: ";
    if (png == nullptr) out << kernelBytes << " bytes as a kernel bitmap, ";
    out << pixels * 4 << " bytes as 8-bit RGBA\n";
    describeNamesUnlikeX11(picture.colorLines, out);
}

void reportOne(const Module& module, const std::string& file, const InfoOptions& options) {
    const Input input(file, options.streamLimit);
    const bool decode = options.check || options.verbose;
    if (input.kind() == FileKind::png) {
        // The header answers without decoding; --check and --verbose decode too.
        const PngHeader header = readPngHeader(input.head(), input.name());
        const std::string line = input.name() + ": " + std::to_string(header.width) + " x " +
                                 std::to_string(header.height) + " pixels, PNG, " +
                                 describePngHeader(header) +
                                 tooLargeNote(header.width, header.height);
        if (!decode) {
            std::cout << line << "\n";
            return;
        }
        const Picture picture = loadPicture(module, input, NoneColor::transparent);
        std::cout << line << ", decodes completely\n";
        if (options.verbose) describe(picture, &header, 0, std::cout);
        return;
    }
    const XpmInfo info = readXpmInfo(module, input.name());
    const uint64_t bytes = bitmapBytes(info);
    const std::string line =
        input.name() + ": " + std::to_string(info.width) + " x " + std::to_string(info.height) +
        " pixels, " + std::to_string(info.bitsPerPixel) + " bits per pixel, " +
        std::to_string(bytes) + " bytes" + tooLargeNote(info.width, info.height);
    if (!decode) {
        std::cout << line << "\n";
        return;
    }
    Picture picture;
    try {
        picture = loadXpm(module, input.name());
    } catch (const HostError& error) {
        // The message names the file first; the check says that fltInfo accepted it.
        const std::string text = error.what();
        const std::string prefix = input.name() + ": ";
        throw HostError(
            input.name(),
            "does not load: " + (text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text));
    }
    std::cout << line << ", loads completely\n";
    if (options.verbose) describe(picture, nullptr, bytes, std::cout);
    warnOfNamesReadAsRed(input.name(), picture.colorLines);
}

}  // namespace

int runInfo(const Module& module, const std::vector<std::string>& files,
            const InfoOptions& options) {
    int status = 0;
    for (const std::string& file : files) {
        try {
            reportOne(module, file, options);
        } catch (const HostError& error) {
            std::cout.flush();
            reportError(error.what());
            status = 1;
        } catch (const std::bad_alloc&) {
            std::cout.flush();
            reportError(file + ": out of memory");
            status = 1;
        }
    }
    return status;
}

}  // namespace host
