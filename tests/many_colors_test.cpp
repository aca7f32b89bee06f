// Ordinary XPM pictures of more than 256 colors: one symbol per pixel, each pixel delivered as its
// color at 24 bits, whatever count the values line declares, with the table holding only the
// colors present. The writer's byte form (65535, 16777215 or 4294967295 colors at two characters)
// keeps its own reading and depths; load_test.cpp covers it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "reader/color_symbols.h"
#include "support/module_heap_watch.h"
#include "support/test_support.h"

namespace {

struct Rgb {
    uint8_t red, green, blue;
};

// The bytes of one pixel of color `c` as the kernel stores them at 24 bits: blue, green, red.
std::vector<uint8_t> pixelBytes(Rgb c) { return {c.blue, c.green, c.red}; }

constexpr int32_t manyColorDepth = 24;

std::string hexColor(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.red, c.green, c.blue);
    return text;
}

// Every printable character but the double quote, the blank included: symbols may hold blanks.
const std::string& symbolAlphabet() {
    static const std::string alphabet = [] {
        std::string a;
        for (char c = ' '; c <= '~'; ++c) {
            if (c != '"') a += c;
        }
        return a;
    }();
    return alphabet;
}

// A picture written the way ordinary many-color files are: one color line per color, a symbol of
// `charsPerPixel` characters each, and rows of one symbol per pixel. It knows the color of every
// pixel it wrote.
struct ManyColorPicture {
    std::string text;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb> pixels;  // row after row
};

// The symbol of color k: k scattered over all symbols of that length (so that the lines do not
// come in sorted order) and written in base 94.
std::string symbolOf(uint32_t k, int32_t charsPerPixel) {
    const std::string& alphabet = symbolAlphabet();
    uint64_t all = 1;
    for (int32_t i = 0; i < charsPerPixel; ++i) all *= alphabet.size();
    uint64_t value = (uint64_t{k} * 7919u) % all;  // 7919 is prime to 94
    std::string symbol;
    for (int32_t i = 0; i < charsPerPixel; ++i) {
        symbol += alphabet[value % alphabet.size()];
        value /= alphabet.size();
    }
    return symbol;
}

// A symbol of `charsPerPixel` characters that none of the first `colors` colors has.
std::string undefinedSymbol(uint32_t colors, int32_t charsPerPixel) {
    for (uint32_t k = colors;; ++k) {
        const std::string candidate = symbolOf(k, charsPerPixel);
        bool used = false;
        for (uint32_t j = 0; j < colors && !used; ++j)
            used = symbolOf(j, charsPerPixel) == candidate;
        if (!used) return candidate;
    }
}

Rgb colorOf(uint32_t k) {
    const uint32_t h = k * 2654435761u;
    return {static_cast<uint8_t>(h >> 24), static_cast<uint8_t>(h >> 16),
            static_cast<uint8_t>(h >> 8)};
}

// The color lines vary their pairs: a plain "c", an "s" pair before it, an "m" pair that the "c"
// pair overrides, and a lone "g" pair.
std::string colorLine(uint32_t k, int32_t charsPerPixel) {
    const std::string color = hexColor(colorOf(k));
    std::string pairs;
    switch (k % 4) {
        case 0: pairs = "c " + color; break;
        case 1: pairs = "s name" + std::to_string(k) + " c " + color; break;
        case 2: pairs = "m #000000 c " + color; break;
        default: pairs = "g " + color; break;
    }
    return "\"" + symbolOf(k, charsPerPixel) + " " + pairs + "\",\n";
}

ManyColorPicture makePicture(uint32_t colors, int32_t charsPerPixel, int32_t width,
                             int32_t height) {
    ManyColorPicture p;
    p.width = width;
    p.height = height;
    p.text = "/* XPM */\nstatic char *many[] = {\n\"" + std::to_string(width) + " " +
             std::to_string(height) + " " + std::to_string(colors) + " " +
             std::to_string(charsPerPixel) + "\",\n";
    for (uint32_t k = 0; k < colors; ++k) p.text += colorLine(k, charsPerPixel);
    p.text += "/* pixels */\n";
    uint32_t random = 12345;
    for (int32_t y = 0; y < height; ++y) {
        p.text += "\"";
        for (int32_t x = 0; x < width; ++x) {
            random = random * 1103515245u + 12345u;
            // Every color appears when there are enough pixels; the rest at random.
            const uint32_t pixelIndex = static_cast<uint32_t>(y * width + x);
            const uint32_t k = pixelIndex < colors ? pixelIndex : (random >> 8) % colors;
            p.text += symbolOf(k, charsPerPixel);
            p.pixels.push_back(colorOf(k));
        }
        p.text += y + 1 < height ? "\",\n" : "\"\n};\n";
    }
    return p;
}

