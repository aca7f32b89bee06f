#include "host/info.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unordered_set>

#include "host/error.h"
#include "host/input.h"
#include "host/png_io.h"
#include "host/xpm_io.h"

namespace host {
namespace {

// The number of bytes of the UTF-8 sequence at `p` (of `size` bytes), or 0 when none begins there
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
size_t utf8Length(const unsigned char* p, size_t size) {
    const unsigned c = p[0];
    size_t n = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (size < n || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < n; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

// The size of the kernel bitmap that fltInfo describes, as the module computes it (rows padded to
// 4 bytes, times the height) but in 64 bits: the module's own field wraps at 4 GB. A picture
// without pixels has none.
uint64_t bitmapBytes(const XpmInfo& info) {
    // Tested before the casts below, which would turn a negative value into a huge unsigned one.
    if (info.width <= 0 || info.height <= 0 || info.bitsPerPixel <= 0) return 0;
    const uint64_t rowBits =
        static_cast<uint64_t>(info.bitsPerPixel) * static_cast<uint64_t>(info.width);
    // The division must come before the multiplication, as it does the rounding up: 10 pixels at
    // 24 bits are 240 bits, (240 + 31) / 32 = 8 words, 32 bytes a row, and 5 rows take 160.
    return (rowBits + 31) / 32 * 4 * static_cast<uint64_t>(info.height);
}

// The line of --verbose that lists the names whose color X11's color list gives otherwise.
void describeNamesUnlikeX11(const ColorLines& lines, std::ostream& out) {
    const std::string list = x11ColorListPath();
    if (list.empty()) return;
    const std::vector<NameUnlikeX11> unlike = namesUnlikeX11(lines, list);
    if (unlike.empty()) return;
    const auto hex = [](uint32_t color) {
        // Room for '#', six digits and the terminating null; snprintf would cut a value above
        // 0xFFFFFF short rather than overrun.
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

// What a decoded picture holds, as --verbose and --json tell it.
struct PictureFacts {
    std::string form;
    size_t colors = 0;       // distinct colors
    size_t transparent = 0;  // pixels whose alpha is below 128
    size_t none = 0;         // pixels of the None color, transparent or not
};

// `png` is the header of a PNG file, null for XPM.
PictureFacts factsOf(const Picture& picture, const PngHeader* png) {
    PictureFacts facts;
    // A gray PNG is held indexed too, by its gray levels; it is told by its header.
    if (picture.indexed() && (png == nullptr || png->colorType == 3))
        facts.form = std::string(png != nullptr ? "PNG with a palette" : "palette") + " of " +
                     std::to_string(picture.palette.size()) + " colors";
    else if (png != nullptr)
        facts.form = "PNG, " + describePngHeader(*png);
    else if (picture.colorLines.byteForm)
        facts.form = "the module's byte form, " + std::to_string(picture.sourceDepth) +
                     " bits per pixel (other XPM readers do not open it)";
    else
        facts.form = "more than 256 colors, no palette, " + std::to_string(picture.sourceDepth) +
                     " bits per pixel";
    PixelBytes scratch;
    const PixelBytes& rgba = rgbaOf(picture, scratch);
    std::unordered_set<uint32_t> colors;
    for (size_t i = 0; i < pixelCount(picture); ++i) {
        const uint8_t* p = &rgba[i * 4];
        colors.insert(rgbKey(p));
        if (p[3] < opaqueAlpha) ++facts.transparent;
        if (Rgb{p[0], p[1], p[2]} == noneColor) ++facts.none;
    }
    facts.colors = colors.size();
    return facts;
}

// The lines of --verbose after the first; `png` is the header of a PNG file, null for XPM.
void describe(const Picture& picture, const PngHeader* png, uint64_t kernelBytes,
              std::ostream& out) {
    const PictureFacts facts = factsOf(picture, png);
    const size_t transparent = facts.transparent;
    const size_t none = facts.none;
    out << "  form: " << facts.form << "\n";
    out << "  distinct colors: " << facts.colors << "\n";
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
    out << pixelCount(picture) * 4 << " bytes as 8-bit RGBA\n";
    describeNamesUnlikeX11(picture.colorLines, out);
}

// `text` as a JSON string: quotes, backslashes and control characters escaped. Bytes that do not
// form UTF-8 (a file name may hold any) are read as Latin-1, so that the result is always valid.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    const auto escape = [&](unsigned code) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", code);
        out += hex;
    };
    for (size_t i = 0; i < size;) {
        const unsigned c = bytes[i];
        const size_t sequence = c >= 0x80 ? utf8Length(bytes + i, size - i) : 0;
        if (c == '"' || c == '\\') {
            out.append(1, '\\').append(1, static_cast<char>(c));
        } else if (sequence > 0) {
            out.append(text, i, sequence);
            i += sequence - 1;
        } else if (c < 0x20 || c >= 0x7F) {
            escape(c);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

// One JSON object, its members in the order they are added.
class JsonObject {
public:
    void text(const char* key, const std::string& value) { member(key) += jsonString(value); }
    void number(const char* key, uint64_t value) { member(key) += std::to_string(value); }
    void flag(const char* key, bool value) { member(key) += value ? "true" : "false"; }
    void object(const char* key, const JsonObject& value) { member(key) += value.str(); }
    void list(const char* key, const std::vector<std::string>& values) {
        std::string& out = member(key);
        out += '[';
        for (size_t i = 0; i < values.size(); ++i)
            out += (i == 0 ? "" : ", ") + jsonString(values[i]);
        out += ']';
    }
    std::string str() const { return "{" + text_ + "}"; }

private:
    std::string& member(const char* key) {
        if (!text_.empty()) text_ += ", ";
        text_ += jsonString(key) + ": ";
        return text_;
    }
    std::string text_;
};

// A failure's message without the "FILE: " that begins it.
std::string withoutFile(const HostError& error, const std::string& name) {
    const std::string text = error.what();
    const std::string prefix = name + ": ";
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

// The members of a decoded picture.
void addFacts(const Picture& picture, const PngHeader* png, JsonObject& out) {
    const PictureFacts facts = factsOf(picture, png);
    out.text("form", facts.form);
    out.number("colors", facts.colors);
    out.number("transparent", facts.transparent);
    if (png != nullptr) return;
    JsonObject none;
    none.flag("said", picture.colorLines.saysNone);
    none.number("opaque", facts.none - std::min(facts.none, facts.transparent));
    out.object("none", none);
}

// info --json: the members of one file, decoded; throws HostError for a failure, after which
// `out` holds what was found before it.
void describeAsJson(const Module& module, const Input& input, JsonObject& out,
                    std::vector<std::string>& warnings) {
    if (input.kind() == FileKind::png) {
        const PngHeader header = readPngHeader(input.head(), input.name());
        out.text("format", "PNG");
        out.number("width", header.width);
        out.number("height", header.height);
        out.number("depth", static_cast<uint64_t>(header.bitDepth));
        const std::string layout = describePngHeader(header);
        out.text("color_type", layout.substr(layout.find(' ') + 1));
        const Picture picture = loadPicture(module, input, NoneColor::transparent);
        out.flag("loads", true);
        addFacts(picture, &header, out);
        return;
    }
    const XpmInfo info = readXpmInfo(module, input.name());
    out.text("format", "XPM");
    out.number("width", static_cast<uint64_t>(std::max(info.width, 0)));
    out.number("height", static_cast<uint64_t>(std::max(info.height, 0)));
    out.number("depth", static_cast<uint64_t>(std::max(info.bitsPerPixel, 0)));
    out.number("bytes", bitmapBytes(info));
    Picture picture;
    try {
        picture = loadXpm(module, input.name());
    } catch (const HostError& error) {
        out.flag("loads", false);
        throw HostError(input.name(), "does not load: " + withoutFile(error, input.name()));
    }
    out.flag("loads", true);
    addFacts(picture, nullptr, out);
    const std::string red = namesReadAsRedWarning(picture.colorLines);
    if (red.empty()) return;
    if (messagePolicy().strict) throw HostError(input.name(), red);
    warnings.push_back(red);
}

// One line of JSON for the file; failures also on standard error. False when the file failed.
bool reportJson(const Module& module, const std::string& file, const InfoOptions& options) {
    const std::string name = file == "-" ? standardInputName : file;
    JsonObject out;
    out.text("file", name);
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    try {
        const Input input(file, options.streamLimit);
        describeAsJson(module, input, out, warnings);
    } catch (const HostError& error) {
        errors.push_back(withoutFile(error, name));
        reportError(error.what());
    } catch (const std::bad_alloc&) {
        errors.emplace_back("out of memory");
        reportError(name + ": out of memory");
    }
    out.list("warnings", warnings);
    out.list("errors", errors);
    std::cout << out.str() << "\n";
    return errors.empty();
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
        if (options.json) {
            status = reportJson(module, file, options) ? status : 1;
            continue;
        }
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
