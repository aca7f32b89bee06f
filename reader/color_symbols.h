// color_symbols.h - the symbols of an ordinary picture of more than 256 colors, each with the
// 24-bit pixel of its color.
//
// Such a picture may declare any count up to 4294967295, so the table is sized by the color lines
// actually read, never by the declared count: entries go into an array on the module's C heap
// that grows as lines arrive, and once every line is in, the array is sorted by symbol and each
// pixel's symbol is found by binary search. Whatever the symbols, a lookup compares at most
// log2(entries) + 1 of them and the sort costs O(entries log entries); there is no hash to make
// collide.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xpm {

struct ColorSymbol {
    char symbol[8];  // NUL-terminated and zero-padded, at most 7 characters
    uint32_t pixel;  // the pixel's bytes, blue, green, red, least significant first
    uint32_t line;   // the color line that stored it, counted from 0
};

// The 24-bit pixel of a color, its bytes least significant first: blue, green, red.
uint32_t pixelOfColor(uint8_t red, uint8_t green, uint8_t blue);

class ColorSymbolTable {
public:
    // A table for a picture that declares `lineCount` color lines; it never makes room for more.
    explicit ColorSymbolTable(uint32_t lineCount) : lineCount_(lineCount) {}
    ~ColorSymbolTable();
    ColorSymbolTable(const ColorSymbolTable&) = delete;
    ColorSymbolTable& operator=(const ColorSymbolTable&) = delete;

    // Stores `symbol` (at most 7 characters are kept) with `pixel` for color line `line`, below
    // the declared count. Lines come in ascending order; a second store for the same line (whose
    // symbol is the same) replaces the pixel in place, so the table never holds more than one
    // entry per line. False when memory is short; the table is then unchanged.
    bool store(uint32_t line, const char* symbol, uint32_t pixel);

    // Sorts the entries by symbol; where several lines define the same symbol only the last of
    // them stays. Called once, after the last store and before the first find.
    void seal();

    // The entry of `symbol`, or null.
    const ColorSymbol* find(const char* symbol) const;

    std::size_t size() const { return count_; }

    // For tests: symbol comparisons made by find() since the table was made.
    uint64_t comparisons() const { return comparisons_; }

private:
    uint32_t lineCount_;
    ColorSymbol* entries_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    mutable uint64_t comparisons_ = 0;
};

}  // namespace xpm
