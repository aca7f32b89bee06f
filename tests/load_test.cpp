// Tests of fltLoad with the stand-in kernel: pictures in the palette form and the byte form
// delivered row by row, the rules of color lines, every failure status, the row callback's own
// results, and that every ending releases the blocks, then the symbol table, then the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "reader/symbol_table.h"
#include "support/color_line_rules.h"
#include "support/module_heap_watch.h"
#include "support/test_support.h"

namespace {

// ---- Building XPM text --------------------------------------------------------------------------

// An XPM text and the offsets a test needs to know what a prefix of it holds.
struct XpmText {
    std::string text;
    size_t valuesQuote = 0;       // offset of the closing quote of the values line
    std::vector<size_t> rowEnds;  // offset just behind the pixel characters of each row
};

// Comments, the declaration, the values line, the color lines and the rows; every row's pixel
// characters are the whole string given for it.
XpmText makeXpm(const std::string& values, const std::vector<std::string>& colors,
                const std::vector<std::string>& rows) {
    XpmText x;
    x.text = "/* XPM */\nstatic char *picture[] = {\n/* width height colors chars */\n\"";
    x.text += values;
    x.valuesQuote = x.text.size();
    x.text += "\",\n";
    for (const std::string& color : colors) x.text += "\"" + color + "\",\n";
    x.text += "/* pixels */\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        x.text += "\"" + rows[r];
        x.rowEnds.push_back(x.text.size());
        x.text += r + 1 < rows.size() ? "\",\n" : "\"\n};\n";
    }
    return x;
}

// The two-character symbol that stands for byte value k in the byte form.
std::string byteSymbol(int k) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOP";
    return {alphabet[k / 16], alphabet[k % 16]};
}

// The 256 color lines of the direct-color form.
std::vector<std::string> byteColorLines() {
    std::vector<std::string> lines;
    for (int k = 0; k < 256; ++k)
        lines.push_back(byteSymbol(k) + " c #" + std::to_string(k % 10) + "00");
    return lines;
}

// ---- Observing the load -------------------------------------------------------------------------

struct DeliveredRow {
    uint32_t context;
    HostBitmap* bitmap;
    std::vector<uint8_t> bytes;
    int32_t flags;
    int32_t index;
    int32_t count;
    uint32_t userData;
};

// What the recording row callback saw, and what it is told to do.
struct Recorder {
    std::vector<DeliveredRow> rows;
    size_t rowBytes = 0;
    int32_t stopAtRow = -1;  // return stopWith for this row
    StatusCode stopWith = FLT_OK;
    int32_t throwAtRow = -1;                          // throw for this row
    std::function<void(int32_t rowIndex)> duringRow;  // runs inside the callback, if set
};
Recorder recorder;

StatusCode recordingCallback(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                             int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    recorder.rows.push_back(DeliveredRow{context, bitmap,
                                         std::vector<uint8_t>(row, row + recorder.rowBytes), flags,
                                         rowIndex, rowCount, userData});
    if (recorder.duringRow) recorder.duringRow(rowIndex);
    if (rowIndex == recorder.throwAtRow) throw std::runtime_error("row callback fails");
    // The kernel's own callback stores the row, so the bitmap shows the picture too.
    const StatusCode stored =
        krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
    if (rowIndex == recorder.stopAtRow) return recorder.stopWith;
    return stored;
}

constexpr uint32_t kContext = 0xC0FFEE;
constexpr uint32_t kUserData = 0x5EED;

class LoadTest : public xpmtest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        recorder = Recorder{};
    }
    void TearDown() override {
        EXPECT_EQ(heap.liveBlocks(), 0) << "the symbol table was not freed";
        EXPECT_EQ(heap.releasesOutOfOrder(), 0)
            << "a heap block was freed before the kernel blocks taken after it, or after the close";
        KernelTest::TearDown();
    }

    // Writes `text` and loads it into a fresh bitmap of `width` pixels at `bitsPerPixel`, through
    // the recording callback.
    StatusCode load(const std::string& text, int32_t width = 1, int32_t bitsPerPixel = 8) {
        const std::string path = dir.write("picture.xpm", text);
        bitmap.reset(krnCreateBitmap(width, 0, bitsPerPixel));
        if (!bitmap) {
            ADD_FAILURE() << "no bitmap";
            return 0;
        }
        recorder.rows.clear();
        recorder.rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel / 8);
        LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
        request.rowCallback = recordingCallback;
        request.callbackContext = kContext;
        request.userData = kUserData;
        const StatusCode status = fltLoad(&request);
        expectKernelClean();
        EXPECT_EQ(heap.liveBlocks(), 0);
        return status;
    }

    static std::vector<std::vector<uint8_t>> deliveredBytes() {
        std::vector<std::vector<uint8_t>> bytes;
        for (const DeliveredRow& row : recorder.rows) bytes.push_back(row.bytes);
        return bytes;
    }

    // Red, green and blue of palette slot `i` of the bitmap.
    std::vector<int> paletteColor(int i) const {
        const PaletteEntry& e = bitmap->paletteEntries[i];
        return {e.red, e.green, e.blue};
    }

    static uint64_t calls(KrnService service) { return krnTestStats().call(service); }

    KernelBitmapPtr bitmap;
    xpmtest::ModuleHeapWatch heap;
};

