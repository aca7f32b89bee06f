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

// The text of the next string of the file, at most its first `kept` characters; what stands
// between strings, C comments included, is skipped. False at the end of the file.
bool nextString(KernelFileReader& file, std::string& text, size_t kept) {
    text.clear();
    int c = file.next();
    for (;;) {
        if (c == -1) return false;
        if (c == '"') break;
        if (c == '/') {
            c = file.next();
            if (c != '*') continue;
            int previous = 0;
            while ((c = file.next()) != -1 && !(previous == '*' && c == '/')) previous = c;
        }
        c = file.next();
    }
    while ((c = file.next()) != -1 && c != '"')
        if (text.size() < kept) text += static_cast<char>(c);
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    for (;;) {
        while (at < text.size() && isBlank(text[at])) ++at;
        if (at == text.size()) return words;
        const size_t end =
            std::find_if(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), isBlank) -
            text.begin();
        words.push_back(text.substr(at, end - at));
        at = end;
    }
}

bool isKey(const std::string& word) {
    return word == "c" || word == "m" || word == "g" || word == "g4" || word == "s";
}

// The value that gives a color line its color: of its first "c" pair, else of its last pair
// other than "s". A value runs up to the next key, its words joined by one blank. Empty when
// the line has no such pair.
std::string colorValueOf(const std::string& line, size_t symbolLength) {
    if (line.size() < symbolLength) return "";
    const std::vector<std::string> words = wordsOf(line.substr(symbolLength));
    std::string chosen;
    for (size_t i = 0; i + 1 < words.size();) {
        const std::string& key = words[i];
        std::string value = words[i + 1];
        for (i += 2; i < words.size() && !isKey(words[i]); ++i) value += " " + words[i];
        if (key[0] == 's') continue;
        chosen = value;
        if (key[0] == 'c') break;
    }
    return chosen;
}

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

const xpm::NamedColor* findName(const std::string& name) {
    const std::string key = lookupKey(name);
    const auto* end = std::end(xpm::NamedColorTable);
    const auto* found = std::lower_bound(std::begin(xpm::NamedColorTable), end, key,
                                         [](const xpm::NamedColor& row, const std::string& k) {
                                             return xpm::compareColorNames(row.name, k.c_str()) < 0;
                                         });
    return found != end && xpm::compareColorNames(found->name, key.c_str()) == 0 ? found : nullptr;
}

}  // namespace

namespace {

// A color line longer than this holds no color of interest; its rest is read and dropped.
constexpr size_t colorLineKept = 4096;

// What the line of a symbol of a picture of many colors says.
enum class SymbolColor : uint8_t { none, noneColor, other };

// The pixels of `lines` whose symbol's line says None (the last line of a symbol counts, as in
// the module), from the rows that follow the color lines in `file`; empty when a row is short.
std::vector<bool> nonePixelsOf(KernelFileReader& file, int32_t width, int32_t height,
                               size_t charsPerPixel,
                               const std::unordered_map<std::string, SymbolColor>& symbols) {
    std::vector<bool> clear;
    const size_t rowLength = static_cast<size_t>(width) * charsPerPixel;
    std::string row;
    for (int32_t y = 0; y < height; ++y) {
        if (!nextString(file, row, rowLength) || row.size() < rowLength) return {};
        for (size_t at = 0; at < rowLength; at += charsPerPixel) {
            const auto found = symbols.find(row.substr(at, charsPerPixel));
            clear.push_back(found != symbols.end() && found->second == SymbolColor::none);
        }
    }
    return clear;
}

}  // namespace

ColorLines readColorLines(const std::string& path) {
    ColorLines lines;
    KernelFileReader file(path);
    std::string text;
    if (!file.opened() || !nextString(file, text, colorLineKept)) return lines;
    xpm::ValuesLine values;
    xpm::parseValuesLine(text.c_str(), values);
    const auto colors = values.colorCount;
    // The module's own 16, 24 and 32-bit form: 256 color lines of a gray ramp that stand for bytes.
    lines.byteForm = xpm::byteFormDepth(values) != 0;
    if (values.charsPerPixel <= 0 || values.charsPerPixel > 7 || lines.byteForm) return lines;
    const auto charsPerPixel = static_cast<size_t>(values.charsPerPixel);
    const bool manyColors = colors > static_cast<uint32_t>(xpm::maxPaletteColors);
    std::unordered_map<std::string, SymbolColor> symbols;
    // A file of many colors may name many: each is looked up once, in a set.
    std::unordered_set<std::string> seen;
    for (uint32_t k = 0; k < colors && nextString(file, text, colorLineKept); ++k) {
        const std::string value = colorValueOf(text, charsPerPixel);
        const bool none = !value.empty() && xpm::isNoneValue(value.c_str());
        lines.saysNone = lines.saysNone || none;
        if (manyColors) {
            const bool noneColor = !none && xpm::colorOfValue(value.c_str()) == xpm::noneValueColor;
            symbols[text.substr(0, charsPerPixel)] = none        ? SymbolColor::none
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
        lines.nonePixels = nonePixelsOf(file, values.width, values.height, charsPerPixel, symbols);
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
    while (at < line.size() && isBlank(line[at])) ++at;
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
