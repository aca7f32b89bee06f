// char_reader.h - the XPM reader's single way into a file.
//
// readChar delivers the file one byte at a time, each byte read with its own one-byte krnRead,
// and drops C comments that stand outside double-quoted strings. It follows the strings by
// toggling an in-string flag at every double quote it reads. The state (a one-byte pushback slot
// and that flag) is module-wide and outlives every call: a pass over a file positions the file,
// calls resetReader and then reads.
#pragma once

#include <cstdint>

namespace xpm {

inline constexpr int32_t endOfData = -1;

// The next byte (0..255) of the open file `handle`, or endOfData at the end of the data or when
// the read fails.
int32_t readChar(int32_t handle);

// One byte of the file through one krnRead of one byte, with no comment or quote rule applied;
// endOfData when no byte comes. The probe checks the leading comment this way.
int32_t readRawByte(int32_t handle);

// Reads with readChar up to and including the next double quote; false when the data ends first.
bool skipPastQuote(int32_t handle);

// Empties the pushback slot and leaves the in-string state.
void resetReader();

// For tests: the current state.
struct CharReaderState {
    int32_t pushbackChar;  // -2 when empty
    int32_t inString;
};
CharReaderState readerState();

}  // namespace xpm
