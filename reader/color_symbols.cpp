// The many-color symbol table: an array grown line by line, a hash index of entry positions made
// over it once, and the binary search of what the index left out (of everything, without an
// index) behind it.
#include "reader/color_symbols.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "module/module_heap.h"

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

// A key as a number that orders keys as their bytes, taken as unsigned, order them: the first
// byte most significant.
uint64_t orderOf(const char* key) {
    uint64_t value;
    std::memcpy(&value, key, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
}

// The index has at least 16 slots, a power of two, of which at most half are in use: most
// entries then stand in their home slot, and most lookups end at the first.
constexpr std::size_t minimumSlots = 16;

// Sorts `count` entries by symbol and keeps, of each run of equal symbols, the last, the newest
// line. Returns the entries kept.
std::size_t sortKeepingLastLines(ColorSymbol* entries, std::size_t count) {
    std::sort(entries, entries + count, [](const ColorSymbol& a, const ColorSymbol& b) {
        const uint64_t orderA = orderOf(a.symbol);
        const uint64_t orderB = orderOf(b.symbol);
        return orderA != orderB ? orderA < orderB : a.line < b.line;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && orderOf(entries[i].symbol) == orderOf(entries[i + 1].symbol)) continue;
        entries[kept++] = entries[i];
    }
    return kept;
}

}  // namespace

uint32_t pixelOfColor(uint8_t red, uint8_t green, uint8_t blue) {
    return uint32_t{blue} | uint32_t{green} << 8 | uint32_t{red} << 16;
}

ColorSymbolTable::~ColorSymbolTable() {
    releaseIndex();
    moduleRelease(entries_);
}

bool ColorSymbolTable::store(uint32_t line, const char* symbol, uint32_t pixel) {
    if (count_ != 0 && entries_[count_ - 1].line == line) {
        entries_[count_ - 1].pixel = pixel;
        return true;
    }
    if (count_ == capacity_) {
        // Doubling keeps the copying linear in the lines read; the declared count caps it.
        std::size_t capacity = capacity_ == 0 ? firstCapacity : capacity_ * 2;
        if (capacity > declaredColors_) capacity = declaredColors_;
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
    if (allocateIndex()) {
        if (fillIndex()) {
            leftOutCount_ = sortKeepingLastLines(leftOut_, leftOutCount_);
            return;
        }
        releaseIndex();
    }
    count_ = sortKeepingLastLines(entries_, count_);
}

bool ColorSymbolTable::fillIndex() {
    // The entries go into the index in the order of their lines, so that a later line of a symbol
    // takes over the earlier one's slot. An earlier line left out leaves every later line of its
    // symbol out too: no slot of the index is ever emptied.
    for (std::size_t i = 0; i < count_; ++i) {
        const uint64_t key = keyValue(entries_[i]);
        const std::size_t home = homeSlotOf(key);
        bool placed = false;
        for (std::size_t probe = 0; probe < maxProbes && !placed; ++probe) {
            uint32_t& slot = slots_[(home + probe) & slotMask_];
            if (slot == emptySlot || keyValue(entries_[slot - 1]) == key) {
                if (slot == emptySlot) ++indexed_;
                slot = static_cast<uint32_t>(i + 1);  // i is below the declared count
                placed = true;
            }
        }
        if (placed) continue;
        // The first entry left out makes room for all that may follow it.
        if (leftOut_ == nullptr) {
            leftOut_ =
                static_cast<ColorSymbol*>(moduleAllocate((count_ - i) * sizeof(ColorSymbol)));
            if (leftOut_ == nullptr) return false;
        }
        leftOut_[leftOutCount_++] = entries_[i];
    }
    return true;
}

bool ColorSymbolTable::allocateIndex() {
    std::size_t slots = minimumSlots;
    int bits = 4;
    while (slots / 2 < count_) {
        if (slots > SIZE_MAX / 2 / sizeof(uint32_t)) return false;
        slots *= 2;
        ++bits;
    }
    slots_ = static_cast<uint32_t*>(moduleAllocate(slots * sizeof(uint32_t)));
    if (slots_ == nullptr) return false;
    static_assert(emptySlot == 0);
    std::memset(slots_, 0, slots * sizeof(uint32_t));
    slotMask_ = slots - 1;
    slotShift_ = 64 - bits;
    return true;
}

void ColorSymbolTable::releaseIndex() {
    moduleRelease(slots_);
    moduleRelease(leftOut_);
    slots_ = nullptr;
    leftOut_ = nullptr;
    indexed_ = 0;
    leftOutCount_ = 0;
    slotMask_ = 0;
    slotShift_ = 0;
}

uint64_t ColorSymbolTable::keyOf(const char* symbol) {
    char key[8];
    makeKey(symbol, key);
    uint64_t value;
    std::memcpy(&value, key, sizeof value);
    return value;
}

std::size_t ColorSymbolTable::homeSlot(const char* symbol) const {
    return homeSlotOf(keyOf(symbol));
}

const ColorSymbol* ColorSymbolTable::searchSorted(const ColorSymbol* sorted, std::size_t count,
                                                  uint64_t key) const {
    char text[8];
    std::memcpy(text, &key, sizeof text);
    const uint64_t order = orderOf(text);
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        ++comparisons_;
        const uint64_t middleOrder = orderOf(sorted[middle].symbol);
        if (order == middleOrder) return &sorted[middle];
        if (order < middleOrder) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

}  // namespace xpm
