#include "host/color_lines.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "color/color_parser.h"
#include "color/named_colors.h"
#include "filter/xpm_format.h"
#include "filter/xpmfilter.h"
#include "host/error.h"
#include "reader/char_reader.h"
#include "reader/lexer.h"
#include "reader/values_line.h"

namespace host {
namespace {

// The bytes of a file through the kernel, a block at a time.
class KernelFileReader {
public:
    explicit KernelFileReader(const std::string& path)
        : handle_(krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT)) {}
    ~KernelFileReader() {
        if (handle_ != -1) krnClose(handle_);
    }
    KernelFileReader(const KernelFileReader&) = delete;
    KernelFileReader& operator=(const KernelFileReader&) = delete;

    bool opened() const { return handle_ != -1; }

    // The next byte, or -1 at the end.
    int next() {
        if (at_ == size_) {
            const int32_t n = krnRead(handle_, buffer_, sizeof buffer_);
            if (n <= 0) return -1;
            size_ = n;
            at_ = 0;
        }
        return static_cast<unsigned char>(buffer_[at_++]);
    }

private:
    int32_t handle_;
    char buffer_[64 * 1024];
    int32_t size_ = 0;
    int32_t at_ = 0;
};

// The file as the module's text layer reads it (reader/char_reader.h), a block at a time.
struct FileSource {
    KernelFileReader* file;
    int32_t nextByte() const { return file->next(); }
    xpm::reader_detail::AfterSlash afterSlash() { return xpm::reader_detail::afterSlash(*this); }
};
using TextReader = xpm::BasicCharReader<FileSource>;

// The name as the module looks it up: blanks dropped, A-Z lower-cased, the first "grey" read as
// "gray".
std::string lookupKey(const std::string& name) {
    std::string key;
    for (const char c : name)
        if (c != ' ') key += static_cast<char>(xpm::foldColorNameByte(c));
    const size_t grey = key.find("grey");
    if (grey != std::string::npos) key[grey + 2] = 'a';
    return key;
}

// The row of the module's table that `name` finds, or null.
const xpm::NamedColor* findName(const std::string& name) {
    const int32_t row = xpm::namedColorRow(name.c_str());
    return row >= 0 ? &xpm::NamedColorTable[row] : nullptr;
}

}  // namespace

namespace {

// What the line of a symbol of a picture of many colors says.
enum class SymbolColor : uint8_t { none, noneColor, other };

// The pixels whose symbol's line says None (the last line of a symbol counts, as in the module),
// from the rows that follow the color lines; empty when the rows end early.
std::vector<bool> nonePixelsOf(TextReader& reader, const xpm::ValuesLine& values,
                               const std::unordered_map<std::string, SymbolColor>& symbols) {
    std::vector<bool> clear;
    char symbol[xpm::maxSymbolLength + 1];
    for (int32_t y = 0; y < values.height; ++y) {
        if (!xpm::skipPastQuote(reader)) return {};
        for (int32_t x = 0; x < values.width; ++x) {
            if (!xpm::readSymbol(reader, values.charsPerPixel, symbol)) return {};
            const auto found = symbols.find(symbol);
            clear.push_back(found != symbols.end() && found->second == SymbolColor::none);
        }
        xpm::skipPastQuote(reader);
    }
    return clear;
}

}  // namespace

ColorLines readColorLines(const std::string& path) {
    ColorLines lines;
    KernelFileReader file(path);
    TextReader reader{{&file}};
    xpm::ValuesLine values;
    if (!file.opened() || !xpm::readValuesLine(reader, values)) return lines;
    // The module's own 16, 24 and 32-bit form: 256 color lines of a gray ramp that stand for bytes.
    lines.byteForm = xpm::byteFormDepth(values) != 0;
    if (values.charsPerPixel <= 0 || values.charsPerPixel > xpm::maxSymbolLength || lines.byteForm)
        return lines;
    const bool manyColors = values.colorCount > static_cast<uint32_t>(xpm::maxPaletteColors);
    std::unordered_map<std::string, SymbolColor> symbols;
    // A file of many colors may name many: each is looked up once, in a set.
    std::unordered_set<std::string> seen;
    for (uint32_t k = 0; k < values.colorCount; ++k) {
        char symbol[xpm::maxSymbolLength + 1];
        std::string value;  // of the last pair that gives the line its color
        const auto take = [&value](const char* text) {
            value = text;
            return FLT_OK;
        };
        if (xpm::readColorLine(reader, values.charsPerPixel, symbol, take) != FLT_OK) break;
        const bool none = xpm::isNoneValue(value.c_str());
        lines.saysNone = lines.saysNone || none;
        if (manyColors) {
            const bool noneColor = !none && xpm::colorOfValue(value.c_str()) == xpm::noneValueColor;
            symbols[symbol] = none        ? SymbolColor::none
                              : noneColor ? SymbolColor::noneColor
                                          : SymbolColor::other;
        } else {
            lines.noneEntries.push_back(none);
        }
        if (!value.empty() && !none && value[0] != '#' && seen.insert(value).second)
            lines.names.push_back(value);
    }
    // Where the None color stands for None and for a color of its own, the pixels tell them apart
    // by their symbols.
    const auto has = [&](SymbolColor kind) {
        return std::any_of(symbols.begin(), symbols.end(),
                           [kind](const auto& symbol) { return symbol.second == kind; });
    };
    if (has(SymbolColor::none) && has(SymbolColor::noneColor))
        lines.nonePixels = nonePixelsOf(reader, values, symbols);
    return lines;
}