class ManyColorsTest : public xpmtest::KernelTest {
protected:
    void TearDown() override {
        EXPECT_EQ(heap.liveBlocks(), 0) << "the color table was not freed";
        EXPECT_EQ(heap.releasesOutOfOrder(), 0) << "the table was freed out of order";
        KernelTest::TearDown();
    }

    // What fltInfo reports for `text`, as a host asks before it makes the bitmap.
    ImageInfo info(const std::string& text) {
        const std::string path = dir.write("info.xpm", text);
        ImageInfo out{};
        EXPECT_EQ(xpmtest::probeFile(path, out), FLT_OK);
        return out;
    }

    // Loads `text` into a fresh 24-bit bitmap of `width` pixels through the kernel's own row
    // callback; the bitmap's palette field starts nonzero so that clearing it shows.
    StatusCode load(const std::string& text, int32_t width) {
        const std::string path = dir.write("many.xpm", text);
        bitmap.reset(krnCreateBitmap(width, 0, manyColorDepth));
        bitmap->desc.palette = 0xDEAD;
        LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
        const StatusCode status = fltLoad(&request);
        expectKernelClean();
        EXPECT_EQ(heap.liveBlocks(), 0);
        return status;
    }

    // Loads the picture at the depth fltInfo reports, which must be 24 bits, and checks every
    // pixel.
    void expectLoadsExactly(const ManyColorPicture& p) {
        const ImageInfo reported = info(p.text);
        ASSERT_EQ(reported.bitsPerPixel, manyColorDepth);
        ASSERT_EQ(reported.width, p.width);
        krnTestReset();
        heap.reset();
        ASSERT_EQ(load(p.text, reported.width), FLT_OK);
        ASSERT_EQ(bitmap->desc.height, p.height);
        EXPECT_EQ(bitmap->desc.palette, 0u);
        EXPECT_EQ(krnTestStats().call(KrnService::krnSetBitmapPalette), 0u);
        // The row buffer only: no entry array, no palette block.
        EXPECT_EQ(krnTestStats().call(KrnService::krnAlloc), 1u);
        const size_t bytesPerPixel = manyColorDepth / 8;
        int wrong = 0;
        for (int32_t y = 0; y < p.height; ++y) {
            const uint8_t* row = krnBitmapRow(bitmap.get(), y);
            for (int32_t x = 0; x < p.width; ++x) {
                const std::vector<uint8_t> expected =
                    pixelBytes(p.pixels[static_cast<size_t>(y * p.width + x)]);
                const std::vector<uint8_t> got(row + x * bytesPerPixel,
                                               row + (x + 1) * bytesPerPixel);
                if (got != expected && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    KernelBitmapPtr bitmap;
    xpmtest::ModuleHeapWatch heap;
};

TEST_F(ManyColorsTest, ThreeHundredColorsAtTwoCharactersLoadAsTwentyFourBits) {
    const ManyColorPicture p = makePicture(300, 2, 40, 30);
    expectLoadsExactly(p);
    // The table grew with the lines: a first block and one larger one, then its index.
    EXPECT_EQ(heap.allocations(), 3);
}

TEST_F(ManyColorsTest, SeventyThousandColorsAtThreeCharactersLoadAsTwentyFourBits) {
    expectLoadsExactly(makePicture(70000, 3, 280, 260));
}

// Only the writer's values lines are the byte form: 65535 colors at three characters per pixel
// is an ordinary picture of 24 bits, and so are 257 colors at one character (all of them the same
// symbol here, so the last line's color wins).
TEST_F(ManyColorsTest, ValuesLinesNearTheByteFormAreOrdinaryPictures) {
    expectLoadsExactly(makePicture(65535, 3, 16, 4));

    krnTestReset();
    heap.reset();
    std::string text = "\"2 1 257 1\",\n";
    for (int k = 0; k < 256; ++k) text += "\"a c #000000\",\n";
    text += "\"a c #FF8001\",\n\"aa\"";
    ASSERT_EQ(load(text, 2), FLT_OK);
    const uint8_t* row = krnBitmapRow(bitmap.get(), 0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{1, 128, 255, 1, 128, 255}));
}

TEST_F(ManyColorsTest, ColorLineRulesAreThoseOfThePaletteMode) {
    // 257 lines at 2 characters; the first ones hold the interesting pairs, the others filler.
    const struct {
        const char* label;
        std::string line;  // behind the symbol "xy"
        Rgb color;
    } cases[] = {
        {"None as written", "c None", {178, 192, 220}},
        {"None in capitals", "c NONE", {178, 192, 220}},
        {"low bits of every component kept", "c #070F17", {7, 15, 23}},
        {"a name", "c red", {255, 0, 0}},
        {"a value the parser rejects is gray", "c #12", {128, 128, 128}},
        {"the c pair wins over m", "s x m white c #0000FF", {0, 0, 255}},
        {"the last of several non-c pairs", "m white g #00FF00", {0, 255, 0}},
        {"thousands of repeated pairs",
         [] {
             std::string pairs;
             for (int i = 0; i < 5000; ++i) pairs += "m #010203 ";
             return pairs + "m #0A0B0C";
         }(),
         {10, 11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        krnTestReset();
        heap.reset();
        std::string text = "\"1 1 257 2\",\n\"xy " + c.line + "\",\n";
        for (uint32_t k = 1; k < 257; ++k) text += "\"" + symbolOf(k, 2) + " c #000000\",\n";
        text += "\"xy\"";
        ASSERT_EQ(load(text, 1), FLT_OK);
        const uint8_t* row = krnBitmapRow(bitmap.get(), 0);
        EXPECT_EQ(std::vector<uint8_t>(row, row + 3), pixelBytes(c.color));
        // However many pairs a line holds, it stores one entry: the table needs two blocks for
        // 257 lines and its index (and one more for the name's working copy).
        EXPECT_LE(heap.allocations(), 4);
    }
}

TEST_F(ManyColorsTest, ADuplicateSymbolTakesItsLastLine) {
    std::string text = "\"3 1 300 2\",\n\"ab c #FF0000\",\n";
    for (uint32_t k = 1; k < 299; ++k) text += "\"" + symbolOf(k + 500, 2) + " c #000000\",\n";
    text += "\"ab c #00FF00\",\n\"ab" + symbolOf(501, 2) + "ab\"";
    ASSERT_EQ(load(text, 3), FLT_OK);
    const uint8_t* row = krnBitmapRow(bitmap.get(), 0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9),
              (std::vector<uint8_t>{0, 255, 0, 0, 0, 0, 0, 255, 0}));
}

// A NUL byte ends a symbol, in a color line and in a pixel alike: what follows it up to the
// symbol's length is read and does not count.
TEST_F(ManyColorsTest, ANulEndsASymbol) {
    const std::string nul(1, '\0');
    std::string text = "\"3 1 300 3\",\n\"a" + nul + "b c #FF0000\",\n";
    for (uint32_t k = 1; k < 300; ++k) text += "\"" + symbolOf(k + 500, 3) + " c #000000\",\n";
    text += "\"a" + nul + "z" + symbolOf(501, 3) + "a" + nul + nul + "\"";
    ASSERT_EQ(load(text, 3), FLT_OK);
    const uint8_t* row = krnBitmapRow(bitmap.get(), 0);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9),
              (std::vector<uint8_t>{0, 0, 255, 0, 0, 0, 0, 0, 255}));
}

// A declared count beyond the lines that the file holds fails with -7 at the first missing line
// (the rows behind the color lines are read as color lines first), with everything released and
// no row delivered; the table grows with the lines actually read, whatever the count says.
TEST_F(ManyColorsTest, ACountBeyondTheLinesPresentFailsWithEverythingReleased) {
    const auto lines = [](uint32_t n, int32_t charsPerPixel) {
        std::string text;
        for (uint32_t k = 0; k < n; ++k) text += colorLine(k, charsPerPixel);
        return text;
    };
    const struct {
        const char* label;
        std::string text;
        int32_t width;
    } cases[] = {
        {"300 declared, 299 present, then the row",
         "\"2 1 300 2\",\n" + lines(299, 2) + "\"" + symbolOf(0, 2) + symbolOf(1, 2) + "\"", 2},
        {"300 declared, the data ends behind the lines", "\"2 1 300 2\",\n" + lines(300, 2), 2},
        {"4294967295 declared at 3 characters, 5 present",
         "\"2 1 4294967295 3\",\n" + lines(5, 3) + "\"" + symbolOf(0, 3) + symbolOf(1, 3) + "\"",
         2},
        {"2147483647 declared at 2 characters, 5 present",
         "\"2 1 2147483647 2\",\n" + lines(5, 2) + "\"" + symbolOf(0, 2) + symbolOf(1, 2) + "\"",
         2},
        {"2147483646 declared, 5 present", "\"2 1 2147483646 1\",\n" + lines(5, 1) + "\"ab\"", 2},
        // The former reading took only 256 color lines of any count above 256.
        {"256 lines under a count of 300",
         "\"1 1 300 2\",\n" + lines(256, 2) + "\"" + symbolOf(1, 2) + symbolOf(2, 2) + "\"", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        krnTestReset();
        heap.reset();
        EXPECT_EQ(load(c.text, c.width), FLT_ERR_DATA);
        EXPECT_EQ(bitmap->desc.height, 0);
        EXPECT_EQ(krnTestStats().call(KrnService::krnClose), 1u);
        // Lines are few here: at most two blocks of table and its index, never one sized by the
        // count.
        EXPECT_LE(heap.allocations(), 3);
    }
}

TEST_F(ManyColorsTest, FailuresEndCleanly) {
    std::string lines;
    for (uint32_t k = 0; k < 300; ++k) lines += colorLine(k, 2);
    const std::string head = "\"2 2 300 2\",\n";
    const std::string good = head + lines + "\"" + symbolOf(3, 2) + symbolOf(4, 2) + "\",";
    const struct {
        const char* label;
        std::string text;
        int kernelFailure;  // the n-th krnAlloc fails, 0 for none
        int heapFailure;    // the n-th heap allocation fails, 0 for none
        StatusCode status;
        int32_t rowsDelivered;
    } cases[] = {
        {"symbols of 8 characters", "\"2 2 300 8\",\n" + lines, 0, 0, FLT_ERR_UNSUPPORTED, 0},
        {"an undefined symbol in the second row",
         good + "\"" + symbolOf(3, 2) + undefinedSymbol(300, 2) + "\"", 0, 0, FLT_ERR_DATA, 1},
        {"a symbol whose line has only an s pair",
         head + "\"" + undefinedSymbol(300, 2) + " s only\",\n" +
             lines.substr(lines.find('\n') + 1) + "\"" + undefinedSymbol(300, 2) + symbolOf(1, 2) +
             "\"",
         0, 0, FLT_ERR_DATA, 0},
        {"no row buffer", good + "\"" + symbolOf(3, 2) + symbolOf(4, 2) + "\"", 1, 0,
         FLT_ERR_MEMORY, 0},
        {"no first table block", good + "\"" + symbolOf(3, 2) + symbolOf(4, 2) + "\"", 0, 1,
         FLT_ERR_MEMORY, 0},
        {"no larger table block", good + "\"" + symbolOf(3, 2) + symbolOf(4, 2) + "\"", 0, 2,
         FLT_ERR_MEMORY, 0},
        // The index only speeds lookups up: without it the sorted entries find every symbol.
        {"no index", good + "\"" + symbolOf(3, 2) + symbolOf(4, 2) + "\"", 0, 3, FLT_OK, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        krnTestReset();
        heap.reset();
        if (c.kernelFailure != 0) krnTestFailAllocation(static_cast<uint64_t>(c.kernelFailure));
        if (c.heapFailure != 0) heap.failAllocation(c.heapFailure);
        EXPECT_EQ(load(c.text, 2), c.status);
        EXPECT_EQ(bitmap->desc.height, c.rowsDelivered);
        EXPECT_EQ(krnTestStats().call(KrnService::krnClose), 1u);
    }
}

// ---- The table itself ---------------------------------------------------------------------------

TEST(ColorSymbolTable, StoresReplacesWithinALineAndKeepsTheNewestLine) {
    xpmtest::ModuleHeapWatch heap;
    {
        xpm::ColorSymbolTable table(10);
        EXPECT_EQ(table.find("ab"), nullptr);  // empty, before and after sealing
        ASSERT_TRUE(table.store(0, "ab", 1));
        ASSERT_TRUE(table.store(0, "ab", 2));  // the same line again: replaced in place
        ASSERT_TRUE(table.store(1, "b", 3));
        ASSERT_TRUE(table.store(2, "ab", 4));        // a later line of the same symbol
        ASSERT_TRUE(table.store(3, "abcdefgh", 5));  // kept as its first 7 characters
        ASSERT_TRUE(table.store(4, " ", 6));
        EXPECT_EQ(table.size(), 5u);
        table.seal();
        EXPECT_EQ(table.size(), 4u);
        const auto pixel = [&](const char* symbol) {
            const xpm::ColorSymbol* entry = table.find(symbol);
            return entry == nullptr ? -1 : static_cast<int64_t>(entry->pixel);
        };
        EXPECT_EQ(pixel("ab"), 4);
        EXPECT_EQ(pixel("b"), 3);
        EXPECT_EQ(pixel("abcdefg"), 5);
        EXPECT_EQ(pixel(" "), 6);
        EXPECT_EQ(pixel("a"), -1);
        EXPECT_EQ(pixel("AB"), -1);
        EXPECT_EQ(pixel(""), -1);
        EXPECT_EQ(pixel("\xff"), -1);
    }
    EXPECT_EQ(heap.liveBlocks(), 0);
}

TEST(ColorSymbolTable, GrowsWithTheLinesAndNeverBeyondTheDeclaredCount) {
    xpmtest::ModuleHeapWatch heap;
    {
        xpm::ColorSymbolTable table(300);
        for (uint32_t k = 0; k < 300; ++k) ASSERT_TRUE(table.store(k, symbolOf(k, 2).c_str(), k));
        EXPECT_EQ(heap.allocations(), 2);  // 256, then the 300 declared
        // A failed growth leaves the table as it was.
        xpm::ColorSymbolTable small(1000);
        heap.reset();
        for (uint32_t k = 0; k < 256; ++k) ASSERT_TRUE(small.store(k, symbolOf(k, 2).c_str(), k));
        heap.failAllocation(1);
        EXPECT_FALSE(small.store(256, "zz", 1));
        EXPECT_EQ(small.size(), 256u);
        small.seal();
        EXPECT_EQ(small.find(symbolOf(255, 2).c_str())->pixel, 255u);
    }
    EXPECT_EQ(heap.liveBlocks(), 0);
}

// A picture of many colors costs its table at most 40 bytes per color line at any moment, growth
// and index included: 3 million lines in 120 MB.
TEST(ColorSymbolTable, HoldsAtMostFortyBytesPerLine) {
    xpmtest::ModuleHeapWatch heap;
    {
        constexpr uint32_t lines = 150000;
        xpm::ColorSymbolTable table(lines);
        for (uint32_t k = 0; k < lines; ++k) ASSERT_TRUE(table.store(k, symbolOf(k, 3).c_str(), k));
        table.seal();
        ASSERT_GT(table.slotCount(), 0u);
        EXPECT_EQ(table.find(symbolOf(lines - 1, 3).c_str())->pixel, lines - 1);
        EXPECT_LE(heap.peakBytes(), std::size_t{40} * lines);
    }
    EXPECT_EQ(heap.liveBlocks(), 0);
}

// Lookups in the index compare about one symbol each; however the symbols are chosen, none
// compares more than the index's probes and a binary search of the entries. The crafted symbols
// all have their home slot among a few, as a file made to defeat the hash would.
TEST(ColorSymbolTable, ALookupComparesAFewSymbolsAndCraftedOnesAtMostLogarithmicallyMany) {
    xpmtest::ModuleHeapWatch heap;
    const auto fill = [](xpm::ColorSymbolTable& table, const std::vector<std::string>& symbols) {
        for (uint32_t k = 0; k < symbols.size(); ++k)
            ASSERT_TRUE(table.store(k, symbols[k].c_str(), k));
        table.seal();
    };
    // Lookups of every symbol and of `absent`: each compares at most `bound` symbols, all of them
    // `mean` on average at most; every symbol gives its own line's pixel.
    const auto expectLookups = [](const xpm::ColorSymbolTable& table,
                                  const std::vector<std::string>& symbols,
                                  const std::string& absent, uint64_t bound, double mean) {
        const uint64_t start = table.comparisons();
        uint64_t before = start;
        for (uint32_t k = 0; k < symbols.size(); ++k) {
            const xpm::ColorSymbol* entry = table.find(symbols[k].c_str());
            ASSERT_NE(entry, nullptr) << symbols[k];
            EXPECT_EQ(entry->pixel, k);
            ASSERT_LE(table.comparisons() - before, bound) << symbols[k];
            before = table.comparisons();
        }
        EXPECT_EQ(table.find(absent.c_str()), nullptr);
        EXPECT_LE(table.comparisons() - before, bound);
        EXPECT_LE(static_cast<double>(table.comparisons() - start) /
                      static_cast<double>(symbols.size() + 1),
                  mean);
    };
    constexpr uint64_t probes = xpm::ColorSymbolTable::maxProbes;

    std::vector<std::string> natural;
    for (uint32_t k = 0; k < 70000; ++k) natural.push_back(symbolOf(k, 3));
    {
        xpm::ColorSymbolTable table(70000);
        fill(table, natural);
        ASSERT_GT(table.slotCount(), 0u);
        expectLookups(table, natural, "\"\"\"", probes + 17, 2.0);  // 2^16 < 70000 < 2^17
    }

    // 5000 symbols whose home slots lie among the first 128 of the 16384 that 5000 entries get.
    constexpr uint32_t craftedCount = 5000;
    std::vector<std::string> crafted;
    std::string craftedAbsent;
    {
        xpm::ColorSymbolTable sizing(craftedCount);
        fill(sizing, std::vector<std::string>(natural.begin(), natural.begin() + craftedCount));
        ASSERT_EQ(sizing.slotCount(), 16384u);
        for (uint32_t k = 0; k < 94 * 94 * 94 && craftedAbsent.empty(); ++k) {
            const std::string symbol = symbolOf(k, 3);
            if (sizing.homeSlot(symbol.c_str()) >= 128) continue;
            if (crafted.size() < craftedCount) {
                crafted.push_back(symbol);
            } else {
                craftedAbsent = symbol;
            }
        }
        ASSERT_FALSE(craftedAbsent.empty());
    }
    {
        xpm::ColorSymbolTable table(craftedCount);
        fill(table, crafted);
        expectLookups(table, crafted, craftedAbsent, probes + 13, probes + 13);  // 2^12 < 5000
    }
    // A later line of a symbol wins in the index and among the entries left out of it alike.
    {
        xpm::ColorSymbolTable table(craftedCount + 2);
        for (uint32_t k = 0; k < craftedCount; ++k)
            ASSERT_TRUE(table.store(k, crafted[k].c_str(), k));
        ASSERT_TRUE(table.store(craftedCount, crafted.front().c_str(), 777));     // in the index
        ASSERT_TRUE(table.store(craftedCount + 1, crafted.back().c_str(), 888));  // left out
        table.seal();
        EXPECT_EQ(table.size(), craftedCount);
        EXPECT_EQ(table.find(crafted.front().c_str())->pixel, 777u);
        EXPECT_EQ(table.find(crafted.back().c_str())->pixel, 888u);
    }
    // Without memory for the index every lookup is a binary search of the entries.
    {
        xpm::ColorSymbolTable table(craftedCount);
        for (uint32_t k = 0; k < craftedCount; ++k)
            ASSERT_TRUE(table.store(k, crafted[k].c_str(), k));
        heap.failAllocation(1);
        table.seal();
        EXPECT_EQ(table.slotCount(), 0u);
        expectLookups(table, crafted, craftedAbsent, 13, 13);
    }
    EXPECT_EQ(heap.liveBlocks(), 0);
}

}  // namespace
