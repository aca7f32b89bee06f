// The character reader's comment rule: what follows a slash outside a string. The rest of
// readChar is inline in the header.
#include "reader/char_reader.h"

namespace xpm {
namespace reader_detail {

AfterSlash readAfterSlash(int32_t handle) {
    const int32_t d = readRawByte(handle);
    if (d == endOfData) return {endOfData, emptySlot};
    if (d != '*') return {'/', d};

    // Inside a comment: the star of "/*" cannot also be the star of "*/".
    int32_t previous = readRawByte(handle);
    if (previous == endOfData) return {endOfData, emptySlot};
    for (;;) {
        const int32_t current = readRawByte(handle);
        if (current == endOfData) return {endOfData, emptySlot};
        if (previous == '*' && current == '/') break;
        previous = current;
    }
    // The byte behind the comment is delivered as it is, with neither rule applied.
    return {readRawByte(handle), emptySlot};
}

}  // namespace reader_detail
}  // namespace xpm
