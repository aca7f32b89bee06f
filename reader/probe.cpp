// The header probe behind fltInfo, and the values line that the load shares with it.
#include "reader/probe.h"

#include <cstdint>

#include "filter/xpm_format.h"
#include "reader/char_reader.h"
#include "reader/lexer.h"

namespace xpm {
namespace {

// One decimal number of the values line, its magnitude saturated far above every 32-bit limit.
struct ScannedNumber {
    bool negative = false;
    uint64_t magnitude = 0;
};

constexpr uint64_t magnitudeCeiling = uint64_t{1} << 40;
static_assert(magnitudeCeiling > uint64_t{UINT32_MAX} + 1, "the ceiling lies beyond every limit");

bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads white space (blanks, tabs, line ends, vertical tabs, form feeds), an optional sign and at
// least one digit from `p`, and leaves `p` behind the last digit. False, with `p` unspecified,
// when no digit follows.
bool scanNumber(const char*& p, ScannedNumber& number) {
    while (isScanSpace(*p)) ++p;
    number = ScannedNumber{};
    if (*p == '+' || *p == '-') number.negative = *p++ == '-';
    if (!isDigit(*p)) return false;
    for (; isDigit(*p); ++p) {
        number.magnitude = number.magnitude * 10 + static_cast<uint64_t>(*p - '0');
        if (number.magnitude > magnitudeCeiling) number.magnitude = magnitudeCeiling;
    }
    return true;
}

// A signed 32-bit field takes the number, or the nearer limit when it lies beyond them.
int32_t clampToInt32(const ScannedNumber& n) {
    if (n.negative) {
        return n.magnitude >= uint64_t{1} << 31 ? INT32_MIN : -static_cast<int32_t>(n.magnitude);
    }
    return n.magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n.magnitude);
}

// An unsigned 32-bit field takes a magnitude beyond 32 bits as its largest value; a negative
// number within the range is taken modulo 2^32 ("-1" gives 4294967295).
uint32_t clampToUint32(const ScannedNumber& n) {
    if (n.magnitude > UINT32_MAX) return UINT32_MAX;
    const auto value = static_cast<uint32_t>(n.magnitude);
    return n.negative ? 0u - value : value;
}

bool matchesCaseless(int32_t c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

// "/*", blanks and tabs, "XPM" in any case, blanks and tabs, "*/"; blanks and tabs may come first.
bool leadingCommentMatches(int32_t handle) {
    if (nextNonBlank<readRawByte>(handle) != '/' || readRawByte(handle) != '*') return false;
    if (!matchesCaseless(nextNonBlank<readRawByte>(handle), 'x')) return false;
    if (!matchesCaseless(readRawByte(handle), 'p')) return false;
    if (!matchesCaseless(readRawByte(handle), 'm')) return false;
    return nextNonBlank<readRawByte>(handle) == '*' && readRawByte(handle) == '/';
}

}  // namespace

bool readValuesLine(int32_t handle, ValuesLine& values) {
    values = ValuesLine{};
    char text[valuesLineLimit + 1];
    if (!readString(handle, text, valuesLineLimit)) return false;
    parseValuesLine(text, values);
    return true;
}

void parseValuesLine(const char* text, ValuesLine& values) {
    // Fields are filled in order; scanning stops at the first text that is no number, so the
    // fields behind it keep what they held.
    const char* p = text;
    ScannedNumber n;
    if (!scanNumber(p, n)) return;
    values.width = clampToInt32(n);
    if (!scanNumber(p, n)) return;
    values.height = clampToInt32(n);
    if (!scanNumber(p, n)) return;
    values.colorCount = clampToUint32(n);
    if (!scanNumber(p, n)) return;
    values.charsPerPixel = clampToInt32(n);
}

int32_t byteFormDepth(const ValuesLine& values) {
    return byteFormDepth(values.colorCount, values.charsPerPixel);
}

int32_t pictureDepth(const ValuesLine& values) {
    if (values.colorCount == 0) return 0;
    if (values.colorCount <= static_cast<uint32_t>(maxPaletteColors)) return 8;
    if (const int32_t depth = byteFormDepth(values); depth != 0) return depth;
    return manyColorBitsPerPixel;
}

int probeXpm(int32_t handle, ValuesLine& values, int32_t& bitsPerPixel) {
    if (handle == 0) return 0;
    krnSeek(handle, 0, 0);
    if (!leadingCommentMatches(handle)) return 0;

    krnSeek(handle, 0, 0);
    resetReader();
    if (!readValuesLine(handle, values)) return 0;

    if (values.colorCount == 0 || values.charsPerPixel == 0) return 0;
    bitsPerPixel = pictureDepth(values);
    return 1;
}

StatusCode infoXpm(InfoRequest* request) {
    ValuesLine values;
    int32_t bitsPerPixel = 0;
    if (probeXpm(request->fileHandle, values, bitsPerPixel) == 0) return FLT_ERR_FAILED;

    ImageInfo* info = request->info;
    info->format = FLT_FORMAT_XPM;
    info->width = values.width;
    info->height = values.height;
    info->bitsPerPixel = bitsPerPixel;
    info->pictureIndex = 0;
    info->pictureCount = 1;
    // Unsigned 32-bit arithmetic modulo 2^32 throughout: a negative width or height counts as its
    // unsigned value, so such a file reports a large size, never a negative one.
    const uint32_t rowBytes =
        ((static_cast<uint32_t>(bitsPerPixel) * static_cast<uint32_t>(values.width) + 31) / 8) &
        ~3u;
    info->sizeInBytes = rowBytes * static_cast<uint32_t>(values.height);
    return FLT_OK;
}

}  // namespace xpm
