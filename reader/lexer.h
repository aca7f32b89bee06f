// lexer.h - the tokens of the XPM text, read through the character reader.
//
// The probe, the load and the host's reading of the color lines see the file as tokens: blanks, the
// next double-quoted string, a symbol of a fixed length, and the key and value pairs of a color
// line. Every character comes from readChar (reader/char_reader.h) or, for the probe's check of the
// leading comment, as a raw byte, of a reader over any source; nothing here reads ahead beyond the
// character that ends a token, and nothing is buffered. The format is described in
// filter/xpm_format.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "reader/char_reader.h"

namespace xpm {

// The blanks between the words of a line: a space or a tab.
inline bool isBlank(int32_t c) { return c == ' ' || c == '\t'; }

// The next character that is neither a blank nor a tab (it may be endOfData), through readChar.
template <typename Reader>
int32_t nextNonBlank(Reader& reader) {
    int32_t c;
    do {
        c = readChar(reader);
    } while (isBlank(c));
    return c;
}

// The same for text that no comment rule may touch: raw bytes.
template <typename Reader>
int32_t nextNonBlankRaw(Reader& reader) {
    int32_t c;
    do {
        c = readRawByte(reader);
    } while (isBlank(c));
    return c;
}

// Reads up to and including the next double quote; false when the data ends first. Inline: every
// pixel row begins and ends with it.
template <typename Reader>
inline bool skipPastQuote(Reader& reader) {
    for (;;) {
        const int32_t c = readChar(reader);
        if (c == endOfData) return false;
        if (c == '"') return true;
    }
}

// Skips to the next double quote and reads the string behind it, up to its closing quote, into
// `text` (at most `limit` characters and a NUL). False when the data ends first or the string is
// longer than `limit`.
template <typename Reader>
[[gnu::noinline]] bool readString(Reader& reader, char* text, int limit) {
    if (!skipPastQuote(reader)) return false;
    int stored = 0;
    for (;;) {
        const int32_t c = readChar(reader);
        if (c == endOfData) return false;
        if (c == '"') break;
        if (stored == limit) return false;
        text[stored++] = static_cast<char>(c);
    }
    text[stored] = '\0';
    return true;
}

// Reads exactly `length` characters, whatever they are (blanks and quotes included), into
// `symbol` and ends it with a NUL; false when the data ends first.
template <typename Reader>
inline bool readSymbol(Reader& reader, int32_t length, char* symbol) {
    char* const end = symbol + length;
    for (; symbol != end; ++symbol) {
        const int32_t c = readChar(reader);
        if (c == endOfData) return false;
        *symbol = static_cast<char>(c);
    }
    *end = '\0';
    return true;
}

inline constexpr int keyLimit = 2;
inline constexpr int valueLimit = 39;

// What the pair of a key gives its color line.
enum class KeyRole : uint8_t {
    color,        // the line's color; the line ends behind the pair
    alternative,  // a color that a later pair replaces: the line goes on
    name,         // a symbolic name, no color
};

struct ColorKey {
    const char* key;
    KeyRole role;
};

// The keys of a color line: color, mono, 4-level gray, gray, symbolic name.
inline constexpr ColorKey colorKeys[] = {{"c", KeyRole::color},
                                         {"m", KeyRole::alternative},
                                         {"g4", KeyRole::alternative},
                                         {"g", KeyRole::alternative},
                                         {"s", KeyRole::name}};

constexpr bool sameText(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b) {
        if (*a == '\0') return true;
    }
    return false;
}

// Whether `word` is one of the keys. A word of a value that is one begins the next pair.
constexpr bool isColorKey(const char* word) {
    for (const ColorKey& k : colorKeys) {
        if (sameText(word, k.key)) return true;
    }
    return false;
}

// The role of a key as it was read, whatever its text: that of the keys that begin with its first
// character, and for a first character that begins none of them the role of "m".
constexpr KeyRole keyRole(const char* key) {
    for (const ColorKey& k : colorKeys) {
        if (k.key[0] == key[0]) return k.role;
    }
    return KeyRole::alternative;
}

// Every key fits the pair's key field, and keys that share their first character share their
// role, so that the first character decides it.
constexpr bool keysAreWellFormed() {
    for (const ColorKey& a : colorKeys) {
        int length = 0;
        while (a.key[length] != '\0') ++length;
        if (length < 1 || length > keyLimit) return false;
        for (const ColorKey& b : colorKeys) {
            if (a.key[0] == b.key[0] && a.role != b.role) return false;
        }
    }
    return true;
}
static_assert(keysAreWellFormed());
static_assert(isColorKey("g4") && !isColorKey("g5") && !isColorKey("") && !isColorKey("cc"));
static_assert(keyRole("cx") == KeyRole::color && keyRole("sz") == KeyRole::name &&
              keyRole("x") == KeyRole::alternative && keyRole("") == KeyRole::alternative);

// One key and its value.
struct ColorPair {
    char key[keyLimit + 1];
    char value[valueLimit + 1];
};

