// color_parser.cpp - hexadecimal color forms and the color name lookup.
#include "color/color_parser.h"

#include <cstring>

#include "color/named_colors.h"
#include "module/module_heap.h"

namespace xpm {

namespace {

// The color of a name that is not in the table: red.
constexpr ColorRef unknownNameColor = makeColorRef(255, 0, 0);

// Does no bounds check: parseHexColor's length test is what keeps `position` inside the text.
int32_t hexDigitAt(const char* text, int position) {
    return hexDigitValue(static_cast<unsigned char>(text[position]));
}

// The first digit is the high one: "3F" gives 3 * 16 + 15 = 63. A bad digit zeroes only its own
// half, so "G5" gives 5.
int32_t hexPairAt(const char* text, int position) {
    return hexDigitAt(text, position) * 16 + hexDigitAt(text, position + 1);
}

// Copies `text` without its blanks and with A-Z lower-cased, then rewrites the first "grey" to
// "gray". Returns a block from moduleAllocate, or null when there is none.
char* normalisedNameCopy(const char* text) {
    // Blanks are only dropped and "grey" keeps its length, so the copy never outgrows the source.
    char* copy = static_cast<char*>(moduleAllocate(std::strlen(text) + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    char* end = copy;
    for (const char* p = text; *p != 0; ++p) {
        if (*p != ' ') {
            *end++ = static_cast<char>(foldColorNameByte(*p));
        }
    }
    *end = 0;
    // Runs after blanks and case are gone, so "Dark Grey" has become "darkgrey" and ends as
    // "darkgray".
    if (char* grey = std::strstr(copy, "grey")) {
        grey[2] = 'a';
    }
    return copy;
}

// Binary search of NamedColorTable; returns the row index or -1.
int32_t findNamedColor(const char* key) {
    // Relies on the table being in ascending compareColorNames order; a row out of place could
    // make names unreachable.
    int32_t low = 0;
    int32_t high = namedColorCount - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const int order = compareColorNames(key, NamedColorTable[mid].name);
        if (order == 0) {
            return mid;
        }
        if (order > 0) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return -1;
}

}  // namespace

int parseHexColor(const char* text, int32_t& red, int32_t& green, int32_t& blue) {
    if (text == nullptr || text[0] != '#') {
        return 0;
    }
    // The length includes the "#", and each case reads only positions below it.
    switch (std::strlen(text)) {
        case 4:
            // "#F80" gives 240, 128, 0: a single F reaches 240, not 255.
            red = hexDigitAt(text, 1) * 16;
            green = hexDigitAt(text, 2) * 16;
            blue = hexDigitAt(text, 3) * 16;
            return 1;
        case 7:
            red = hexPairAt(text, 1);
            green = hexPairAt(text, 3);
            blue = hexPairAt(text, 5);
            return 1;
        case 13:
            // Components start at 1, 5 and 9: "#123456789ABC" gives 0x12, 0x56 and 0x9A.
            red = hexPairAt(text, 1);
            green = hexPairAt(text, 5);
            blue = hexPairAt(text, 9);
            return 1;
        default: return 0;
    }
}

int32_t namedColorRow(const char* text) {
    if (text == nullptr) {
        return noNamedColorRow;
    }
    char* key = normalisedNameCopy(text);
    if (key == nullptr) {
        return noNamedColorRow;
    }
    // The result is an index, not a pointer into `key`, so it outlives the release.
    const int32_t row = findNamedColor(key);
    moduleRelease(key);
    return row;
}

int lookupColorName(const char* text, int32_t& red, int32_t& green, int32_t& blue) {
    const int32_t row = namedColorRow(text);
    // Only -2 fails here; -1 must pass on to become red below.
    if (row == noNamedColorRow) {
        return 0;
    }
    const ColorRef color = row >= 0 ? NamedColorTable[row].color : unknownNameColor;
    red = static_cast<int32_t>(color & 0xFF);
    green = static_cast<int32_t>((color >> 8) & 0xFF);
    blue = static_cast<int32_t>((color >> 16) & 0xFF);
    return 1;
}

int parseColorValue(const char* text, ParsedColor& out) {
    if (text == nullptr) {
        return 0;
    }
    // Locals keep `out` untouched on failure.
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    const int parsed = text[0] == '#' ? parseHexColor(text, red, green, blue)
                                      : lookupColorName(text, red, green, blue);
    if (parsed == 0) {
        return 0;
    }
    // Both parsers yield 0 to 255, so narrowing loses nothing.
    out.red = static_cast<uint8_t>(red);
    out.green = static_cast<uint8_t>(green);
    out.blue = static_cast<uint8_t>(blue);
    return 1;
}

ParsedColor colorOfValue(const char* value) {
    // Tested first, as the name lookup would otherwise handle "None" like any other name. `value`
    // must not be null, since its first byte is read here.
    if (isNoneValue(value)) return noneValueColor;
    ParsedColor parsed{};
    // "#12" ends up gray, while an unknown name counts as parsed and stays red.
    return parseColorValue(value, parsed) == 1 ? parsed : rejectedValueGray;
}

}  // namespace xpm
