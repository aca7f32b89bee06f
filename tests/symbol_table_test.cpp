// Tests of the pixel symbol table: the bucket hash, exact lookup, one entry per symbol with the
// newest color index, the failures of its two allocations, and that freeing it returns every
// block to the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reader/symbol_table.h"
#include "support/module_heap_watch.h"

namespace {

using xpm::SymbolEntry;

SymbolEntry entryFor(const char* symbol, uint8_t colorIndex) {
    SymbolEntry entry{};
    std::strncpy(entry.symbol, symbol, sizeof entry.symbol - 1);
    entry.colorIndex = colorIndex;
    return entry;
}

class SymbolTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(xpm::createSymbolTable(table), 1); }
    void TearDown() override {
        xpm::freeSymbolTable(table);
        EXPECT_EQ(heap.liveBlocks(), 0) << "the table left blocks on the heap";
        EXPECT_TRUE(xpm::spareIndexIsFree());
    }

    void store(const char* symbol, uint8_t colorIndex) {
        ASSERT_EQ(xpm::insertSymbol(table, entryFor(symbol, colorIndex)), 1) << symbol;
    }
    // The colorIndex found for `symbol`, or -1 when there is none.
    int indexOf(const char* symbol) {
        const SymbolEntry* entry = xpm::findSymbol(table, symbol);
        return entry == nullptr ? -1 : entry->colorIndex;
    }
    int32_t shortIndexOf(unsigned char first, unsigned char second) const {
        return xpm::findShortSymbol(table.shortSymbols, first, second);
    }

    xpmtest::ModuleHeapWatch heap;
    xpm::SymbolTable table;
};

TEST(SymbolHash, SumsUnsignedBytesModulo257) {
    const struct {
        const char* text;
        int32_t bucket;
    } cases[] = {
        {"", 0},
        {" ", 32},
        {"a", 97},
        {"A", 65},
        {"ab", 195},
        {"ba", 195},
        {"\x7e\x7e\x7e", 121},  // 378 wraps
        {"\xff", 255},          // a high byte counts as 255, not as a negative char
        {"\xff\xff", 253},
        {"\xff\xff\xff\xff\xff\xff\xff", 1785 % 257},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xpm::symbolHash(c.text), c.bucket) << '"' << c.text << '"';
    }
}

TEST_F(SymbolTableTest, EmptyTableFindsNothing) {
    EXPECT_EQ(xpm::findSymbol(table, ""), nullptr);
    EXPECT_EQ(xpm::findSymbol(table, "a"), nullptr);
}

TEST_F(SymbolTableTest, FindsExactlyTheStoredSymbols) {
    store("a", 1);
    store("ab", 2);
    store("ba", 3);
    store(" ", 4);
    store("\xff", 5);
    store("abcdefg", 6);

    EXPECT_EQ(indexOf("a"), 1);
    EXPECT_EQ(indexOf("ab"), 2);
    EXPECT_EQ(indexOf("ba"), 3);  // same bucket as "ab", told apart by the comparison
    EXPECT_EQ(indexOf(" "), 4);
    EXPECT_EQ(indexOf("\xff"), 5);
    EXPECT_EQ(indexOf("abcdefg"), 6);

    // Case, prefixes and extensions of stored symbols are other symbols.
    for (const char* absent : {"A", "AB", "b", "abc", "abcdef", "", "  ", "\xfe"}) {
        EXPECT_EQ(xpm::findSymbol(table, absent), nullptr) << '"' << absent << '"';
    }
}

TEST_F(SymbolTableTest, StoringAHeldSymbolReplacesItsColorIndexInPlace) {
    store("ab", 10);
    store("ba", 20);
    store("ab", 30);

    EXPECT_EQ(indexOf("ab"), 30);
    EXPECT_EQ(indexOf("ba"), 20);
    // Bucket array and two nodes: the second "ab" took the first one's node.
    EXPECT_EQ(heap.liveBlocks(), 3);
}

