// values_line.h - the first string of an XPM file: width, height, colors, characters per pixel.
// The probe, the load and the host read it the same way, through a character reader.
#pragma once

#include <cstdint>

#include "reader/lexer.h"

namespace xpm {

// The four numbers of the values line: "width height colors charsPerPixel".
struct ValuesLine {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t colorCount = 0;
    int32_t charsPerPixel = 0;
};

// Longest values line that the probe and the load accept, without its quotes.
inline constexpr int valuesLineLimit = 80;

// Reads up to four decimal numbers (white space, an optional sign, digits) from `text` into the
// fields in order; a field that gets no number keeps its value, and anything behind the fourth
// number is ignored. The same rule holds on every target: a number beyond a signed field's
// range gives the nearer limit, one whose magnitude exceeds 32 bits gives 4294967295 in the
// color count, and a negative color count within 32 bits wraps ("-1" is 4294967295).
void parseValuesLine(const char* text, ValuesLine& values);

// Reads the first double-quoted string of the reader's source as the values line into `values`
// (parseValuesLine; the fields start at 0). False when the data ends before the closing quote or
// the line is longer than valuesLineLimit.
template <typename Reader>
bool readValuesLine(Reader& reader, ValuesLine& values) {
    values = ValuesLine{};
    char text[valuesLineLimit + 1];
    if (!readString(reader, text, valuesLineLimit)) return false;
    parseValuesLine(text, values);
    return true;
}

// The depth of the writer's byte form when `values` is exactly its values line (65535, 16777215
// or 4294967295 colors at two characters per pixel): 16, 24 or 32; else 0.
int32_t byteFormDepth(const ValuesLine& values);

// Bits per pixel that a picture is reported and loaded with: 8 up to 256 colors, the byte form's
// own depth, and 24 for every other picture of more colors, whatever count it declares (0 for no
// colors).
int32_t pictureDepth(const ValuesLine& values);

}  // namespace xpm
