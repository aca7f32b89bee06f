// The character reader: single-byte reads with C comments outside strings removed. The common
// case of readChar is inline in the header; the quote and comment rules and the slot are here.
#include "reader/char_reader.h"

namespace xpm {
namespace reader_detail {

int32_t takePushback() {
    const int32_t c = loadSession.reader.pushbackChar;
    loadSession.reader.pushbackChar = emptySlot;
    return c;
}

int32_t readCharAfter(int32_t handle, int32_t c) {
    if (c == '"') {
        loadSession.reader.inString = loadSession.reader.inString == 0 ? 1 : 0;
        return c;
    }
    if (loadSession.reader.inString != 0) return c;  // a slash inside a string

    const int32_t d = readRawByte(handle);
    if (d == endOfData) return endOfData;
    if (d != '*') {
        loadSession.reader.pushbackChar = d;
        return '/';
    }

    // Inside a comment: the star of "/*" cannot also be the star of "*/".
    int32_t previous = readRawByte(handle);
    if (previous == endOfData) return endOfData;
    for (;;) {
        const int32_t current = readRawByte(handle);
        if (current == endOfData) return endOfData;
        if (previous == '*' && current == '/') break;
        previous = current;
    }
    // The byte behind the comment is delivered as it is, with neither rule applied.
    return readRawByte(handle);
}

}  // namespace reader_detail

void resetReader() { loadSession.reader = CharReaderState{emptySlot, 0}; }

CharReaderState readerState() { return loadSession.reader; }

}  // namespace xpm
