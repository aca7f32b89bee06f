// xpm_format.h - XPM as this module reads and writes it, and the numbers the reader and the writer
// share. The reader (reader/) and the writer (writer/) refer here for the format.
//
// An XPM file is C source: the comment "/* XPM */" first, then an array of strings. fltInfo
// recognises a file by that comment (blanks and tabs may stand before it and around its word,
// which may be in any case); the load does not look for it. Only what stands inside the double
// quotes is data; everything between the strings (the declaration, commas, white space, C
// comments) is skipped. A C comment outside a string counts as nothing, but the character right
// behind it is taken as it stands: a double quote there leaves the reader inside or outside a
// string as it was, and a "/" there begins no comment. The strings come in this order:
//
//   "<width> <height> <colors> <chars per pixel> ..."    the values line
//   "<symbol> <key> <value> <key> <value> ..."           one color line per color
//   "<symbol><symbol>...<symbol>"                        one row per picture row, top row first
//
// Values line. Four decimal numbers separated by white space; whatever follows the fourth (a
// hotspot, "XPMEXT") is ignored. It must close within 80 characters. The colors decide the
// depth that fltInfo reports: 8 bits up to 256 colors, 24 bits for more, whatever count the line
// declares; only the byte form (below) has 16 and 32 bits. Width and height run from 1 to
// FLT_MAX_PICTURE_SIDE.
//
// Color lines. A symbol of exactly <chars per pixel> characters (at most 7), blanks included,
// then pairs of a key and a value separated by blanks or tabs. The keys are "c" (color), "m"
// (mono), "g4" and "g" (gray levels) and "s" (a symbolic name, which gives no color); a key is
// read as at most its first two characters, and its first character decides what it does (one
// that begins no key above acts as "m"). The character behind those two is dropped, so a key of
// four or more characters leaves the rest, from its fourth on, as the start of its value. A
// value runs up to the next key or the end of the line, so it may be several words ("dark slate
// grey"), and holds at most 39 characters. It
// is "#RGB", "#RRGGBB" or "#RRRRGGGGBBBB" in hexadecimal (a character that is no hexadecimal
// digit counts as 0), "None" in any case (no color: shown as FLT_NONE_RED, FLT_NONE_GREEN,
// FLT_NONE_BLUE), or a color name, blanks and case aside; a name that is not one of those of
// color/named_colors.h reads as red 255, 0, 0, and a "#" value of another length as gray
// 128, 128, 128. Every pair but an "s" pair gives the line its color, a later pair over an
// earlier one, and a "c" pair ends the line. A line that has only "s" pairs defines no symbol, so
// a pixel of its symbol that no other line defines ends the load with -7.
//
// Rows. <width> symbols, one per pixel, each one of the color lines' symbols; whatever stands
// behind the last one up to the row's closing quote is skipped.
//
// Example:   /* XPM */
//            static char *icon[] = {
//            "4 2 2 1",
//            ". c None",
//            "# c #FF0000",
//            ".##.",
//            "#..#"};
//
// The byte form. A 16, 24 or 32-bit picture has too many colors for color lines, so the writer
// keeps its pixels as bytes: the values line gives 2 characters per pixel and every value of the
// depth as colors (65535, 16777215 or 4294967295); 256 color lines follow whose symbols stand
// for the byte values 0 to 255 (their colors a gray ramp); and every pixel is written as one
// such symbol per byte, 2, 3 or 4 symbols in the order of the bytes in the kernel's row. The
// reader takes a file whose values line is exactly that back byte for byte, at the depth of its
// count; any other file of more than 256 colors is an ordinary picture, whose pixels it delivers
// as their colors, blue, green, red, at 24 bits (None as FLT_NONE_RED, FLT_NONE_GREEN,
// FLT_NONE_BLUE exactly). Other XPM readers take the values line at its word and look for that
// many color lines: ImageMagick, netpbm's xpmtoppm and gdk-pixbuf reject such a file. The byte
// form is for this module's own round trips.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xpm {

