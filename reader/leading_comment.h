// leading_comment.h - the comment "/* XPM */" by which fltInfo recognises an XPM file, checked
// the same way by the probe and by the host.
#pragma once

#include <cstdint>

#include "reader/lexer.h"

namespace xpm {

constexpr bool matchesCaseless(int32_t c, char lower) {
    return c == lower || c == lower - 'a' + 'A';
}

// "/*", blanks and tabs, "XPM" in any case, blanks and tabs, "*/"; blanks and tabs may come first.
// Read as raw bytes from the reader's source: no comment rule applies.
template <typename Reader>
bool leadingCommentMatches(Reader& reader) {
    if (nextNonBlankRaw(reader) != '/' || readRawByte(reader) != '*') return false;
    if (!matchesCaseless(nextNonBlankRaw(reader), 'x')) return false;
    if (!matchesCaseless(readRawByte(reader), 'p')) return false;
    if (!matchesCaseless(readRawByte(reader), 'm')) return false;
    return nextNonBlankRaw(reader) == '*' && readRawByte(reader) == '/';
}

}  // namespace xpm
