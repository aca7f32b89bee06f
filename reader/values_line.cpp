// The values line: its four numbers, and the depth that they give a picture.
#include "reader/values_line.h"

#include "filter/xpm_format.h"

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

}  // namespace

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

}  // namespace xpm