// A color line may repeat its pairs without end, each storing the line's symbol again; the work
// of every later lookup stays bounded by the number of distinct symbols, not of stores.
TEST_F(SymbolTableTest, RepeatedStoresKeepOneEntryAndBoundEveryLookup) {
    store("ba", 1);  // "ab" and "ba" share a bucket, "ba" behind every "ab"
    for (int i = 0; i < 100000; ++i) store("ab", static_cast<uint8_t>(i));
    EXPECT_EQ(heap.liveBlocks(), 3);
    for (int i = 0; i < 1000; ++i) {
        const uint64_t before = table.comparisons;
        ASSERT_EQ(indexOf("ba"), 1);
        EXPECT_LE(table.comparisons - before, 2u);
    }
}

TEST_F(SymbolTableTest, FailedInsertLeavesTheTableUnchanged) {
    store("x", 1);
    heap.failAllocation(1);
    EXPECT_EQ(xpm::insertSymbol(table, entryFor("y", 2)), 0);
    EXPECT_EQ(indexOf("y"), -1);
    EXPECT_EQ(indexOf("x"), 1);
    // Replacing a held symbol needs no memory.
    heap.failEveryAllocation(true);
    EXPECT_EQ(xpm::insertSymbol(table, entryFor("x", 3)), 1);
    heap.failEveryAllocation(false);
    EXPECT_EQ(indexOf("x"), 3);
}

TEST_F(SymbolTableTest, FailedCreateReportsZero) {
    xpm::freeSymbolTable(table);
    heap.failAllocation(1);
    EXPECT_EQ(xpm::createSymbolTable(table), 0);
    EXPECT_EQ(xpm::findSymbol(table, "a"), nullptr);
    EXPECT_EQ(xpm::insertSymbol(table, entryFor("a", 1)), 0);  // no table to store into
    EXPECT_EQ(heap.liveBlocks(), 0);
    xpm::freeSymbolTable(table);  // nothing to free; must not touch the heap
    EXPECT_EQ(heap.liveBlocks(), 0);
}

// A table made for n symbols is one block of the heap for the first n, whatever else they do;
// the symbol beyond them takes a node of its own, and freeing returns both.
TEST_F(SymbolTableTest, ATableMadeForItsSymbolsIsOneBlock) {
    xpm::freeSymbolTable(table);
    heap.reset();
    ASSERT_EQ(xpm::createSymbolTable(table, 3), 1);
    for (const char* symbol : {"a", "b", "a", "cd", "cd"}) store(symbol, 7);
    store("b", 8);
    EXPECT_EQ(heap.allocations(), 1);
    EXPECT_EQ(heap.liveBlocks(), 1);
    store("efg", 9);  // the fourth symbol
    EXPECT_EQ(heap.liveBlocks(), 2);
    EXPECT_EQ(indexOf("b"), 8);
    EXPECT_EQ(indexOf("efg"), 9);
    EXPECT_EQ(shortIndexOf('c', 'd'), 7);
    xpm::freeSymbolTable(table);
    EXPECT_EQ(heap.liveBlocks(), 0);
    // The slots of the direct index that the pool's symbols set are clear again.
    ASSERT_EQ(xpm::createSymbolTable(table, 3), 1);
    EXPECT_EQ(shortIndexOf('c', 'd'), -1);
    EXPECT_EQ(shortIndexOf('a', 0), -1);
}

