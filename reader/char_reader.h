// char_reader.h - the XPM reader's single way into a file.
//
// readChar delivers the file one byte at a time, each byte read with its own one-byte krnRead,
// and drops C comments that stand outside double-quoted strings. It follows the strings by
// toggling an in-string flag at every double quote it reads. The state (a one-byte pushback slot
// and that flag, loadSession.reader) is module-wide and outlives every call: a pass over a file
// positions the file, calls resetReader and then reads. The words of the text are read on top of
// it (reader/lexer.h).
#pragma once

#include <cstdint>

#include "filter/xpmfilter.h"
#include "reader/load_session.h"

namespace xpm {

inline constexpr int32_t endOfData = -1;

namespace reader_detail {
// The rest of readChar for a quote or a slash just read, and for a byte waiting in the slot.
int32_t readCharAfter(int32_t handle, int32_t c);
int32_t takePushback();
}  // namespace reader_detail

// One byte of the file through one krnRead of one byte, with no comment or quote rule applied;
// endOfData when no byte comes. The probe checks the leading comment this way.
inline int32_t readRawByte(int32_t handle) {
    unsigned char byte;  // read only when krnRead has filled it
    if (krnRead(handle, &byte, 1) != 1) return endOfData;
    return byte;
}

// The next byte (0..255) of the open file `handle`, or endOfData at the end of the data or when
// the read fails. Inline for the common case: the slot is empty and the byte read is neither a
// quote nor a slash, so it is delivered as it is, inside a string or not.
inline int32_t readChar(int32_t handle) {
    if (loadSession.reader.pushbackChar != emptySlot) {
        return reader_detail::takePushback();
    }
    const int32_t c = readRawByte(handle);
    if (c != '"' && c != '/') return c;  // endOfData included
    return reader_detail::readCharAfter(handle, c);
}

// Empties the pushback slot and leaves the in-string state.
void resetReader();

// For tests: the current state.
CharReaderState readerState();

}  // namespace xpm
