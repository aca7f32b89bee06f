// The character reader: single-byte reads with C comments outside strings removed.
#include "reader/char_reader.h"

#include "filter/xpmfilter.h"

namespace xpm {
namespace {

constexpr int32_t emptySlot = -2;

// Module-wide: every pass shares it and it survives between calls.
CharReaderState state{emptySlot, 0};

}  // namespace

int32_t readRawByte(int32_t handle) {
    unsigned char byte = 0;
    if (krnRead(handle, &byte, 1) != 1) return endOfData;
    return byte;
}

int32_t readChar(int32_t handle) {
    if (state.pushbackChar != emptySlot) {
        const int32_t c = state.pushbackChar;
        state.pushbackChar = emptySlot;
        return c;
    }
    const int32_t c = readRawByte(handle);
    if (c == endOfData) return endOfData;
    if (c == '"') {
        state.inString = state.inString == 0 ? 1 : 0;
        return c;
    }
    if (state.inString != 0 || c != '/') return c;

    const int32_t d = readRawByte(handle);
    if (d == endOfData) return endOfData;
    if (d != '*') {
        state.pushbackChar = d;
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

bool skipPastQuote(int32_t handle) {
    for (;;) {
        const int32_t c = readChar(handle);
        if (c == endOfData) return false;
        if (c == '"') return true;
    }
}

void resetReader() { state = CharReaderState{emptySlot, 0}; }

CharReaderState readerState() { return state; }

}  // namespace xpm