// The key and value pairs of one color line, in their order, from behind the line's symbol to its
// closing quote.
//
// A key is what stands before the first blank, up to two characters; the character behind it
// (normally its blank, or the third character of a longer key) is dropped unseen, and the blanks
// behind that are skipped. The value is its first word, then every following word that is not a
// key, joined by one blank ("dark slate grey"), up to 39 characters in all; the words behind the
// limit are read and dropped. A first word longer than the limit is cut as it stands, and its rest
// begins the next key. A word that reads as a key begins the next pair.
template <typename Reader>
class BasicPairReader {
public:
    // Starts behind a color line's symbol.
    explicit BasicPairReader(Reader& reader) : reader_(reader), c_(nextNonBlank(reader)) {}

    // Reads the next pair into `pair`; false when the data ends before its value.
    [[gnu::noinline]] bool next(ColorPair& pair) {
        if (pendingKey_[0] != '\0') {
            std::memcpy(pair.key, pendingKey_, sizeof pair.key);
        } else {
            readWord(keyLimit, false, pair.key);
        }
        c_ = nextNonBlank(reader_);
        if (c_ == endOfData) return false;
        readValue(pair);
        return true;
    }

    // True when the pair read last is the line's last: its value ended at the closing quote. A key
    // that ended the value begins another pair even there.
    bool atLineEnd() const { return c_ == '"' && pendingKey_[0] == '\0'; }

    // Skips whatever the line holds behind the pair read last, up to and including its closing
    // quote.
    void skipRest() {
        if (c_ != '"') skipPastQuote(reader_);
    }

private:
    // Up to `limit` characters, c_ first, into `word`. The word ends before a blank, the end of
    // the data and, when `quoteEnds`, a double quote; c_ is left at the character behind it.
    void readWord(int limit, bool quoteEnds, char* word) {
        int length = 0;
        while (length < limit && c_ != endOfData && !isBlank(c_) && !(quoteEnds && c_ == '"')) {
            word[length++] = static_cast<char>(c_);
            c_ = readChar(reader_);
        }
        word[length] = '\0';
    }

    // The value, c_ first. The word that ends it as a key is left in pendingKey_ (empty
    // otherwise), and c_ at the character behind it, the closing quote or the end of the data.
    void readValue(ColorPair& pair) {
        pendingKey_[0] = '\0';
        readWord(valueLimit, true, pair.value);
        const bool firstWordCut = c_ != '"' && c_ != endOfData && !isBlank(c_);
        if (firstWordCut) return;
        int length = static_cast<int>(std::strlen(pair.value));
        for (;;) {
            while (isBlank(c_)) c_ = readChar(reader_);
            if (c_ == '"' || c_ == endOfData) return;
            char word[valueLimit + 1];
            readWord(valueLimit, true, word);
            while (c_ != '"' && c_ != endOfData && !isBlank(c_)) c_ = readChar(reader_);  // beyond
            if (isColorKey(word)) {
                // A key has at most keyLimit characters, so it and its NUL fit.
                std::memcpy(pendingKey_, word, sizeof pendingKey_);
                return;
            }
            if (length < valueLimit) pair.value[length++] = ' ';
            for (const char* w = word; *w != '\0' && length < valueLimit; ++w)
                pair.value[length++] = *w;
            pair.value[length] = '\0';
        }
    }

    Reader& reader_;
    int32_t c_;  // the character behind the last word read: the next one to look at
    char pendingKey_[keyLimit + 1] = "";  // the key that ended the last value, or empty
};

using PairReader = BasicPairReader<CharReader>;

// One color line: its symbol, read into `symbol` (charsPerPixel characters and a NUL), then its
// key and value pairs. The value of the last pair whose key gives a color (keyRole) goes to
// `takeValue`, once: when the line's color (a key beginning with "c") comes, whose value it is
// and behind which the rest of the line is skipped, or when the line ends. A value that a later
// pair replaces is never parsed, which matters for lines of long "m" and "g" names before their
// "c". Returns FLT_OK, what takeValue returned when that was not FLT_OK, or FLT_ERR_DATA when the
// data ends first (takeValue is then not called).
template <typename Reader, typename TakeValue>
StatusCode readColorLine(Reader& reader, int32_t charsPerPixel, char* symbol, TakeValue takeValue) {
    if (!skipPastQuote(reader)) return FLT_ERR_DATA;
    if (!readSymbol(reader, charsPerPixel, symbol)) return FLT_ERR_DATA;
    BasicPairReader<Reader> pairs(reader);
    ColorPair pair;
    char alternative[valueLimit + 1];  // the value of the last pair that a "c" pair may replace
    bool haveAlternative = false;
    while (pairs.next(pair)) {
        const KeyRole role = keyRole(pair.key);
        if (role == KeyRole::color) {
            pairs.skipRest();
            return takeValue(static_cast<const char*>(pair.value));
        }
        if (role == KeyRole::alternative) {
            std::memcpy(alternative, pair.value, sizeof alternative);
            haveAlternative = true;
        }
        if (pairs.atLineEnd())
            return haveAlternative ? takeValue(static_cast<const char*>(alternative)) : FLT_OK;
    }
    return FLT_ERR_DATA;
}

// The module's instances, made once in lexer.cpp.
extern template bool readString<CharReader>(CharReader&, char*, int);
extern template class BasicPairReader<CharReader>;

}  // namespace xpm
