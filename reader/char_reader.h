// char_reader.h - the XPM reader's single way into a file.
//
// readChar delivers the bytes of a source one at a time and drops C comments that stand outside
// double-quoted strings. It follows the strings by toggling an in-string flag at every double
// quote it reads. The module's source is the kernel file, each byte read with its own one-byte
// krnRead; the host reads the same text with these rules through a buffered source of its own.
// The state, a one-byte pushback slot and that flag, lives in a reader that the call reading the
// file owns: a pass positions the file and reads through a reader made for it (or reset), and no
// two calls share one. The words of the text are read on top of it (reader/lexer.h).
//
// Everything a pixel loop calls is inline and takes the reader by reference, so that a loop whose
// reader is a local of its own keeps the handle, the slot and the flag in registers: the one step
// that is out of line for the kernel's file, the bytes behind a slash outside a string, takes the
// handle and returns its results by value.
#pragma once

#include <cstdint>

#include "filter/xpmfilter.h"

namespace xpm {

inline constexpr int32_t endOfData = -1;
inline constexpr int32_t emptySlot = -2;

// One byte of the file through one krnRead of one byte, with no comment or quote rule applied;
// endOfData when no byte comes. The probe checks the leading comment this way.
inline int32_t readRawByte(int32_t handle) {
    unsigned char byte;  // read only when krnRead has filled it
    if (krnRead(handle, &byte, 1) != 1) return endOfData;
    return byte;
}

namespace reader_detail {
// What follows a slash read outside a string: the byte to deliver, and the byte that then waits
// in the slot (emptySlot for none).
struct AfterSlash {
    int32_t delivered;
    int32_t pushback;
};

// The comment rule over any source of bytes (see readChar).
template <typename Source>
AfterSlash afterSlash(Source& source) {
    const int32_t d = source.nextByte();
    if (d == endOfData) return {endOfData, emptySlot};
    if (d != '*') return {'/', d};

    // Inside a comment: the star of "/*" cannot also be the star of "*/".
    int32_t previous = source.nextByte();
    if (previous == endOfData) return {endOfData, emptySlot};
    for (;;) {
        const int32_t current = source.nextByte();
        if (current == endOfData) return {endOfData, emptySlot};
        if (previous == '*' && current == '/') break;
        previous = current;
    }
    // The byte behind the comment is delivered as it is, with neither rule applied.
    return {source.nextByte(), emptySlot};
}

// afterSlash for the kernel's file, out of line: it takes the handle and returns its results by
// value, so that the reader of a pixel loop stays in registers.
AfterSlash readAfterSlash(int32_t handle);
}  // namespace reader_detail

// The bytes of an open kernel file, each through one krnRead of one byte: the module's source.
// Another source (the host's reader of a file or a block of memory) has the same two members.
struct KernelByteSource {
    int32_t handle = 0;

    // The next byte (0..255), or endOfData.
    int32_t nextByte() const { return readRawByte(handle); }
    // What follows a slash read outside a string.
    reader_detail::AfterSlash afterSlash() const { return reader_detail::readAfterSlash(handle); }
};

// The character reader of one pass over a source of bytes: a byte waiting in the one-byte
// pushback slot, and whether the position lies inside a double-quoted string. The source's own
// fields come first (the kernel's: `handle`, the open file).
template <typename Source>
struct BasicCharReader : Source {
    int32_t pushbackChar = emptySlot;  // emptySlot when empty
    int32_t inString = 0;

    // Empties the pushback slot and leaves the in-string state; the source stays.
    void reset() {
        pushbackChar = emptySlot;
        inString = 0;
    }
};

// The module's reader: of the kernel file `handle`.
using CharReader = BasicCharReader<KernelByteSource>;

// One byte of the reader's source with no comment or quote rule applied.
template <typename Source>
int32_t readRawByte(BasicCharReader<Source>& reader) {
    return reader.nextByte();
}

// The next byte (0..255) of the reader's source, or endOfData at the end of the data or when the
// read fails.
template <typename Source>
inline int32_t readChar(BasicCharReader<Source>& reader) {
    if (reader.pushbackChar != emptySlot) {
        const int32_t c = reader.pushbackChar;
        reader.pushbackChar = emptySlot;
        return c;
    }
    const int32_t c = reader.nextByte();
    if (c == '"') {
        reader.inString ^= 1;
        return c;
    }
    if (c != '/' || reader.inString != 0) return c;  // endOfData included
    const reader_detail::AfterSlash after = reader.afterSlash();
    reader.pushbackChar = after.pushback;
    return after.delivered;
}

}  // namespace xpm