// The direct index that serves the pixels of one and two characters must answer every pair of
// bytes as the text lookup does: stores of both lengths, the empty symbol, high bytes, a symbol
// stored again, longer symbols that share the first two bytes, and after the table is freed.
TEST_F(SymbolTableTest, DirectIndexAnswersEveryShortSymbolAsTheTextLookup) {
    store("a", 1);
    store("ab", 2);
    store("\xff\xfe", 3);
    store("\xfe", 4);
    store("", 5);
    store("abc", 6);  // longer: only the text lookup has it
    store("xy", 7);
    store("xy", 8);  // stored again: the newer index
    store("b\xff", 9);
    auto everyPairAgrees = [this] {
        for (unsigned first = 0; first < 256; ++first) {
            for (unsigned second = 0; second < 256; ++second) {
                const char text[3] = {static_cast<char>(first), static_cast<char>(second), 0};
                const SymbolEntry* entry = xpm::findSymbol(table, text);
                const int32_t expected = entry == nullptr ? -1 : entry->colorIndex;
                const int32_t found = shortIndexOf(static_cast<unsigned char>(first),
                                                   static_cast<unsigned char>(second));
                if (found != expected) {
                    ADD_FAILURE() << "bytes " << first << ", " << second << ": " << found
                                  << " instead of " << expected;
                    return;
                }
            }
        }
    };
    everyPairAgrees();
    EXPECT_EQ(shortIndexOf('x', 'y'), 8);
    EXPECT_EQ(shortIndexOf(0, 'q'), 5) << "nothing behind a NUL counts";
    EXPECT_EQ(shortIndexOf('a', 'b'), 2);
    EXPECT_EQ(shortIndexOf('a', 0), 1);

    xpm::freeSymbolTable(table);
    ASSERT_EQ(xpm::createSymbolTable(table), 1);
    everyPairAgrees();  // nothing is left from the freed table
    EXPECT_EQ(shortIndexOf('a', 0), -1);
}

TEST_F(SymbolTableTest, FreeReturnsEveryNodeAndTheTableCanBeMadeAgain) {
    // Every bucket gets nodes, some of them several.
    for (int i = 0; i < 600; ++i) {
        const char symbol[3] = {static_cast<char>(1 + i % 255), static_cast<char>(1 + i / 255), 0};
        store(symbol, static_cast<uint8_t>(i));
    }
    EXPECT_EQ(heap.liveBlocks(), 601);
    xpm::freeSymbolTable(table);
    EXPECT_EQ(heap.liveBlocks(), 0);

    ASSERT_EQ(xpm::createSymbolTable(table), 1);
    EXPECT_EQ(xpm::findSymbol(table, "\x01\x01"), nullptr);
    store("\x01\x01", 7);
    EXPECT_EQ(indexOf("\x01\x01"), 7);
}

// Tables alive at once, as for a load nested in another's row callback: the first takes the
// module's spare direct index, the second makes its own; neither sees the other's symbols, and
// freeing them in either order gives the spare back clean.
TEST_F(SymbolTableTest, TablesAliveAtOnceKeepTheirOwnDirectIndex) {
    for (const bool innerFirst : {true, false}) {
        SCOPED_TRACE(innerFirst ? "inner freed first" : "outer freed first");
        store("ab", 1);
        xpm::SymbolTable inner;
        // Without memory for an index of its own the table is not made, and holds nothing.
        heap.failAllocation(2);
        EXPECT_EQ(xpm::createSymbolTable(inner), 0);
        EXPECT_EQ(inner.buckets, nullptr);
        EXPECT_EQ(heap.liveBlocks(), 2) << "outer buckets and node";
        ASSERT_EQ(xpm::createSymbolTable(inner), 1);
        EXPECT_NE(inner.shortSymbols, table.shortSymbols);
        EXPECT_EQ(heap.liveBlocks(), 4) << "outer buckets and node, inner buckets and index";
        ASSERT_EQ(xpm::insertSymbol(inner, entryFor("ab", 7)), 1);
        ASSERT_EQ(xpm::insertSymbol(inner, entryFor("c", 3)), 1);
        EXPECT_EQ(shortIndexOf('a', 'b'), 1);
        EXPECT_EQ(shortIndexOf('c', 0), -1);
        EXPECT_EQ(xpm::findShortSymbol(inner.shortSymbols, 'a', 'b'), 7);
        if (innerFirst) {
            xpm::freeSymbolTable(inner);
            xpm::freeSymbolTable(table);
        } else {
            xpm::freeSymbolTable(table);
            xpm::freeSymbolTable(inner);
        }
        EXPECT_EQ(heap.liveBlocks(), 0);
        EXPECT_TRUE(xpm::spareIndexIsFree());
        ASSERT_EQ(xpm::createSymbolTable(table), 1);
        EXPECT_EQ(shortIndexOf('a', 'b'), -1);
        EXPECT_EQ(shortIndexOf('c', 0), -1);
    }
}

}  // namespace