std::vector<std::string> namesReadAsRed(const ColorLines& lines) {
    std::vector<std::string> red;
    for (const std::string& name : lines.names)
        if (findName(name) == nullptr) red.push_back(name);
    return red;
}

std::string namesReadAsRedWarning(const ColorLines& lines) {
    const std::vector<std::string> red = namesReadAsRed(lines);
    if (red.empty()) return "";
    // A file may name thousands; the line names the first few and counts the rest.
    constexpr size_t named = 20;
    std::string text = "color names that the module reads as red: ";
    for (size_t i = 0; i < std::min(red.size(), named); ++i)
        text.append(i == 0 ? "" : ", ").append(red[i]);
    if (red.size() > named) text += " and " + std::to_string(red.size() - named) + " more";
    return text;
}

void warnOfNamesReadAsRed(const std::string& file, const ColorLines& lines) {
    const std::string text = namesReadAsRedWarning(lines);
    if (text.empty()) return;
    std::cout.flush();  // after the line that info printed about the file
    reportWarning(file, text);
}

std::string x11ColorListPath() {
    const char* chosen = std::getenv("XPMHOST_RGB_TXT");
    if (chosen != nullptr) return *chosen != '\0' && access(chosen, R_OK) == 0 ? chosen : "";
    for (const char* path : {"/usr/share/X11/rgb.txt", "/etc/X11/rgb.txt"})
        if (access(path, R_OK) == 0) return path;
    return "";
}

namespace {

// The most bytes of an X11 color list that are read; X11's own is about 17 KB.
constexpr off_t colorListLimit = 1 << 20;

// The text of the color list at `path`: a regular file only, opened without waiting (a FIFO
// or device named there is refused at once, never read) and at most colorListLimit bytes long.
// Empty, with a warning, when it is none.
std::string readColorList(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat status {};
    std::string text;
    const bool usable =
        fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= colorListLimit;
    if (usable) {
        text.resize(static_cast<size_t>(status.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n =
                pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
    }
    close(fd);
    if (!usable)
        reportWarning(path, "not a regular file of at most " +
                                std::to_string(colorListLimit >> 20) +
                                " MB; color names are not compared with it");
    return text;
}

// One component of a color list's line at `at`: blanks, then a number of 0 to 255.
bool component(const std::string& line, size_t& at, uint32_t& value) {
    while (at < line.size() && xpm::isBlank(line[at])) ++at;
    const size_t start = at;
    value = 0;
    while (at < line.size() && at - start < 4 && std::isdigit(static_cast<unsigned char>(line[at])))
        value = value * 10 + static_cast<uint32_t>(line[at++] - '0');
    return at > start && value <= 255 &&
           (at == line.size() || !std::isdigit(static_cast<unsigned char>(line[at])));
}

}  // namespace

std::vector<NameUnlikeX11> namesUnlikeX11(const ColorLines& lines, const std::string& path) {
    // X11's list: "RED GREEN BLUE NAME" per line, each component 0 to 255, the name possibly of
    // several words; '!' begins a comment. The first line of a name counts.
    std::map<std::string, uint32_t> x11;
    const std::string text = readColorList(path);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t at = 0;
        uint32_t red = 0, green = 0, blue = 0;
        if (line.empty() || line[0] == '!' || !component(line, at, red) ||
            !component(line, at, green) || !component(line, at, blue) || at == line.size() ||
            !std::isspace(static_cast<unsigned char>(line[at])))
            continue;
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        std::string name = line.substr(at);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        if (!name.empty()) x11.emplace(lookupKey(name), red << 16 | green << 8 | blue);
    }
    std::vector<NameUnlikeX11> unlike;
    for (const std::string& name : lines.names) {
        const auto found = x11.find(lookupKey(name));
        if (found == x11.end()) continue;
        const xpm::NamedColor* row = findName(name);
        const ColorRef color = row != nullptr ? row->color : 0xFF;  // red + green * 256 + ...
        const uint32_t module = (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
        if (module != found->second) unlike.push_back(NameUnlikeX11{name, module, found->second});
    }
    return unlike;
}

}  // namespace host
