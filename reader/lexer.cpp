// The tokens of the XPM text: strings, and the key and value pairs of the color lines.
#include "reader/lexer.h"

#include <cstring>

namespace xpm {
bool readString(CharReader& reader, char* text, int limit) {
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

// The word ends before a blank, the end of the data and, when `quoteEnds`, a double quote; c_ is
// left at the character behind it.
void PairReader::readWord(int limit, bool quoteEnds, char* word) {
    int length = 0;
    while (length < limit && c_ != endOfData && !isBlank(c_) && !(quoteEnds && c_ == '"')) {
        word[length++] = static_cast<char>(c_);
        c_ = readChar(reader_);
    }
    word[length] = '\0';
}

bool PairReader::next(ColorPair& pair) {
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

// The value, c_ first. The word that ends it as a key is left in pendingKey_ (empty otherwise),
// and c_ at the character behind it, the closing quote or the end of the data.
void PairReader::readValue(ColorPair& pair) {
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

}  // namespace xpm