// Longest symbol of a color line that the reader takes.
inline constexpr int32_t maxSymbolLength = 7;

// Most colors of a picture with a palette: the 8-bit depth.
inline constexpr int32_t maxPaletteColors = 256;

// The byte form: one color line per byte value, each symbol of two characters.
inline constexpr int32_t byteFormColorLines = 256;
inline constexpr int32_t byteFormSymbolLength = 2;

// The values lines that the writer gives its 16, 24 and 32-bit form: every value of the depth as
// the color count, and two characters per pixel.
struct ByteFormCount {
    uint32_t colorCount;
    int32_t bitsPerPixel;
};
inline constexpr ByteFormCount byteFormCounts[] = {{65535, 16}, {16777215, 24}, {4294967295u, 32}};
constexpr bool everyCountIsAllValuesOfItsDepth() {
    for (const ByteFormCount& form : byteFormCounts) {
        const auto bits = static_cast<unsigned>(form.bitsPerPixel);
        if (form.colorCount != (uint64_t{1} << bits) - 1) return false;
    }
    return true;
}
static_assert(everyCountIsAllValuesOfItsDepth());

// The depth of the byte form when a values line of `colorCount` colors at `charsPerPixel`
// characters is exactly its values line: 16, 24 or 32; else 0.
constexpr int32_t byteFormDepth(uint32_t colorCount, int32_t charsPerPixel) {
    if (charsPerPixel != byteFormSymbolLength) return 0;
    for (const ByteFormCount& form : byteFormCounts) {
        if (colorCount == form.colorCount) return form.bitsPerPixel;
    }
    return 0;
}
static_assert(byteFormDepth(65535, 2) == 16 && byteFormDepth(65535, 3) == 0 &&
              byteFormDepth(70000, 2) == 0);

// Color lines as the writer writes them: behind the comment writtenColorsComment, one line per
// color of the symbol, the key "c" and a 12-digit value,
//   "<symbol> c #RRRRGGGGBBBB",
// every 8-bit component written as its two lower-case hexadecimal digits twice, so that the
// 16-bit component is the byte times 257 (255 is ffff, 65535): a reader that scales 16 bits to 8
// by 255/65535 gets the byte back exactly, and one that takes the upper two digits too (as this
// module does). In the byte form every color line's color is its byte value as gray.
// The writer's line in front of its color lines, one per color in order of the colors.
inline constexpr char writtenColorsComment[] = "/* colors */\n";
inline constexpr char writtenColorKey[] = " c ";
inline constexpr std::size_t writtenColorValueLength = 13;  // '#' and 12 digits

// The value of a written color line for the color red, green, blue, without a NUL.
constexpr void writeColorValue(uint8_t red, uint8_t green, uint8_t blue,
                               char (&value)[writtenColorValueLength]) {
    constexpr char digits[] = "0123456789abcdef";
    value[0] = '#';
    const uint8_t components[] = {red, green, blue};
    for (std::size_t k = 0; k < 3; ++k) {
        const char high = digits[components[k] >> 4];
        const char low = digits[components[k] & 15];
        value[1 + 4 * k] = high;
        value[2 + 4 * k] = low;
        value[3 + 4 * k] = high;
        value[4 + 4 * k] = low;
    }
}
constexpr bool writesEachByteTwice() {
    char value[writtenColorValueLength] = {};
    writeColorValue(0xb2, 0x0c, 0xff, value);
    constexpr char expected[] = "#b2b20c0cffff";
    for (std::size_t i = 0; i < writtenColorValueLength; ++i)
        if (value[i] != expected[i]) return false;
    return true;
}
static_assert(writesEachByteTwice());

// An ordinary picture of more than 256 colors: every pixel its color's blue, green, red bytes.
inline constexpr int32_t manyColorBitsPerPixel = 24;

}  // namespace xpm
