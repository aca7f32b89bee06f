// color_symbols.h - the symbols of an ordinary picture of more than 256 colors, each with the
// 24-bit pixel of its color.
//
// Such a picture may declare any count up to 4294967295, so the table is sized by the color lines
// actually read, never by the declared count: entries go into an array on the module's C heap
// that grows as lines arrive. Once every line is in, a hash index is made over them, in the order
// of their lines so that the last line of a symbol wins: open addressing with linear probing,
// where every slot holds the position of an entry (4 bytes, so the index costs 8 to 16 bytes per
// line at most half full) and every entry stands within a few slots of its home slot. An entry
// that finds no free slot that near (symbols crafted to collide) stays out of the index, in an
// array of its own, which is then sorted; a lookup that meets that many occupied slots without
// its symbol goes on with a binary search of it. Whatever the symbols, a lookup thus compares at
// most maxProbes + log2(entries) + 1 of them, and the sort costs at most O(entries log entries).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // The longest run of slots that a lookup in the index examines.
    static constexpr std::size_t maxProbes = 16;

    // A table for a picture whose values line declares `declaredColors` color lines; it never
    // makes room for more.
    explicit ColorSymbolTable(uint32_t declaredColors) : declaredColors_(declaredColors) {}
    ~ColorSymbolTable();
    ColorSymbolTable(const ColorSymbolTable&) = delete;
    ColorSymbolTable& operator=(const ColorSymbolTable&) = delete;

    // Stores `symbol` (at most 7 characters are kept) with `pixel` for color line `line`, below
    // the declared count. Lines come in ascending order; a second store for the same line (whose
    // symbol is the same) replaces the pixel in place, so the table never holds more than one
    // entry per line. False when memory is short; the table is then unchanged.
    bool store(uint32_t line, const char* symbol, uint32_t pixel);

    // Builds the index, where several lines define the same symbol keeping only the last of them,
    // and sorts what it left out. Called once, after the last store and before the first find.
    // Without memory for the index all entries are sorted and every lookup is a binary search.
    void seal();

    // The entry of `symbol`, or null.
    const ColorSymbol* find(const char* symbol) const { return findKey(keyOf(symbol)); }

    // The key of `symbol`: its first 7 characters up to a NUL, zero-padded to 8 bytes, as one
    // number (equal keys, equal symbols). A reader may build it byte by byte in memory order.
    static uint64_t keyOf(const char* symbol);

    // The entry whose symbol has this key, or null. Inline for the pixels: the index's probes,
    // then the sorted search when the probes meet only other symbols and an entry was left out.
    const ColorSymbol* findKey(uint64_t key) const {
        if (slots_ == nullptr) return searchSorted(entries_, count_, key);
        // Slots are filled without gaps from an entry's home slot up to the entry, so an empty
        // slot on the way means the symbol is not there; so does a full run when no entry was
        // left out.
        const std::size_t home = homeSlotOf(key);
        for (std::size_t probe = 0; probe < maxProbes; ++probe) {
            const uint32_t position = slots_[(home + probe) & slotMask_];
            if (position == emptySlot) {
                comparisons_ += probe;
                return nullptr;
            }
            const ColorSymbol& entry = entries_[position - 1];
            if (keyValue(entry) == key) {
                comparisons_ += probe + 1;
                return &entry;
            }
        }
        comparisons_ += maxProbes;
        return searchSorted(leftOut_, leftOutCount_, key);
    }

    // The entries stored; after seal, the symbols that the table holds.
    std::size_t size() const { return slots_ == nullptr ? count_ : indexed_ + leftOutCount_; }

    // For tests: symbol comparisons made by find() since the table was made.
    uint64_t comparisons() const { return comparisons_; }

    // For tests: the home slot of `symbol` in the index, and the number of slots (0 before seal
    // or without memory for the index).
    std::size_t homeSlot(const char* symbol) const;
    std::size_t slotCount() const { return slotMask_ == 0 ? 0 : slotMask_ + 1; }

private:
    // What an empty slot holds; a used one holds its entry's position + 1.
    static constexpr uint32_t emptySlot = 0;
    // Fibonacci hashing: the top bits of the key times 2^64 divided by the golden ratio, which
    // depend on every byte of the key.
    static constexpr uint64_t hashFactor = 0x9E3779B97F4A7C15u;

    static uint64_t keyValue(const ColorSymbol& entry) {
        uint64_t value;
        std::memcpy(&value, entry.symbol, sizeof value);
        return value;
    }
    std::size_t homeSlotOf(uint64_t key) const {
        return static_cast<std::size_t>((key * hashFactor) >> slotShift_);
    }
    const ColorSymbol* searchSorted(const ColorSymbol* sorted, std::size_t count,
                                    uint64_t key) const;
    bool allocateIndex();
    void releaseIndex();
    // Places every entry in the index or among those left out; false when there is no memory
    // for the ones left out.
    bool fillIndex();

    uint32_t declaredColors_;
    ColorSymbol* entries_ = nullptr;  // in the order of their lines; sorted when there is no index
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
    uint32_t* slots_ = nullptr;       // the index: entry positions + 1, or emptySlot
    std::size_t indexed_ = 0;         // the symbols in the index
    std::size_t slotMask_ = 0;        // slots - 1, the slots a power of two
    int slotShift_ = 0;               // 64 - log2(slots): the hash's top bits pick the home slot
    ColorSymbol* leftOut_ = nullptr;  // the entries that found no slot near home, sorted
    std::size_t leftOutCount_ = 0;
    mutable uint64_t comparisons_ = 0;
};

}  // namespace xpm
