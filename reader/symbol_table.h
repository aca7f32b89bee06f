// symbol_table.h - the pixel symbols of the color lines and their color table positions.
//
// A hash table of 257 buckets with separate chaining, owned by the load that made it (its
// LoadSession, reader/load_session.h). The load creates it after the values line, stores one
// entry per color line and looks up every pixel's symbol; it frees the table on every way out.
// Its memory comes from the C runtime heap through moduleAllocate (module/module_heap.h), not
// from the kernel's memory service. A table is one call's: nothing here is shared between calls
// but the spare direct index (below), which one table at a time takes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xpm {

struct SymbolEntry {
    char symbol[8];      // NUL-terminated, at most 7 characters
    uint8_t colorIndex;  // position of the color line, counted from 0
    SymbolEntry* next;   // next entry of the same bucket; set by the table
};

inline constexpr int32_t symbolBucketCount = 257;

// The number of keys of the direct index: the first byte and the second of a symbol.
inline constexpr uint32_t shortSymbolKeys = uint32_t{1} << 16;

// One load's table. Symbols of at most two characters, the pixels of nearly every picture, are
// also found by a direct index that insertSymbol keeps beside the chains: no hash and no
// comparison per pixel. Its key is the first byte and the second (0 for a one-character symbol);
// as for the text comparison nothing behind a NUL counts, so the empty symbol stands at every key
// whose first byte is 0. Each slot holds the color index + 1 of the stored short symbol, 0 where
// there is none.
//
// The index is 128 KiB, all 0 while no table holds it. So that a load need not clear one of its
// own, the module keeps one spare index between loads: createSymbolTable takes it with one atomic
// exchange, and freeSymbolTable clears the slots its stores set and puts it back. A table that
// finds it taken (a load nested in another's callback, a load on another thread, or one after a
// load that was left without returning and still holds it) makes an index of its own on the
// module's C heap and frees it with the table.
struct SymbolTable {
    // The chain heads of the buckets, null for an empty bucket; null while no table exists.
    SymbolEntry** buckets = nullptr;
    // The direct index; null while no table exists.
    uint16_t* shortSymbols = nullptr;
    bool ownIndex = false;  // the index came from moduleAllocate rather than the spare
    // Nodes made together with the bucket array, in the same block, for the first stores; a
    // store beyond them gets a node of its own.
    SymbolEntry* pool = nullptr;
    uint32_t poolUsed = 0;
    uint32_t poolSize = 0;
    uint32_t ownNodes = 0;  // nodes beyond the pool, each a block of its own
    // Symbol comparisons made by the table's stores and lookups.
    uint64_t comparisons = 0;

    SymbolTable() = default;
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;
};

// Allocates the bucket array with every chain empty, and in the same block nodes for the first
// `nodes` symbols, and takes a direct index. A load makes room for the symbols of its color lines
// this way, so that its whole table is one block of the heap. 1 on success, 0 when there is no
// memory; `table` then holds nothing.
int createSymbolTable(SymbolTable& table, uint32_t nodes = 0);

// Stores `entry` (its symbol and colorIndex). A symbol that the table holds already keeps its
// entry, which takes the new colorIndex; any other is copied into a new node (the next of those
// made with the table, or else one of its own) in front of its bucket's chain. So the table holds
// one entry per symbol, and no lookup walks more entries than there were color lines. 1 when
// stored, 0 when a node cannot be allocated; the table is then unchanged.
int insertSymbol(SymbolTable& table, const SymbolEntry& entry);

// The newest stored entry whose symbol equals `symbol` exactly (case-sensitive), or null.
const SymbolEntry* findSymbol(SymbolTable& table, const char* symbol);

// Frees every node and the bucket array, and clears and puts back or frees the direct index.
// Does nothing when no table exists. The comparisons the table made are added to the module's
// count (symbolComparisons).
void freeSymbolTable(SymbolTable& table);

// The colorIndex of the entry that findSymbol returns for the symbol of these bytes (second 0
// for a one-character symbol), or -1 when it returns null; `shortSymbols` is a table's index.
inline int32_t findShortSymbol(const uint16_t* shortSymbols, unsigned char first,
                               unsigned char second) {
    return static_cast<int32_t>(shortSymbols[(uint32_t{first} << 8) | second]) - 1;
}

// The bucket of `text`: the sum of its bytes, taken as unsigned, modulo 257.
int32_t symbolHash(const char* text);

// For tests: symbol comparisons made by the tables freed since the module was loaded.
uint64_t symbolComparisons();

// For tests: whether the spare index is free (no table holds it). After a load that was left
// without returning while it held the spare, reclaimSpareIndex clears it and makes it free again;
// only while no call runs.
bool spareIndexIsFree();
void reclaimSpareIndex();

// Frees a table for one scope: the load's guard for its session's table (module/kernel_guards.h).
class SymbolTableScope {
public:
    explicit SymbolTableScope(SymbolTable& table) : table_(table) {}
    ~SymbolTableScope() { freeSymbolTable(table_); }
    SymbolTableScope(const SymbolTableScope&) = delete;
    SymbolTableScope& operator=(const SymbolTableScope&) = delete;

    // createSymbolTable; true on success.
    bool create(uint32_t nodes = 0) { return createSymbolTable(table_, nodes) == 1; }

private:
    SymbolTable& table_;
};

}  // namespace xpm
