// color_parser.h - turns the color value of an XPM color line into red, green and blue.
//
// A value is either a hexadecimal form beginning with "#" ("#RGB", "#RRGGBB", "#RRRRGGGGBBBB")
// or a color name from NamedColorTable. Nothing here keeps state between calls; the text is only
// read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/xpmfilter.h"

namespace xpm {

struct ParsedColor {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    bool operator==(const ParsedColor&) const = default;
};

// Parses one color value. Returns 1 and fills all three fields of `out`, or returns 0 and leaves
// `out` as it was. Fails for a null text, for a "#" text that is none of the three hexadecimal
// forms, and when the working copy of a name cannot be allocated. Any other text succeeds: a name
// that is not in the table gives red.
int parseColorValue(const char* text, ParsedColor& out);

// The "#" forms, chosen by the length of the whole text: 4 ("#RGB", each digit times 16),
// 7 ("#RRGGBB") or 13 ("#RRRRGGGGBBBB", of which only the upper two digits of each component
// count). A byte that is no hexadecimal digit counts as 0. Returns 1 with all three components
// set, or 0 with none set (null text, no leading "#", or any other length).
int parseHexColor(const char* text, int32_t& red, int32_t& green, int32_t& blue);

// 0-9, a-f and A-F give 0 to 15; every other value gives 0.
constexpr int32_t hexDigitValue(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 0;
}

// The row of NamedColorTable that the color name `text` finds, looked up as lookupColorName
// does; -1 for a name that is not in the table; noNamedColorRow for a null text or when the
// working copy cannot be allocated.
inline constexpr int32_t noNamedColorRow = -2;
int32_t namedColorRow(const char* text);

// Looks a color name up in NamedColorTable. Works on a copy of the text from moduleAllocate with
// every blank (byte 32) removed, A-Z lower-cased and the first "grey" rewritten to "gray"; the copy
// is freed before returning. A name that is not in the table gives red (255, 0, 0). Returns 1 with
// all three components set, or 0 with none set when the text is null or the copy cannot be
// allocated.
int lookupColorName(const char* text, int32_t& red, int32_t& green, int32_t& blue);

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// "None", "none", "NONE" and every other mix of cases: real files write all of them.
constexpr bool isNoneValue(const char* value) {
    const char* none = "none";
    for (; *none != '\0'; ++value, ++none) {
        if (asciiLower(*value) != *none) return false;
    }
    return *value == '\0';
}
static_assert(isNoneValue("None") && isNoneValue("none") && isNoneValue("NONE"));
static_assert(!isNoneValue("Non") && !isNoneValue("Nonet") && !isNoneValue(""));

// The colors of values that the parser does not give: "None" in any case, and a value that the
// parser rejects.
inline constexpr ParsedColor noneValueColor{FLT_NONE_RED, FLT_NONE_GREEN, FLT_NONE_BLUE};
inline constexpr ParsedColor rejectedValueGray{128, 128, 128};

// The color that the value of a color line gives it: noneValueColor for None, else what
// parseColorValue gives, and rejectedValueGray where that fails.
ParsedColor colorOfValue(const char* value);

}  // namespace xpm
