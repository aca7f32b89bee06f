// char_reader.h - the XPM reader's single way into a file.
//
// readChar delivers the file one byte at a time, each byte read with its own one-byte krnRead,
// and drops C comments that stand outside double-quoted strings. It follows the strings by
// toggling an in-string flag at every double quote it reads. Its state, a one-byte pushback slot
// and that flag, lives in a CharReader that the call reading the file owns: a pass positions the
// file and reads through a reader made for it (or reset), and no two calls share one. The words
// of the text are read on top of it (reader/lexer.h).
//
// Everything a pixel loop calls is inline and takes the reader by reference, so that a loop whose
// reader is a local of its own keeps the handle, the slot and the flag in registers: the one step
// that is out of line, the bytes behind a slash outside a string, takes the handle and returns
// its results by value.
#pragma once

#include <cstdint>

#include "filter/xpmfilter.h"

namespace xpm {

inline constexpr int32_t endOfData = -1;
inline constexpr int32_t emptySlot = -2;

// The character reader of one pass over the open file `handle`: a byte waiting in the one-byte
// pushback slot, and whether the position lies inside a double-quoted string.
struct CharReader {
    int32_t handle = 0;
    int32_t pushbackChar = emptySlot;  // emptySlot when empty
    int32_t inString = 0;

    // Empties the pushback slot and leaves the in-string state; the handle stays.
    void reset() {
        pushbackChar = emptySlot;
        inString = 0;
    }
};

// One byte of the file through one krnRead of one byte, with no comment or quote rule applied;
// endOfData when no byte comes. The probe checks the leading comment this way.
inline int32_t readRawByte(int32_t handle) {
    unsigned char byte;  // read only when krnRead has filled it
    if (krnRead(handle, &byte, 1) != 1) return endOfData;
    return byte;
}
inline int32_t readRawByte(CharReader& reader) { return readRawByte(reader.handle); }

namespace reader_detail {
// What follows a slash read outside a string: the byte to deliver, and the byte that then waits
// in the slot (emptySlot for none).
struct AfterSlash {
    int32_t delivered;
    int32_t pushback;
};
AfterSlash readAfterSlash(int32_t handle);
}  // namespace reader_detail

// The next byte (0..255) of the reader's file, or endOfData at the end of the data or when the
// read fails.
inline int32_t readChar(CharReader& reader) {
    if (reader.pushbackChar != emptySlot) {
        const int32_t c = reader.pushbackChar;
        reader.pushbackChar = emptySlot;
        return c;
    }
    const int32_t c = readRawByte(reader.handle);
    if (c == '"') {
        reader.inString ^= 1;
        return c;
    }
    if (c != '/' || reader.inString != 0) return c;  // endOfData included
    const reader_detail::AfterSlash after = reader_detail::readAfterSlash(reader.handle);
    reader.pushbackChar = after.pushback;
    return after.delivered;
}

}  // namespace xpm
