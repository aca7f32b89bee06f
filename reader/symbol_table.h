// symbol_table.h - the pixel symbols of the color lines and their color table positions.
//
// A hash table of 257 buckets with separate chaining, kept once for the whole module in the load
// session (reader/load_session.h). The load creates it after the values line, stores one entry
// per color line and looks up every pixel's symbol; it frees the table on every way out. Its
// memory comes from the C runtime heap through moduleAllocate (filter/module_heap.h), not from
// the kernel's memory service; only the direct index of the short symbols (below) is an array of
// the session, all 0 between loads. One load at a time: nothing here is guarded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/load_session.h"

namespace xpm {

struct SymbolEntry {
    char symbol[8];      // NUL-terminated, at most 7 characters
    uint8_t colorIndex;  // position of the color line, counted from 0
    SymbolEntry* next;   // next entry of the same bucket; set by the table
};

inline constexpr int32_t symbolBucketCount = 257;

// Allocates the bucket array with every chain empty. 1 on success, 0 when there is no memory.
int createSymbolTable();

// Stores `entry` (its symbol and colorIndex). A symbol that the table holds already keeps its
// entry, which takes the new colorIndex; any other is copied into a new node in front of its
// bucket's chain. So the table holds one entry per symbol, and no lookup walks more entries
// than there were color lines. 1 when stored, 0 when a node cannot be allocated; the table is
// then unchanged.
int insertSymbol(const SymbolEntry& entry);

// The newest stored entry whose symbol equals `symbol` exactly (case-sensitive), or null.
const SymbolEntry* findSymbol(const char* symbol);

// Frees every node and the bucket array. Does nothing when no table exists.
void freeSymbolTable();

// Symbols of at most two characters, the pixels of nearly every picture, are also found by a
// direct index that insertSymbol keeps beside the chains: no hash and no comparison per pixel.
// Its key is the first byte and the second (0 for a one-character symbol). As for the text
// comparison nothing behind a NUL counts, so the empty symbol stands at every key whose first
// byte is 0.
// The index is loadSession.shortSymbols; freeSymbolTable clears what insertSymbol set.

// The colorIndex of the entry that findSymbol returns for the symbol of these bytes (second 0
// for a one-character symbol), or -1 when it returns null.
inline int32_t findShortSymbol(unsigned char first, unsigned char second) {
    return static_cast<int32_t>(loadSession.shortSymbols[(uint32_t{first} << 8) | second]) - 1;
}

// The bucket of `text`: the sum of its bytes, taken as unsigned, modulo 257.
int32_t symbolHash(const char* text);

// For tests: symbol comparisons made by insertSymbol and findSymbol since the module was loaded.
uint64_t symbolComparisons();

// Owns the module-wide table for one scope: frees it when the scope ends if create() made it.
class SymbolTableScope {
public:
    SymbolTableScope() = default;
    ~SymbolTableScope() {
        if (created_) freeSymbolTable();
    }
    SymbolTableScope(const SymbolTableScope&) = delete;
    SymbolTableScope& operator=(const SymbolTableScope&) = delete;

    // createSymbolTable; true on success.
    bool create() {
        created_ = createSymbolTable() == 1;
        return created_;
    }

private:
    bool created_ = false;
};

}  // namespace xpm