using Bytes = std::vector<std::vector<uint8_t>>;

// ---- Pictures that load ------------------------------------------------------------------------

TEST_F(LoadTest, PalettePictureArrivesRowByRowWithItsPalette) {
    const XpmText x = makeXpm("4 3 3 1", {"  c None", ". c #FF0000", "# s dark m black c #000080"},
                              {" .# ", "#.. ", "##  "});
    ASSERT_EQ(load(x.text, 4), FLT_OK);

    ASSERT_EQ(recorder.rows.size(), 3u);
    const int32_t flags[] = {7, 3, 11};
    for (int32_t r = 0; r < 3; ++r) {
        const DeliveredRow& row = recorder.rows[r];
        EXPECT_EQ(row.index, r);
        EXPECT_EQ(row.flags, flags[r]);
        EXPECT_EQ(row.count, 1);
        EXPECT_EQ(row.context, kContext);
        EXPECT_EQ(row.userData, kUserData);
        EXPECT_EQ(row.bitmap, &bitmap->desc);
    }
    EXPECT_EQ(deliveredBytes(), (Bytes{{0, 1, 2, 0}, {2, 1, 1, 0}, {2, 2, 0, 0}}));
    EXPECT_EQ(*krnBitmapRow(bitmap.get(), 1), 2);

    EXPECT_EQ(calls(KrnService::krnSetBitmapPalette), 1u);
    EXPECT_EQ(bitmap->desc.colorCount, 3);
    EXPECT_EQ(paletteColor(0), (std::vector<int>{178, 192, 220}));
    EXPECT_EQ(paletteColor(1), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(paletteColor(2), (std::vector<int>{0, 0, 128}));
    EXPECT_EQ(bitmap->paletteEntries[2].reserved, 0);

    // One file handle opened and closed, every block handed back.
    EXPECT_EQ(calls(KrnService::krnOpen), 1u);
    EXPECT_EQ(calls(KrnService::krnClose), 1u);
    EXPECT_EQ(calls(KrnService::krnAlloc), 3u);
    EXPECT_EQ(calls(KrnService::krnFree), 3u);
    for (int32_t count : krnTestStats().readCounts) EXPECT_EQ(count, 1);
}

TEST_F(LoadTest, SingleRowCarriesFirstAndLastFlags) {
    ASSERT_EQ(load(makeXpm("2 1 1 1", {"a c red"}, {"aa"}).text, 2), FLT_OK);
    ASSERT_EQ(recorder.rows.size(), 1u);
    EXPECT_EQ(recorder.rows[0].flags, 15);
    EXPECT_EQ(recorder.rows[0].index, 0);
}

TEST_F(LoadTest, TwoCharacterSymbolsMayHoldBlanks) {
    const XpmText x =
        makeXpm("4 2 4 2", {"   c #000000", " a c #010101", "a  c #020202", "aa c #030303"},
                {"   aa aa", "aaa  a  "});
    ASSERT_EQ(load(x.text, 4), FLT_OK);
    EXPECT_EQ(deliveredBytes(), (Bytes{{0, 1, 2, 3}, {3, 2, 1, 0}}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(paletteColor(i), (std::vector<int>{i, i, i}));
}

// Symbols are compared as texts, so a NUL byte ends one: "a" followed by NUL is the symbol "a",
// and a NUL first byte makes the empty symbol whatever follows it. Pixels of one and two
// characters are found by their bytes; they must meet the same symbols as longer ones.
TEST_F(LoadTest, ANulByteEndsASymbolAtEveryLength) {
    const std::string nul(1, '\0');
    const struct {
        const char* label;
        const char* values;
        std::vector<std::string> colors;
        std::string row;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"one character", "3 1 2 1", {nul + " c red", "a c blue"}, "a" + nul + "a", {1, 0, 1}},
        {"two characters",
         "3 1 3 2",
         {"a" + nul + " c red", nul + "x c blue", "ab c green"},
         "ab" + nul + "ya" + nul,
         {2, 1, 0}},
        {"three characters",
         "2 1 2 3",
         {"ab" + nul + " c red", nul + "xy c blue"},
         "ab" + nul + nul + "zz",
         {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int32_t width = static_cast<int32_t>(c.bytes.size());
        ASSERT_EQ(load(makeXpm(c.values, c.colors, {c.row}).text, width), FLT_OK);
        EXPECT_EQ(deliveredBytes(), (Bytes{c.bytes}));
    }
}

// Pixels of one and two characters are found without comparing symbols: the comparisons of a
// load come from its color lines alone, however many rows follow.
TEST_F(LoadTest, ShortSymbolPixelsNeedNoComparisons) {
    for (const int32_t charsPerPixel : {1, 2}) {
        SCOPED_TRACE(charsPerPixel);
        const std::vector<std::string> symbols =
            charsPerPixel == 1 ? std::vector<std::string>{"a", "b", "c", "d"}
                               : std::vector<std::string>{"aa", "ab", "ba", "bb"};
        std::vector<std::string> colors;
        for (const std::string& symbol : symbols) colors.push_back(symbol + " c red");
        uint64_t comparisons[2] = {};
        for (const int32_t height : {4, 40}) {
            std::vector<std::string> rows(static_cast<size_t>(height));
            for (int32_t r = 0; r < height; ++r) {
                for (int32_t p = 0; p < 64; ++p)
                    rows[r] += symbols[static_cast<size_t>(p * 7 + r) % 4];
            }
            const std::string values =
                "64 " + std::to_string(height) + " 4 " + std::to_string(charsPerPixel);
            const uint64_t before = xpm::symbolComparisons();
            ASSERT_EQ(load(makeXpm(values, colors, rows).text, 64), FLT_OK);
            comparisons[height == 40] = xpm::symbolComparisons() - before;
        }
        EXPECT_EQ(comparisons[0], comparisons[1]);
    }
}

TEST_F(LoadTest, LongestPaletteSymbolsAndLargestWidthLoad) {
    ASSERT_EQ(
        load(makeXpm("2 1 2 7", {"abcdefg c red", "abcdef  c blue"}, {"abcdef abcdefg"}).text, 2),
        FLT_OK);
    EXPECT_EQ(deliveredBytes(), (Bytes{{1, 0}}));

    ASSERT_EQ(load(makeXpm("32767 1 1 1", {"a c red"}, {std::string(32767, 'a')}).text, 32767),
              FLT_OK);
    ASSERT_EQ(recorder.rows.size(), 1u);
    EXPECT_EQ(recorder.rows[0].bytes, std::vector<uint8_t>(32767, 0));
}

TEST_F(LoadTest, RowEndingsAndValuesLineExtras) {
    const struct {
        const char* label;
        std::string text;
        Bytes rows;
    } cases[] = {
        {"hot spot and extension marker behind the four numbers",
         makeXpm("2 1 2 1 0 0 XPMEXT", {"a c red", "b c blue"}, {"ba"}).text,
         {{1, 0}}},
        {"characters between the last pixel and the closing quote",
         makeXpm("2 2 2 1", {"a c red", "b c blue"}, {"baXYZ", "ab"}).text,
         {{1, 0}, {0, 1}}},
        {"no comma between two rows",
         "/* XPM */\n\"2 3 2 1\",\"a c red\",\"b c blue\",\n\"ab\"\n\"ba\" \"aa\"\n};\n",
         {{0, 1}, {1, 0}, {0, 0}}},
        {"junk between a row's closing quote and the next row",
         "\"2 2 2 1\",\"a c red\",\"b c blue\",\"ab\" junk ,, \"ba\"",
         {{0, 1}, {1, 0}}},
        {"data ends right behind the last row's quote",
         "/* XPM */\n\"2 2 2 1\",\"a c red\",\"b c blue\",\"ab\",\"ba\"",
         {{0, 1}, {1, 0}}},
        {"data ends right behind the last pixel",
         "\"2 1 2 1\",\"a c red\",\"b c blue\",\"ab",
         {{0, 1}}},
        {"comments between and around the strings, a comma in one",
         "/* XPM */ /* \"quoted\" */\n\"1 2 1 1\" /* , */ , /* \" */ \"a c red\" /* , */ ,\n"
         "\"a\" /* ,, */ , \"a\"};",
         {{0}, {0}}},
        {"values line of exactly 80 characters",
         makeXpm("1 1 1 1" + std::string(73, ' '), {"a c red"}, {"a"}).text,
         {{0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(load(c.text, static_cast<int32_t>(c.rows[0].size())), FLT_OK);
        EXPECT_EQ(deliveredBytes(), c.rows);
    }
}

TEST_F(LoadTest, ByteFormPixelsAreOneSymbolPerByte) {
    const struct {
        const char* values;
        int32_t bytesPerPixel;
    } cases[] = {
        {"2 3 65535 2", 2},
        {"2 3 16777215 2", 3},
        {"2 3 4294967295 2", 4},
        {"     2     3   16777215            2", 3},  // as the writer spaces it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        // Byte j of pixel p of row r is the symbol of position 1 + (r * 2 + p) * bpp + j.
        std::vector<std::string> rows;
        Bytes expected;
        for (int r = 0; r < 3; ++r) {
            std::string row;
            std::vector<uint8_t> bytes;
            for (int b = 0; b < 2 * c.bytesPerPixel; ++b) {
                const int value = (1 + r * 2 * c.bytesPerPixel + b) % 256;
                row += byteSymbol(value);
                bytes.push_back(static_cast<uint8_t>(value));
            }
            rows.push_back(row);
            expected.push_back(bytes);
        }
        krnTestReset();
        const std::string text = makeXpm(c.values, byteColorLines(), rows).text;
        const std::string path = dir.write("direct.xpm", text);
        bitmap.reset(krnCreateBitmap(2, 0, c.bytesPerPixel * 8));
        bitmap->desc.palette = 0xDEAD;
        recorder.rows.clear();
        recorder.rowBytes = static_cast<size_t>(2 * c.bytesPerPixel);
        LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
        request.rowCallback = recordingCallback;

        EXPECT_EQ(fltLoad(&request), FLT_OK);
        EXPECT_EQ(deliveredBytes(), expected);
        EXPECT_EQ(bitmap->desc.palette, 0u);
        EXPECT_EQ(calls(KrnService::krnSetBitmapPalette), 0u);
        EXPECT_EQ(calls(KrnService::krnAlloc), 2u);  // row buffer and entry array, no palette
        expectKernelClean();
    }
}

TEST_F(LoadTest, ByteFormFirstPixelGivesBytesOneTwoThree) {
    const std::string row = byteSymbol(1) + byteSymbol(2) + byteSymbol(3);
    ASSERT_EQ(load(makeXpm("1 1 16777215 2", byteColorLines(), {row}).text, 1, 24), FLT_OK);
    EXPECT_EQ(deliveredBytes(), (Bytes{{1, 2, 3}}));
    EXPECT_EQ(
        std::vector<uint8_t>(krnBitmapRow(bitmap.get(), 0), krnBitmapRow(bitmap.get(), 0) + 3),
        (std::vector<uint8_t>{1, 2, 3}));
}

// ---- Color lines -------------------------------------------------------------------------------

// A color line that repeats its pairs stores its symbol once: the table holds one entry per
// line, and a pixel whose symbol shares a bucket with the repeated one compares a bounded number
// of symbols. (Storing every pair again made a 1 MB file of such pairs take most of a minute.)
TEST_F(LoadTest, RepeatedPairsKeepOneEntryPerLineAndLookupsShort) {
    std::string pairs;
    for (int i = 0; i < 20000; ++i) pairs += " m #000";
    // "ab" and "ba" hash alike; every pixel is "ba", stored before the repeated "ab".
    std::vector<std::string> baRows;
    for (int r = 0; r < 20; ++r) {
        std::string row;
        for (int p = 0; p < 50; ++p) row += "ba";
        baRows.push_back(row);
    }
    const std::string text = makeXpm("50 20 2 2", {"ba c #0000FF", "ab" + pairs}, baRows).text;
    const uint64_t before = xpm::symbolComparisons();
    ASSERT_EQ(load(text, 50), FLT_OK);
    EXPECT_EQ(recorder.rows.size(), 20u);
    EXPECT_EQ(recorder.rows[19].bytes, std::vector<uint8_t>(50, 0));
    EXPECT_EQ(paletteColor(1), (std::vector<int>{0, 0, 0}));
    // The bucket array with a node for each line, in one block.
    EXPECT_EQ(heap.allocations(), 1);
    // At most two comparisons for each store and each of the 1000 pixels.
    EXPECT_LE(xpm::symbolComparisons() - before, 2u * (1 + 20000 + 1000));
}

TEST_F(LoadTest, ColorLineRules) {
    for (const xpmtest::ColorLineRule& c : xpmtest::colorLineRules()) {
        SCOPED_TRACE(c.label);
        // The second line checks that the first one was read to its end; the picture uses it alone.
        const XpmText x = makeXpm("1 1 2 1", {"x " + c.pairs, "y c #010203"}, {"y"});
        ASSERT_EQ(load(x.text), FLT_OK);
        EXPECT_EQ(paletteColor(0), c.rgb);
        EXPECT_EQ(paletteColor(1), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(deliveredBytes(), (Bytes{{1}}));
    }
}

// Only a line's last color is parsed: every color name takes a working copy on the module heap,
// and the names of the "m" and "g" pairs that the "c" pair replaces take none.
TEST_F(LoadTest, ValuesThatALaterPairReplacesAreNotParsed) {
    const XpmText x =
        makeXpm("1 1 1 1", {"x m dark slate grey g light grey c navajo white"}, {"x"});
    heap.reset();
    ASSERT_EQ(load(x.text), FLT_OK);
    EXPECT_EQ(paletteColor(0), (std::vector<int>{255, 222, 173}));
    EXPECT_EQ(heap.allocations(), 2);  // the symbol table and one working copy
}

TEST_F(LoadTest, SymbolOfAnSOnlyLineIsUndefined) {
    EXPECT_EQ(load(makeXpm("1 1 2 1", {"x s name", "y c red"}, {"x"}).text), FLT_ERR_DATA);
    EXPECT_TRUE(recorder.rows.empty());
}

// ---- Failures ---------------------------------------------------------------------------------

TEST_F(LoadTest, MissingFileGivesOpenFailureWithoutClose) {
    const std::string absent = dir.file("absent.xpm");
    LoadRequest request = krnMakeLoadRequest(absent.c_str(), nullptr);
    EXPECT_EQ(fltLoad(&request), FLT_ERR_OPEN);

    const std::string path = dir.write("present.xpm", makeXpm("1 1 1 1", {"a c red"}, {"a"}).text);
    krnTestFailNextOpen();
    request = krnMakeLoadRequest(path.c_str(), nullptr);
    EXPECT_EQ(fltLoad(&request), FLT_ERR_OPEN);

    EXPECT_EQ(calls(KrnService::krnClose), 0u);
    EXPECT_EQ(calls(KrnService::krnRead), 0u);
    EXPECT_EQ(calls(KrnService::krnAlloc), 0u);
}

TEST_F(LoadTest, NullRequestIsRejected) { EXPECT_EQ(fltLoad(nullptr), FLT_ERR_REQUEST); }

// Values lines the load rejects before it allocates anything.
TEST_F(LoadTest, RejectedValuesLines) {
    const struct {
        const char* label;
        std::string text;
        StatusCode status;
    } cases[] = {
        {"empty file", "", FLT_ERR_REQUEST},
        {"no double quote at all", "/* XPM */\nstatic char *x[] = {};\n", FLT_ERR_REQUEST},
        {"the only quotes stand in a comment", "/* XPM */ /* \"1 1 1 1\" */\n", FLT_ERR_REQUEST},
        {"values line not closed", "/* XPM */\n\"1 1 1 1", FLT_ERR_REQUEST},
        {"values line of 81 characters",
         "\"1 1 1 1" + std::string(74, ' ') + "\",\"a c red\",\"a\"", FLT_ERR_REQUEST},
        {"no colors", "\"1 1 0 1\"", FLT_ERR_UNSUPPORTED},
        {"no characters per pixel", "\"1 1 1 0\"", FLT_ERR_UNSUPPORTED},
        {"negative characters per pixel", "\"1 1 1 -1\"", FLT_ERR_UNSUPPORTED},
        {"palette symbols of 8 characters", "\"1 1 1 8\",\"abcdefgh c red\",\"abcdefgh\"",
         FLT_ERR_UNSUPPORTED},
        {"256 colors of 8 characters", "\"1 1 256 8\"", FLT_ERR_UNSUPPORTED},
        {"width 0", "\"0 1 1 1\",\"a c red\",\"\"", FLT_ERR_UNSUPPORTED},
        {"width 0 with a huge height", "\"0 100000 1 1\",\"a c red\"", FLT_ERR_UNSUPPORTED},
        {"height 0", "\"1 0 1 1\",\"a c red\"", FLT_ERR_UNSUPPORTED},
        {"negative width", "\"-1 1 1 1\"", FLT_ERR_UNSUPPORTED},
        {"negative height", "\"1 -1 1 1\"", FLT_ERR_UNSUPPORTED},
        {"width above 32767", "\"32768 1 1 1\"", FLT_ERR_UNSUPPORTED},
        {"height above 32767", "\"1 32768 1 1\"", FLT_ERR_UNSUPPORTED},
        {"byte form, width above 32767", "\"32768 1 16777215 2\"", FLT_ERR_UNSUPPORTED},
        // Numbers beyond 32 bits clamp to the limit instead of wrapping to a small value.
        {"width 4294967297", "\"4294967297 1 1 1\",\"a c red\",\"a\"", FLT_ERR_UNSUPPORTED},
        {"height 4294967297", "\"1 4294967297 1 1\",\"a c red\",\"a\"", FLT_ERR_UNSUPPORTED},
        {"characters per pixel 4294967297", "\"1 1 1 4294967297\",\"a c red\",\"a\"",
         FLT_ERR_UNSUPPORTED},
        {"characters per pixel -4294967295", "\"1 1 1 -4294967295\",\"a c red\",\"a\"",
         FLT_ERR_UNSUPPORTED},
        {"three numbers", "\"1 1 1\",\"a c red\",\"a\"", FLT_ERR_UNSUPPORTED},
        {"two numbers", "\"1 1\"", FLT_ERR_UNSUPPORTED},
        {"one number", "\"1\"", FLT_ERR_UNSUPPORTED},
        {"no numbers", "\"\"", FLT_ERR_UNSUPPORTED},
        {"a word where the colors stand", "\"1 1 x 1\"", FLT_ERR_UNSUPPORTED},
        {"a word where the characters per pixel stand", "\"1 1 1 x\"", FLT_ERR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        krnTestReset();
        heap.reset();
        EXPECT_EQ(load(c.text), c.status);
        EXPECT_EQ(calls(KrnService::krnAlloc), 0u);
        EXPECT_EQ(heap.allocations(), 0);
        EXPECT_EQ(calls(KrnService::krnClose), 1u);
        EXPECT_TRUE(recorder.rows.empty());
    }
}

// The host makes its bitmap from what fltInfo reported; when the file has changed before fltLoad
// reads it, a row of the file's width would not fill the kernel's row copy. A bitmap whose width
// or bits per pixel differ from the file's gets nothing: -27 before any block, table entry,
// palette or row.
TEST_F(LoadTest, ABitmapOfAnotherWidthOrDepthGetsNothing) {
    const std::string palette = makeXpm("2 1 2 1", {"a c red", "b c blue"}, {"ab"}).text;
    const std::string byteForm =
        makeXpm("2 1 65535 2", byteColorLines(),
                {byteSymbol(1) + byteSymbol(2) + byteSymbol(3) + byteSymbol(4)})
            .text;
    const struct {
        const char* label;
        const std::string& text;
        int32_t width;
        int32_t bitsPerPixel;
    } cases[] = {
        {"palette file, narrower bitmap", palette, 1, 8},
        {"palette file, wider bitmap", palette, 3, 8},
        {"palette file, 24-bit bitmap", palette, 2, 24},
        {"16-bit file, 8-bit bitmap", byteForm, 2, 8},
        {"16-bit file, 32-bit bitmap", byteForm, 2, 32},
        {"16-bit file, narrower bitmap", byteForm, 1, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        krnTestReset();
        heap.reset();
        const std::string path = dir.write("changed.xpm", c.text);
        KernelBitmapPtr target(krnCreateBitmap(c.width, 0, c.bitsPerPixel));
        target->desc.palette = 0xDEAD;
        recorder.rows.clear();
        LoadRequest request = krnMakeLoadRequest(path.c_str(), target.get());
        request.rowCallback = recordingCallback;

        EXPECT_EQ(fltLoad(&request), FLT_ERR_UNSUPPORTED);
        EXPECT_TRUE(recorder.rows.empty());
        EXPECT_EQ(target->desc.palette, 0xDEADu);
        EXPECT_EQ(target->desc.height, 0);
        EXPECT_EQ(calls(KrnService::krnSetBitmapPalette), 0u);
        EXPECT_EQ(calls(KrnService::krnAlloc), 0u);
        EXPECT_EQ(heap.allocations(), 0);
        EXPECT_EQ(calls(KrnService::krnClose), 1u);
        expectKernelClean();
    }

    // A null bitmap has no width to match.
    const std::string path = dir.write("null.xpm", palette);
    LoadRequest request = krnMakeLoadRequest(path.c_str(), nullptr);
    EXPECT_EQ(fltLoad(&request), FLT_ERR_UNSUPPORTED);
}

// The file that fltInfo described becomes narrower before fltLoad opens it again: the bitmap made
// from fltInfo's answer no longer fits, and the load refuses it.
TEST_F(LoadTest, AFileNarrowedBetweenInfoAndLoadIsRefused) {
    const std::string path = dir.write(
        "moving.xpm", makeXpm("8 2 2 1", {"a c red", "b c blue"}, {"abababab", "babababa"}).text);
    ImageInfo info{};
    ASSERT_EQ(xpmtest::probeFile(path, info), FLT_OK);
    KernelBitmapPtr target(krnCreateBitmap(info.width, 0, info.bitsPerPixel));

    dir.write("moving.xpm", makeXpm("1 2 2 1", {"a c red", "b c blue"}, {"a", "b"}).text);
    LoadRequest request = krnMakeLoadRequest(path.c_str(), target.get());
    EXPECT_EQ(fltLoad(&request), FLT_ERR_UNSUPPORTED);
    EXPECT_EQ(target->desc.height, 0);
    EXPECT_EQ(target->desc.palette, 0u);
}

TEST_F(LoadTest, EachAllocationFailingInTurnGivesMemoryFailure) {
    // Hexadecimal colors, so that the symbol table, one block, is the only heap allocation.
    const std::string palette = makeXpm("2 1 2 1", {"a c #FF0000", "b c #0000FF"}, {"ab"}).text;
    const std::string named = makeXpm("2 1 2 1", {"a c red", "b c blue"}, {"ab"}).text;
    // Both pictures are 2 pixels wide: 8 bits per pixel, and 16 bits per pixel.
    const std::string direct =
        makeXpm("2 1 65535 2", byteColorLines(),
                {byteSymbol(1) + byteSymbol(2) + byteSymbol(3) + byteSymbol(4)})
            .text;
    enum class Fault { heap, kernel };
    // The allocations asked for by the end show the order of acquisition (the table before the
    // kernel blocks) and that nothing more is asked for after a failure; the heap watch checks
    // that the releases run the other way round.
    const struct {
        const char* label;
        const std::string& text;
        Fault fault;
        int n;  // the n-th allocation of that kind fails
        StatusCode status;
        int heapAllocations;
        uint64_t kernelAllocations;
    } cases[] = {
        {"palette: symbol table", palette, Fault::heap, 1, FLT_ERR_MEMORY, 1, 0},
        {"palette: row buffer", palette, Fault::kernel, 1, FLT_ERR_MEMORY, 1, 1},
        {"palette: entry array", palette, Fault::kernel, 2, FLT_ERR_MEMORY, 1, 2},
        {"palette: palette block", palette, Fault::kernel, 3, FLT_ERR_MEMORY, 1, 3},
        // A color name's working copy that cannot be had makes the color gray, not the load fail.
        {"palette: working copy of a name", named, Fault::heap, 2, FLT_OK, 3, 3},
        {"byte form: symbol table", direct, Fault::heap, 1, FLT_ERR_MEMORY, 1, 0},
        {"byte form: row buffer", direct, Fault::kernel, 1, FLT_ERR_MEMORY, 1, 1},
        {"byte form: entry array", direct, Fault::kernel, 2, FLT_ERR_MEMORY, 1, 2},
        {"byte form: no third kernel block is asked for", direct, Fault::kernel, 3, FLT_OK, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        krnTestReset();
        heap.reset();
        if (c.fault == Fault::kernel) {
            krnTestFailAllocation(static_cast<uint64_t>(c.n));
        } else {
            heap.failAllocation(c.n);
        }
        EXPECT_EQ(load(c.text, 2, &c.text == &direct ? 16 : 8), c.status);
        if (c.status != FLT_OK) {
            EXPECT_TRUE(recorder.rows.empty());
            EXPECT_EQ(calls(KrnService::krnSetBitmapPalette), 0u);
        }
        EXPECT_EQ(heap.allocations(), c.heapAllocations);
        EXPECT_EQ(calls(KrnService::krnAlloc), c.kernelAllocations);
        EXPECT_EQ(calls(KrnService::krnClose), 1u);
        EXPECT_EQ(calls(KrnService::krnFree),
                  calls(KrnService::krnAlloc) - (c.fault == Fault::kernel && c.status != FLT_OK));
    }
}

TEST_F(LoadTest, BadPixelRowsGiveDataFailureWithoutThatRow) {
    const struct {
        const char* label;
        std::string text;
        int32_t width;
        int32_t bitsPerPixel;
        size_t rowsDelivered;
    } cases[] = {
        {"undefined symbol in the second row",
         makeXpm("2 3 2 1", {"a c red", "b c blue"}, {"ab", "ac", "ab"}).text, 2, 8, 1},
        {"symbols are case-sensitive", makeXpm("1 1 1 1", {"a c red"}, {"A"}).text, 1, 8, 0},
        {"a row with too few pixels",
         makeXpm("3 2 2 1", {"a c red", "b c blue"}, {"ab", "aba"}).text, 3, 8, 0},
        {"fewer rows than the height", makeXpm("1 3 1 1", {"a c red"}, {"a", "a"}).text, 1, 8, 2},
        {"data ends inside a byte-form pixel",
         "\"1 1 65535 2\"," +
             [] {
                 std::string lines;
                 for (const std::string& l : byteColorLines()) lines += "\"" + l + "\",";
                 return lines;
             }() +
             "\"" + byteSymbol(1) + byteSymbol(2)[0],
         1, 16, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(load(c.text, c.width, c.bitsPerPixel), FLT_ERR_DATA);
        EXPECT_EQ(recorder.rows.size(), c.rowsDelivered);
    }
}

// ---- The row callback's own results
// ---------------------------------------------------------------

TEST_F(LoadTest, CallbackResultEndsTheLoadUnchanged) {
    const XpmText x = makeXpm("2 3 2 1", {"a c red", "b c blue"}, {"ab", "ba", "aa"});
    const struct {
        StatusCode result;
        int32_t row;
    } cases[] = {{0, 0}, {2, 0}, {-5, 0}, {-7, 1}, {0x7FFFFFFF, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " at row " << c.row);
        krnTestReset();
        recorder.stopAtRow = c.row;
        recorder.stopWith = c.result;
        EXPECT_EQ(load(x.text, 2), c.result);
        EXPECT_EQ(recorder.rows.size(), static_cast<size_t>(c.row + 1));
        // Nothing behind the closing quote of the stopping row was read.
        EXPECT_EQ(calls(KrnService::krnRead), x.rowEnds[c.row] + 1);
        EXPECT_EQ(calls(KrnService::krnClose), 1u);
    }
}

TEST_F(LoadTest, ThrowingCallbackReleasesEverythingAndGivesFailed) {
    const XpmText x = makeXpm("2 3 2 1", {"a c red", "b c blue"}, {"ab", "ba", "aa"});
    recorder.throwAtRow = 1;
    EXPECT_EQ(load(x.text, 2), FLT_ERR_FAILED);
    EXPECT_EQ(recorder.rows.size(), 2u);
    EXPECT_EQ(calls(KrnService::krnClose), 1u);
    EXPECT_EQ(calls(KrnService::krnFree), 3u);
    EXPECT_GT(heap.releases(), 0);
}

// ---- The example pictures
// ------------------------------------------------------------------------

// The double-quoted strings of a well-formed XPM text, comments outside strings skipped.
std::vector<std::string> quotedStrings(const std::string& text) {
    std::vector<std::string> strings;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (text[i] == '"') {
            const size_t end = text.find('"', i + 1);
            if (end == std::string::npos) break;
            strings.push_back(text.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    return strings;
}

// Every example picture decodes to what a plain reading of its strings gives: the pixels' color
// line positions, and the palette colors of the "c" values this reading knows.
TEST_F(LoadTest, ExamplePicturesLoadExactly) {
    const std::filesystem::path examples =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";
    if (!std::filesystem::is_directory(examples)) GTEST_SKIP() << "no examples directory";
    const std::map<std::string, std::vector<int>> knownNames = {{"None", {178, 192, 220}},
                                                                {"black", {0, 0, 0}},
                                                                {"red", {255, 0, 0}},
                                                                {"white", {255, 255, 255}}};

    int pictures = 0;
    for (const auto& file : std::filesystem::directory_iterator(examples)) {
        if (file.path().extension() != ".xpm") continue;
        SCOPED_TRACE(file.path().filename().string());
        ++pictures;
        const std::string text = xpmtest::readFile(file.path().string());
        const std::vector<std::string> strings = quotedStrings(text);
        ASSERT_FALSE(strings.empty());
        int width = 0, height = 0, charsPerPixel = 0;
        unsigned long colorCount = 0;
        ASSERT_EQ(std::sscanf(strings[0].c_str(), "%d%d%lu%d", &width, &height, &colorCount,
                              &charsPerPixel),
                  4);
        const bool direct = colorCount > 256;
        const int lines = direct ? 256 : static_cast<int>(colorCount);
        const int symbolLength = direct ? 2 : charsPerPixel;
        const int bytesPerPixel = !direct                    ? 1
                                  : colorCount <= 65535      ? 2
                                  : colorCount <= 2147483646 ? 3
                                                             : 4;
        ASSERT_EQ(strings.size(), static_cast<size_t>(1 + lines + height));

        std::map<std::string, int> position;
        for (int i = 0; i < lines; ++i) position[strings[1 + i].substr(0, symbolLength)] = i;
        Bytes expected;
        for (int r = 0; r < height; ++r) {
            const std::string& row = strings[1 + lines + r];
            std::vector<uint8_t> bytes;
            for (int k = 0; k < width * bytesPerPixel; ++k) {
                bytes.push_back(
                    static_cast<uint8_t>(position.at(row.substr(k * symbolLength, symbolLength))));
            }
            expected.push_back(bytes);
        }

        ASSERT_EQ(load(text, width, bytesPerPixel * 8), FLT_OK);
        EXPECT_EQ(deliveredBytes(), expected);
        ASSERT_EQ(recorder.rows.size(), static_cast<size_t>(height));
        for (int r = 0; r < height; ++r) {
            EXPECT_EQ(recorder.rows[r].flags, 3 | (r == 0 ? 4 : 0) | (r == height - 1 ? 8 : 0));
        }
        if (direct) {
            EXPECT_EQ(bitmap->desc.palette, 0u);
            continue;
        }
        EXPECT_EQ(bitmap->desc.colorCount, lines);
        for (int i = 0; i < lines; ++i) {
            const std::string& line = strings[1 + i];
            const size_t c = line.rfind(" c ");
            if (c == std::string::npos) continue;
            const std::string value = line.substr(c + 3);
            std::vector<int> rgb;
            if (value.size() == 7 && value[0] == '#') {
                for (int k = 0; k < 3; ++k)
                    rgb.push_back(std::stoi(value.substr(1 + 2 * k, 2), nullptr, 16));
            } else if (knownNames.count(value) != 0) {
                rgb = knownNames.at(value);
            } else {
                continue;
            }
            EXPECT_EQ(paletteColor(i), rgb) << line;
        }
    }
    EXPECT_GT(pictures, 0);
}

// ---- Reader state and prefixes
// ---------------------------------------------------------------------

TEST_F(LoadTest, StartsFromAFreshReaderAfterAnUnfinishedLoad) {
    // The first load ends inside a string; the second must not take its comment for string text.
    EXPECT_EQ(load("\"1 1 1 1"), FLT_ERR_REQUEST);
    EXPECT_EQ(load("/* \"9 9 9 9\" */ \"1 1 1 1\",\"a c red\",\"a\""), FLT_OK);
    EXPECT_EQ(deliveredBytes(), (Bytes{{0}}));
}

// Every proper prefix of a small valid file: -13 while the values line is open, 1 once every
// row's pixels are in it, -7 in between, and exactly the complete rows delivered.
TEST_F(LoadTest, EveryPrefixLoadsCleanly) {
    std::vector<std::string> directRows;
    for (int r = 0; r < 2; ++r) {
        std::string row;
        for (int b = 0; b < 6; ++b) row += byteSymbol((r * 100 + b * 37) % 256);
        directRows.push_back(row);
    }
    const struct {
        const char* label;
        XpmText x;
        int32_t width;
        int32_t bitsPerPixel;
    } files[] = {
        {"palette, one character",
         makeXpm("3 2 3 1", {"  c None", ". c #FF0000", "# s dark m black c navy"}, {" .#", "#. "}),
         3, 8},
        {"palette, two characters with blanks",
         makeXpm("2 2 3 2", {"   c #000", " a m white", "a  s x c #123456"}, {"   a", "a   "}), 2,
         8},
        {"byte form, 24 bits", makeXpm("2 2 16777215 2", byteColorLines(), directRows), 2, 24},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.label);
        ASSERT_EQ(load(f.x.text, f.width, f.bitsPerPixel), FLT_OK);
        const Bytes whole = deliveredBytes();
        for (size_t n = 0; n < f.x.text.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "prefix of " << n << " bytes");
            size_t complete = 0;
            while (complete < f.x.rowEnds.size() && f.x.rowEnds[complete] <= n) ++complete;
            const StatusCode expected = n <= f.x.valuesQuote            ? FLT_ERR_REQUEST
                                        : complete < f.x.rowEnds.size() ? FLT_ERR_DATA
                                                                        : FLT_OK;
            const StatusCode status = load(f.x.text.substr(0, n), f.width, f.bitsPerPixel);
            ASSERT_EQ(status, expected);
            ASSERT_EQ(deliveredBytes(),
                      Bytes(whole.begin(), whole.begin() + static_cast<long>(complete)));
        }
    }
}

}  // namespace
