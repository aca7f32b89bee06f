// The pixel symbol table: 257 chained buckets on the module's C heap.
#include "reader/symbol_table.h"

#include <cstring>

#include "filter/module_heap.h"

namespace xpm {
namespace {

// Byte-wise equality up to and including the terminating NUL, bytes taken as unsigned.
bool sameSymbol(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (static_cast<unsigned char>(*a) != static_cast<unsigned char>(*b)) return false;
        if (*a == '\0') return true;
    }
}

// The node of `symbol` in bucket `h`, or null.
SymbolEntry* findInBucket(int32_t h, const char* symbol) {
    for (SymbolEntry* node = loadSession.symbolBuckets[h]; node != nullptr; node = node->next) {
        ++loadSession.symbolComparisons;
        if (sameSymbol(symbol, node->symbol)) return node;
    }
    return nullptr;
}

// Gives the direct index's slots of a stored symbol the value `value`: one slot for a symbol of
// one or two characters, the 256 of first byte 0 for the empty one, none for a longer one.
void setShortSlots(const char* symbol, uint16_t value) {
    const auto first = static_cast<unsigned char>(symbol[0]);
    const auto second = static_cast<unsigned char>(symbol[1]);
    uint16_t* slots = loadSession.shortSymbols;
    if (first == 0) {
        for (uint32_t key = 0; key < 256; ++key) slots[key] = value;
    } else if (second == 0 || symbol[2] == '\0') {
        slots[(uint32_t{first} << 8) | second] = value;
    }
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

int createSymbolTable() {
    auto* buckets =
        static_cast<SymbolEntry**>(moduleAllocate(sizeof(SymbolEntry* [symbolBucketCount])));
    if (buckets == nullptr) return 0;
    for (int32_t i = 0; i < symbolBucketCount; ++i) buckets[i] = nullptr;
    loadSession.symbolBuckets = buckets;
    return 1;
}

int insertSymbol(const SymbolEntry& entry) {
    if (loadSession.symbolBuckets == nullptr) return 0;
    // The field always ends in a NUL, so hashing and comparing stay inside it.
    char symbol[sizeof entry.symbol];
    std::memcpy(symbol, entry.symbol, sizeof symbol);
    symbol[sizeof symbol - 1] = '\0';
    const int32_t h = symbolHash(symbol);
    // A symbol stored before keeps its node and takes the new color index, so the table never
    // holds more entries than there were color lines, however many pairs a line repeats.
    if (SymbolEntry* stored = findInBucket(h, symbol)) {
        stored->colorIndex = entry.colorIndex;
    } else {
        auto* node = static_cast<SymbolEntry*>(moduleAllocate(sizeof(SymbolEntry)));
        if (node == nullptr) return 0;
        *node = entry;
        std::memcpy(node->symbol, symbol, sizeof symbol);
        node->next = loadSession.symbolBuckets[h];
        loadSession.symbolBuckets[h] = node;
    }
    setShortSlots(symbol, static_cast<uint16_t>(entry.colorIndex + 1));
    return 1;
}

const SymbolEntry* findSymbol(const char* symbol) {
    if (loadSession.symbolBuckets == nullptr) return nullptr;
    return findInBucket(symbolHash(symbol), symbol);
}

uint64_t symbolComparisons() { return loadSession.symbolComparisons; }

void freeSymbolTable() {
    if (loadSession.symbolBuckets == nullptr) return;
    for (int32_t i = 0; i < symbolBucketCount; ++i) {
        while (SymbolEntry* node = loadSession.symbolBuckets[i]) {
            loadSession.symbolBuckets[i] = node->next;
            setShortSlots(node->symbol, 0);
            moduleRelease(node);
        }
    }
    moduleRelease(loadSession.symbolBuckets);
    loadSession.symbolBuckets = nullptr;
}

}  // namespace xpm
