// The many-color symbol table: an array grown line by line, sorted once, searched by halves.
#include "reader/color_symbols.h"

#include <algorithm>
#include <cstring>

#include "filter/module_heap.h"

namespace xpm {
namespace {

constexpr std::size_t firstCapacity = 256;
static_assert(sizeof(ColorSymbol) == 16, "an entry is 16 bytes");

// The zero-padded key of `symbol`: at most 7 characters and a NUL, the rest zero, so that
// comparing two keys as 8 unsigned bytes orders and matches them as strings.
void makeKey(const char* symbol, char (&key)[8]) {
    std::memset(key, 0, sizeof key);
    for (std::size_t k = 0; k < sizeof key - 1 && symbol[k] != '\0'; ++k) key[k] = symbol[k];
}

int compareKeys(const char* a, const char* b) { return std::memcmp(a, b, 8); }

}  // namespace

uint32_t pixelOfColor(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{blue} | uint32_t{green} << 8 | uint32_t{red} << 16;
}

ColorSymbolTable::~ColorSymbolTable() { moduleRelease(entries_); }

bool ColorSymbolTable::store(uint32_t line, const char* symbol, uint32_t pixel) {
    if (count_ != 0 && entries_[count_ - 1].line == line) {
        entries_[count_ - 1].pixel = pixel;
        return true;
    }
    if (count_ == capacity_) {
        // Doubling keeps the copying linear in the lines read; the declared count caps it.
        std::size_t capacity = capacity_ == 0 ? firstCapacity : capacity_ * 2;
        if (capacity > lineCount_) capacity = lineCount_;
        if (capacity <= count_ || capacity > SIZE_MAX / sizeof(ColorSymbol)) return false;
        auto* grown = static_cast<ColorSymbol*>(moduleAllocate(capacity * sizeof(ColorSymbol)));
        if (grown == nullptr) return false;
        if (count_ != 0) std::memcpy(grown, entries_, count_ * sizeof(ColorSymbol));
        moduleRelease(entries_);
        entries_ = grown;
        capacity_ = capacity;
    }
    ColorSymbol& entry = entries_[count_++];
    makeKey(symbol, entry.symbol);
    entry.pixel = pixel;
    entry.line = line;
    return true;
}

void ColorSymbolTable::seal() {
    std::sort(entries_, entries_ + count_, [](const ColorSymbol& a, const ColorSymbol& b) {
        const int order = compareKeys(a.symbol, b.symbol);
        return order != 0 ? order < 0 : a.line < b.line;
    });
    // Of each run of equal symbols the last, the newest line, stays.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        if (i + 1 < count_ && compareKeys(entries_[i].symbol, entries_[i + 1].symbol) == 0)
            continue;
        entries_[kept++] = entries_[i];
    }
    count_ = kept;
}

const ColorSymbol* ColorSymbolTable::find(const char* symbol) const {
    char key[8];
    makeKey(symbol, key);
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        ++comparisons_;
        const int order = compareKeys(key, entries_[middle].symbol);
        if (order == 0) return &entries_[middle];
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

}  // namespace xpm
