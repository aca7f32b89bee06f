// The pixel symbol table: 257 chained buckets on the module's C heap, and the direct index of its
// short symbols.
#include "reader/symbol_table.h"

#include <atomic>
#include <cstring>
#include <functional>

#include "module/module_heap.h"

namespace xpm {
namespace {

// The spare direct index, all 0 whenever no table holds it, and the one place that holds it
// between loads: null while a table has it.
constinit uint16_t spareSlots[shortSymbolKeys] = {};
constinit std::atomic<uint16_t*> spareIndex{spareSlots};

// The comparisons of every freed table.
constinit std::atomic<uint64_t> freedTableComparisons{0};

// Byte-wise equality up to and including the terminating NUL, bytes taken as unsigned.
bool sameSymbol(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (static_cast<unsigned char>(*a) != static_cast<unsigned char>(*b)) return false;
        if (*a == '\0') return true;
    }
}

// The node of `symbol` in bucket `h`, or null.
SymbolEntry* findInBucket(SymbolTable& table, int32_t h, const char* symbol) {
    for (SymbolEntry* node = table.buckets[h]; node != nullptr; node = node->next) {
        ++table.comparisons;
        if (sameSymbol(symbol, node->symbol)) return node;
    }
    return nullptr;
}

// Gives the direct index's slots of a stored symbol the value `value`: one slot for a symbol of
// one or two characters, the 256 of first byte 0 for the empty one, none for a longer one.
void setShortSlots(uint16_t* slots, const char* symbol, uint16_t value) {
    const auto first = static_cast<unsigned char>(symbol[0]);
    const auto second = static_cast<unsigned char>(symbol[1]);
    if (first == 0) {
        for (uint32_t key = 0; key < 256; ++key) slots[key] = value;
    } else if (second == 0 || symbol[2] == '\0') {
        slots[(uint32_t{first} << 8) | second] = value;
    }
}

// Gives the table the spare index, or when another table holds it an index of its own, all 0;
// false when there is no memory for one.
bool takeIndex(SymbolTable& table) {
    table.shortSymbols = spareIndex.exchange(nullptr, std::memory_order_acquire);
    table.ownIndex = table.shortSymbols == nullptr;
    if (table.ownIndex) {
        table.shortSymbols = static_cast<uint16_t*>(moduleAllocate(sizeof spareSlots));
        if (table.shortSymbols == nullptr) return false;
        std::memset(table.shortSymbols, 0, sizeof spareSlots);
    }
    return true;
}

// Gives back an index whose slots are all 0 again.
void returnIndex(SymbolTable& table) {
    if (table.ownIndex) {
        moduleRelease(table.shortSymbols);
    } else if (table.shortSymbols != nullptr) {
        spareIndex.store(table.shortSymbols, std::memory_order_release);
    }
    table.shortSymbols = nullptr;
    table.ownIndex = false;
}

}  // namespace

int32_t symbolHash(const char* text) {
    // Reducing at every step gives the same result as reducing the whole sum, and cannot wrap.
    uint32_t sum = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        sum = (sum + static_cast<unsigned char>(*p)) % symbolBucketCount;
    }
    return static_cast<int32_t>(sum);
}

int createSymbolTable(SymbolTable& table, uint32_t nodes) {
    // The nodes follow the bucket array, whose size keeps them aligned.
    constexpr std::size_t bucketBytes = sizeof(SymbolEntry* [symbolBucketCount]);
    static_assert(bucketBytes % alignof(SymbolEntry) == 0);
    auto* block = static_cast<unsigned char*>(
        moduleAllocate(bucketBytes + std::size_t{nodes} * sizeof(SymbolEntry)));
    if (block == nullptr) return 0;
    if (!takeIndex(table)) {
        moduleRelease(block);
        return 0;
    }
    auto* buckets = reinterpret_cast<SymbolEntry**>(block);
    for (int32_t i = 0; i < symbolBucketCount; ++i) buckets[i] = nullptr;
    table.buckets = buckets;
    table.pool = reinterpret_cast<SymbolEntry*>(block + bucketBytes);
    table.poolUsed = 0;
    table.poolSize = nodes;
    return 1;
}

int insertSymbol(SymbolTable& table, const SymbolEntry& entry) {
    if (table.buckets == nullptr) return 0;
    // The field always ends in a NUL, so hashing and comparing stay inside it.
    char symbol[sizeof entry.symbol];
    std::memcpy(symbol, entry.symbol, sizeof symbol);
    symbol[sizeof symbol - 1] = '\0';
    const int32_t h = symbolHash(symbol);
    // A symbol stored before keeps its node and takes the new color index, so the table never
    // holds more entries than there were color lines, however many pairs a line repeats.
    if (SymbolEntry* stored = findInBucket(table, h, symbol)) {
        stored->colorIndex = entry.colorIndex;
    } else {
        SymbolEntry* node = nullptr;
        if (table.poolUsed < table.poolSize) {
            node = &table.pool[table.poolUsed++];
        } else {
            node = static_cast<SymbolEntry*>(moduleAllocate(sizeof(SymbolEntry)));
            if (node == nullptr) return 0;
            ++table.ownNodes;
        }
        *node = entry;
        std::memcpy(node->symbol, symbol, sizeof symbol);
        node->next = table.buckets[h];
        table.buckets[h] = node;
    }
    setShortSlots(table.shortSymbols, symbol, static_cast<uint16_t>(entry.colorIndex + 1));
    return 1;
}

const SymbolEntry* findSymbol(SymbolTable& table, const char* symbol) {
    if (table.buckets == nullptr) return nullptr;
    return findInBucket(table, symbolHash(symbol), symbol);
}

uint64_t symbolComparisons() { return freedTableComparisons.load(std::memory_order_relaxed); }

bool spareIndexIsFree() { return spareIndex.load(std::memory_order_acquire) != nullptr; }

void reclaimSpareIndex() {
    std::memset(spareSlots, 0, sizeof spareSlots);
    spareIndex.store(spareSlots, std::memory_order_release);
}

void freeSymbolTable(SymbolTable& table) {
    if (table.buckets == nullptr) return;
    // Every node is one of the pool's, its first poolUsed, or else a block of its own.
    for (uint32_t n = 0; n < table.poolUsed; ++n)
        setShortSlots(table.shortSymbols, table.pool[n].symbol, 0);
    if (table.ownNodes != 0) {
        const auto inPool = [&](const SymbolEntry* node) {
            return !std::less<const SymbolEntry*>{}(node, table.pool) &&
                   std::less<const SymbolEntry*>{}(node, table.pool + table.poolUsed);
        };
        for (int32_t i = 0; i < symbolBucketCount; ++i) {
            for (SymbolEntry* node = table.buckets[i]; node != nullptr;) {
                SymbolEntry* const next = node->next;
                if (!inPool(node)) {
                    setShortSlots(table.shortSymbols, node->symbol, 0);
                    moduleRelease(node);
                }
                node = next;
            }
        }
    }
    moduleRelease(table.buckets);  // with the pool
    table.buckets = nullptr;
    table.pool = nullptr;
    table.poolUsed = table.poolSize = table.ownNodes = 0;
    returnIndex(table);
    freedTableComparisons.fetch_add(table.comparisons, std::memory_order_relaxed);
    table.comparisons = 0;
}

}  // namespace xpm
