// Tests of fltSave: the exact text written for small bitmaps, the three row-access callbacks and
// their arguments, every failure and what it leaves behind, the array name, the row order and
// the one-write-per-pixel structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "filter/xpmfilter.h"
#include "support/module_heap_watch.h"
#include "support/test_support.h"
#include "writer/save.h"

namespace {

using xpmtest::fileExists;
using xpmtest::KernelTest;
using xpmtest::readFile;

// ---- A recording kernel ----------------------------------------------------------------------
// Callbacks that record every argument they get, hand out row-access values of their own (a row
// buffer that is no kernel block) and fail on demand. Rows are copied from the KernelBitmap
// behind the descriptor.

struct PrepareCall {
    HostBitmap* bitmap;
    // This pointer and the other pointers to the module's variables are kept as addresses. The
    // tests compare them with the addresses that the release receives and do not read through them
    // after the save.
    uint32_t* rowSource;
    int32_t bitsPerPixel;
    uint32_t* callbackState;
    // The value found behind callbackState on entry, copied because recordPrepare overwrites it a
    // moment later.
    uint32_t callbackStateBefore;
    uint8_t** rowBuffer;
    uint8_t* rowBufferBefore;
    int32_t rowCount;
    uint32_t callbackArg1;
    uint32_t callbackArg2;
    uint32_t* rowExtra;
};

// Here the row source, state and extra value arrive by value, not by pointer as in the
// preparation, so they can be compared directly with the constants that recordPrepare handed out.
struct RowCall {
    HostBitmap* bitmap;
    uint32_t rowSource;
    uint8_t* rowBuffer;
    int32_t row;
    int32_t rowCount;
    uint32_t callbackState;
    uint32_t callbackArg1;
    uint32_t callbackArg2;
    uint32_t rowExtra;
};

struct ReleaseCall {
    HostBitmap* bitmap;
    uint32_t* rowSource;
    uint32_t* callbackState;
    uint8_t** rowBuffer;
    // The pointer stored behind rowBuffer while the release runs; it has to be copied then,
    // because the variable belongs to the caller.
    uint8_t* rowBufferValue;
    uint32_t* rowExtra;
    size_t openFiles;  // kernel files open while the release runs
};

// The three values differ from one another, so a row call that receives them in exchanged places
// fails the comparison.
constexpr uint32_t kRowSource = 0x5150u;
constexpr uint32_t kCallbackStateAfter = 0x5157u;
constexpr uint32_t kRowExtra = 0x5E47u;

// With its defaults the kernel succeeds everywhere: SIZE_MAX is an index that no row call reaches.
// Assigning a fresh RecordingKernel clears the failure settings and the recorded calls together,
// which tests with several cases do at the start of a case.
struct RecordingKernel {
    StatusCode prepareResult = FLT_OK;
    size_t failingRowCall = SIZE_MAX;  // index of the row call that fails
    StatusCode rowFailure = 0;
    std::function<void(HostBitmap*)> duringPrepare;  // changes the bitmap, if set
    bool throwInPrepare = false;
    size_t throwingRowCall = SIZE_MAX;  // index of the row call that throws
    bool throwInRelease = false;
    std::vector<PrepareCall> prepares;
    std::vector<RowCall> rows;
    std::vector<ReleaseCall> releases;
    uint8_t buffer[256] = {};
};

// The callbacks are free functions and find their settings and records through this one object. It
// outlives a single test, so SetUp has to reset it.
RecordingKernel recorder;

StatusCode recordPrepare(HostBitmap* bitmap, uint32_t* rowSource, int32_t bitsPerPixel,
                         uint32_t* callbackState, uint8_t** rowBuffer, int32_t rowCount,
                         uint32_t callbackArg1, uint32_t callbackArg2, uint32_t* rowExtra) {
    // The call is recorded before the outputs are overwritten. This keeps the incoming state and
    // row buffer visible, and a preparation that fails or throws is counted as well.
    recorder.prepares.push_back({bitmap, rowSource, bitsPerPixel, callbackState, *callbackState,
                                 rowBuffer, *rowBuffer, rowCount, callbackArg1, callbackArg2,
                                 rowExtra});
    *rowSource = kRowSource;
    *callbackState = kCallbackStateAfter;
    *rowExtra = kRowExtra;
    // The hook runs after the outputs are set, so a preparation that goes on to throw or fail has
    // already changed the state. The test of failed preparations relies on this when it expects
    // kCallbackStateAfter.
    if (recorder.duringPrepare) recorder.duringPrepare(bitmap);
    if (recorder.throwInPrepare) throw std::runtime_error("prepare fails");
    // A failing preparation leaves the row buffer pointer as the module passed it in.
    if (recorder.prepareResult == FLT_OK) *rowBuffer = recorder.buffer;
    return recorder.prepareResult;
}

StatusCode recordRow(HostBitmap* bitmap, uint32_t rowSource, uint8_t* rowBuffer, int32_t row,
                     int32_t rowCount, uint32_t callbackState, uint32_t callbackArg1,
                     uint32_t callbackArg2, uint32_t rowExtra) {
    recorder.rows.push_back({bitmap, rowSource, rowBuffer, row, rowCount, callbackState,
                             callbackArg1, callbackArg2, rowExtra});
    // The call was just appended, so size() - 1 is its index counted from zero: failingRowCall = 1
    // makes the second row fail. The failing call is itself part of the record.
    if (recorder.rows.size() - 1 == recorder.failingRowCall) return recorder.rowFailure;
    if (recorder.rows.size() - 1 == recorder.throwingRowCall) throw std::runtime_error("row fails");
    // The cast back from the descriptor holds only while the descriptor lies at the very start of
    // KernelBitmap; the tests pass the address of its desc member.
    const uint8_t* source = krnBitmapRow(reinterpret_cast<KernelBitmap*>(bitmap), row);
    // 0 is a failure here, not FLT_OK.
    if (source == nullptr) return 0;
    // The copy is limited to the 256 bytes of the recorder's buffer. The tests stay far below
    // that: three pixels of 32 bits take 12 bytes.
    const size_t bytes = std::min<size_t>(krnBitmapRowBytes(bitmap), sizeof recorder.buffer);
    std::memcpy(rowBuffer, source, bytes);
    return FLT_OK;
}

StatusCode recordRelease(HostBitmap* bitmap, uint32_t* rowSource, uint32_t* callbackState,
                         uint8_t** rowBuffer, uint32_t* rowExtra) {
    // Counting the open kernel files at this moment lets a test prove the order: a count of 1
    // means that the release came before the file was closed.
    recorder.releases.push_back({bitmap, rowSource, callbackState, rowBuffer, *rowBuffer, rowExtra,
                                 krnTestOpenHandles().size()});
    if (recorder.throwInRelease) throw std::runtime_error("release fails");
    return 7;  // not looked at
}

// ---- Bitmaps ---------------------------------------------------------------------------------

// An 8-bit bitmap whose palette entry k is red k, green 0x80, blue 255 - k.
KernelBitmapPtr paletteBitmap(int32_t width, int32_t height, int32_t colors) {
    KernelBitmapPtr bitmap(krnCreateBitmap(width, height, 8));
    std::vector<PaletteEntry> entries(static_cast<size_t>(colors));
    for (int32_t k = 0; k < colors; ++k) {
        // The entry is initialised in the order blue, green, red. Color 2 becomes {253, 0x80, 2,
        // 0} and is written as #02028080fdfd. The casts keep their values because no test asks for
        // more than 256 colors.
        entries[static_cast<size_t>(k)] = {static_cast<uint8_t>(255 - k), 0x80,
                                           static_cast<uint8_t>(k), 0};
    }
    krnSetBitmapPalette(&bitmap->desc, entries.data(), colors);
    return bitmap;
}

// An 8-bit bitmap of `colors` palette colors as above, or a zeroed bitmap of 16, 24 or 32 bits.
KernelBitmapPtr anyBitmap(int32_t bitsPerPixel, int32_t width, int32_t height, int32_t colors) {
    // The number of colors matters for 8 bits alone; the deeper bitmaps have no palette set here,
    // and their cases pass 0 or an arbitrary count.
    if (bitsPerPixel == 8) return paletteBitmap(width, height, colors);
    return KernelBitmapPtr(krnCreateBitmap(width, height, bitsPerPixel));
}

void setRow(KernelBitmap* bitmap, int32_t y, const std::vector<uint8_t>& bytes) {
    // The number of bytes is not checked against the row, so the caller must pass no more than the
    // row holds. The count is in bytes, not pixels: two pixels of 24 bits need six.
    std::memcpy(krnBitmapRow(bitmap, y), bytes.data(), bytes.size());
}

// The text behind the "/* pixels */" line.
std::string pixelSection(const std::string& text) {
    // The marker includes its line end, so the result begins with the opening quote of the first
    // row. Without the marker a placeholder comes back, which makes the comparison fail with a
    // readable text.
    const std::string marker = "/* pixels */\n";
    const size_t at = text.find(marker);
    return at == std::string::npos ? std::string("<no pixels comment>")
                                   : text.substr(at + marker.size());
}

// Line ends stay in the pieces, so the sizes of the lines add up to the size of the text: "a\nb"
// gives "a\n" and "b". The test of write counts depends on this. An empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Every test runs inside its scratch directory, so that plain file names such as "b.xpm" are
// both the path and the source of the array name.
class SaveTest : public KernelTest {
protected:
    void SetUp() override {
        // The base runs first because the scratch directory used below belongs to it.
        KernelTest::SetUp();
        recorder = RecordingKernel{};
        previousDirectory_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        // These checks run after every test of this fixture and its derived classes, so a test
        // that makes the module allocate a symbol list needs no check of its own for leaks or for
        // the order of freeing and closing.
        EXPECT_EQ(heap.liveBlocks(), 0) << "the symbol list was not released";
        EXPECT_EQ(heap.releasesOutOfOrder(), 0) << "the symbol list was released after the close";
        // The process steps out of the scratch directory before the base tears down, so that later
        // tests do not start inside it.
        std::filesystem::current_path(previousDirectory_);
        KernelTest::TearDown();
    }

    // Everything but the three callbacks stays as krnMakeSaveRequest sets it; a test that cares
    // about the callback state or arguments fills them in afterwards.
    static SaveRequest recordingRequest(const char* fileName, KernelBitmap* bitmap) {
        SaveRequest request = krnMakeSaveRequest(fileName, bitmap);
        request.prepareCallback = recordPrepare;
        request.rowCallback = recordRow;
        request.releaseCallback = recordRelease;
        return request;
    }

    // Saves through the stand-in kernel's own callbacks and returns the file's text.
    static std::string saveText(KernelBitmap* bitmap, const char* fileName = "t.xpm") {
        SaveRequest request = krnMakeSaveRequest(fileName, bitmap);
        // An ASSERT cannot be used in a function that returns a value, so a failed save is
        // reported here and the file is read all the same.
        EXPECT_EQ(fltSave(&request), FLT_OK);
        return readFile(fileName);
    }

    // Counts the blocks that the module holds and can make its allocations fail; TearDown
    // evaluates the counts.
    xpmtest::ModuleHeapWatch heap;

private:
    std::filesystem::path previousDirectory_;
};

// ---- Exact text ------------------------------------------------------------------------------

TEST_F(SaveTest, TwoColorBlackAndWhiteBitmapIsWrittenByteForByte) {
    KernelBitmapPtr bitmap(krnCreateBitmap(3, 2, 8));
    // Each 8-bit component is written twice to make 16 bits, so 255 becomes ffff and the color has
    // twelve digits.
    const PaletteEntry blackWhite[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    krnSetBitmapPalette(&bitmap->desc, blackWhite, 2);
    setRow(bitmap.get(), 0, {0, 1, 0});
    setRow(bitmap.get(), 1, {1, 1, 0});

    EXPECT_EQ(saveText(bitmap.get(), "b.xpm"),
              "/* XPM */\n"
              "static char *b[] = {\n"
              "/* width height num_colors chars_per_pixel */\n"
              "\"     3     2   2            1\",\n"
              "/* colors */\n"
              "\". c #000000000000\",\n"
              "\"# c #ffffffffffff\",\n"
              "/* pixels */\n"
              "\".#.\",\n"
              "\"##.\"\n"
              "};\n");
}

// Up to 64 colors a symbol is one character, from 65 on two.
struct SymbolWidthCase {
    int32_t colors;
    const char* valuesLine;
    std::vector<std::string> colorLines;  // colors 0, 1, 2 and the last one
    std::vector<uint8_t> row;
    const char* pixelLine;
};

// The case's own printer: gtest would print the bytes of the record, padding included.
void PrintTo(const SymbolWidthCase& c, std::ostream* out) { *out << c.colors << " colors"; }

class SaveSymbolWidthTest : public SaveTest,
                            public ::testing::WithParamInterface<SymbolWidthCase> {};

// The values line, the first three colors, the last color and the pixel row are checked, which
// covers both ends of the symbol sequence without listing up to 256 lines.
TEST_P(SaveSymbolWidthTest, ColorLinesAndPixelsUseTheSymbolsOfTheirWidth) {
    const SymbolWidthCase& c = GetParam();
    KernelBitmapPtr bitmap = paletteBitmap(4, 1, c.colors);
    setRow(bitmap.get(), 0, c.row);

    const std::vector<std::string> lines = linesOf(saveText(bitmap.get()));
    // Five lines stand before the colors, the pixels comment follows them, and the row and the
    // closing line end the file. With 64 colors that makes 5 + 64 + 1 + 2 = 72 lines.
    ASSERT_EQ(lines.size(), 5u + static_cast<size_t>(c.colors) + 1u + 2u);
    EXPECT_EQ(lines[3], c.valuesLine);
    EXPECT_EQ(lines[5], c.colorLines[0]);
    EXPECT_EQ(lines[6], c.colorLines[1]);
    EXPECT_EQ(lines[7], c.colorLines[2]);
    EXPECT_EQ(lines[4 + static_cast<size_t>(c.colors)], c.colorLines[3]);
    EXPECT_EQ(lines[6 + static_cast<size_t>(c.colors)], c.pixelLine);
}

// Symbols count in base 64 with the digits '.', '#', a to z, A to Z and 0 to 9. In the
// two-character form the high digit comes first: 64 is "#.", 128 is "a." and 255 = 3 * 64 + 63 is
// "b9". The counts 64 and 65 sit on either side of the change of width.
INSTANTIATE_TEST_SUITE_P(
    SaveColors, SaveSymbolWidthTest,
    ::testing::Values(SymbolWidthCase{64,
                                      "\"     4     1   64            1\",\n",
                                      {"\". c #00008080ffff\",\n", "\"# c #01018080fefe\",\n",
                                       "\"a c #02028080fdfd\",\n", "\"9 c #3f3f8080c0c0\",\n"},
                                      {0, 1, 2, 63},
                                      "\".#a9\"\n"},
                      SymbolWidthCase{65,
                                      "\"     4     1   65            2\",\n",
                                      {"\".. c #00008080ffff\",\n", "\".# c #01018080fefe\",\n",
                                       "\".a c #02028080fdfd\",\n", "\"#. c #40408080bfbf\",\n"},
                                      {0, 64, 65, 200},  // 65 and 200 wrap round to colors 0 and 5
                                      "\"..#....d\"\n"},
                      SymbolWidthCase{256,
                                      "\"     4     1   256            2\",\n",
                                      {"\".. c #00008080ffff\",\n", "\".# c #01018080fefe\",\n",
                                       "\".a c #02028080fdfd\",\n", "\"b9 c #ffff80800000\",\n"},
                                      {255, 128, 63, 64},
                                      "\"b9a..9#.\"\n"}),
    [](const auto& info) { return std::to_string(info.param.colors); });

// The byte form: a values line with every value of the depth, and a gray ramp of 256 colors.
struct ByteFormCase {
    int32_t bitsPerPixel;
    const char* valuesLine;
};

void PrintTo(const ByteFormCase& c, std::ostream* out) { *out << c.bitsPerPixel << " bits"; }

class SaveByteFormTest : public SaveTest, public ::testing::WithParamInterface<ByteFormCase> {};

TEST_P(SaveByteFormTest, ValuesLineAndGrayRampColorLines) {
    KernelBitmapPtr bitmap(krnCreateBitmap(2, 1, GetParam().bitsPerPixel));

    const std::vector<std::string> lines = linesOf(saveText(bitmap.get()));
    // The number of color lines is 256 at each of these depths, whatever count the values line
    // announces, because a symbol stands for one byte of a pixel and not for a whole pixel.
    ASSERT_EQ(lines.size(), 5u + 256u + 1u + 2u);
    EXPECT_EQ(lines[3], GetParam().valuesLine);
    EXPECT_EQ(lines[5], "\".. c #000000000000\",\n");
    EXPECT_EQ(lines[6], "\".# c #010101010101\",\n");
    // 100 = 1 * 64 + 36, and the digits 1 and 36 are '#' and 'I'. The gray itself is 100 = 0x64,
    // doubled in each component.
    EXPECT_EQ(lines[5 + 100], "\"#I c #646464646464\",\n");
    EXPECT_EQ(lines[5 + 255], "\"b9 c #ffffffffffff\",\n");
    EXPECT_EQ(lines[5 + 256], "/* pixels */\n");
}

INSTANTIATE_TEST_SUITE_P(
    SaveDepths, SaveByteFormTest,
    ::testing::Values(ByteFormCase{16, "\"     2     1   65535            2\",\n"},
                      ByteFormCase{24, "\"     2     1   16777215            2\",\n"},
                      ByteFormCase{32, "\"     2     1   4294967295            2\",\n"}),
    [](const auto& info) { return std::to_string(info.param.bitsPerPixel); });

// One pixel line for a given row of bytes.
struct PixelCase {
    const char* label;
    int32_t bitsPerPixel;
    int32_t colors;  // 8 bits only
    int32_t width;
    // The bytes in memory order, width times bytes per pixel of them; for 24 bits and width 2 that
    // is six.
    std::vector<uint8_t> row;
    const char* pixelLine;
};

void PrintTo(const PixelCase& c, std::ostream* out) { *out << c.label; }

class SavePixelTest : public SaveTest, public ::testing::WithParamInterface<PixelCase> {};

TEST_P(SavePixelTest, RowBytesBecomeTheirSymbols) {
    const PixelCase& c = GetParam();
    KernelBitmapPtr bitmap = anyBitmap(c.bitsPerPixel, c.width, 1, c.colors);
    setRow(bitmap.get(), 0, c.row);
    // The bitmap has a single row, so its line carries no comma and is followed directly by the
    // closing text.
    EXPECT_EQ(pixelSection(saveText(bitmap.get())), std::string(c.pixelLine) + "\n};\n");
}

// At 8 bits a byte is taken modulo the number of colors: with two colors 5 becomes 1, written "#".
// At the other depths each byte becomes two characters in the order it lies in memory: 1, 2, 3
// give ".#", ".a", ".b", and 255, 64, 0 give "b9", "#.", "..".
INSTANTIATE_TEST_SUITE_P(
    SaveRows, SavePixelTest,
    ::testing::Values(PixelCase{"TwoColorsWrapModulo", 8, 2, 3, {0, 1, 5}, "\".##\""},
                      PixelCase{"OneColorMapsEverythingToIt", 8, 1, 3, {0, 7, 255}, "\"...\""},
                      PixelCase{"SixteenBitsBytesInOrder", 16, 0, 1, {0, 65}, "\"..##\""},
                      PixelCase{
                          "TwentyFourBits", 24, 0, 2, {1, 2, 3, 255, 64, 0}, "\".#.a.bb9#...\""},
                      PixelCase{"ThirtyTwoBits", 32, 0, 1, {0, 1, 64, 255}, "\"...##.b9\""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SaveTest, HeightZeroFetchesNoRowAndStillReleasesOnce) {
    KernelBitmapPtr bitmap(krnCreateBitmap(3, 0, 24));
    SaveRequest request = recordingRequest("h.xpm", bitmap.get());

    EXPECT_EQ(fltSave(&request), FLT_OK);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_EQ(recorder.releases.size(), 1u);
    const std::string text = readFile("h.xpm");
    // The single quote belongs to the closing text. An opening quote is written per row, and there
    // is no row here.
    EXPECT_TRUE(text.ends_with("\",\n/* pixels */\n\"\n};\n")) << text.substr(text.size() - 40);
    EXPECT_NE(text.find("\"     3     0   16777215            2\",\n"), std::string::npos);
}

TEST_F(SaveTest, NegativeWidthWritesRowsWithoutPixels) {
    for (int32_t bitsPerPixel : {8, 32}) {
        SCOPED_TRACE(bitsPerPixel);
        KernelBitmapPtr bitmap = anyBitmap(bitsPerPixel, 3, 2, 2);
        // Only the descriptor is changed, after the bitmap was created with a width of 3, so its
        // two rows still exist and can be fetched. The two depths take the palette form and the
        // byte form through the same case.
        bitmap->desc.width = -3;
        const std::string text = saveText(bitmap.get());
        EXPECT_NE(text.find("\"    -3     2   "), std::string::npos);
        EXPECT_EQ(pixelSection(text), "\"\",\n\"\"\n};\n");
    }
}

// ---- Row order and the write structure -------------------------------------------------------

TEST_F(SaveTest, RowOrderOneFetchesTopDownAnyOtherBottomUp) {
    struct Case {
        int32_t rowOrder;
        std::vector<int32_t> fetched;
        const char* pixels;
    };
    const Case cases[] = {
        {1, {0, 1, 2}, "\"..\",\n\"##\",\n\"aa\"\n};\n"},
        {0, {2, 1, 0}, "\"aa\",\n\"##\",\n\"..\"\n};\n"},
        {2, {2, 1, 0}, "\"aa\",\n\"##\",\n\"..\"\n};\n"},
        {-1, {2, 1, 0}, "\"aa\",\n\"##\",\n\"..\"\n};\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowOrder);
        // SetUp runs once per test, not per case, so the calls of the previous case have to be
        // dropped here.
        recorder = RecordingKernel{};
        KernelBitmapPtr bitmap = paletteBitmap(2, 3, 3);
        for (int32_t y = 0; y < 3; ++y) {
            // Every pixel holds the number of its row, so the text shows which row was fetched:
            // row 2 appears as "aa".
            setRow(bitmap.get(), y, {static_cast<uint8_t>(y), static_cast<uint8_t>(y)});
        }
        bitmap->desc.rowOrder = c.rowOrder;
        SaveRequest request = recordingRequest("r.xpm", bitmap.get());

        EXPECT_EQ(fltSave(&request), FLT_OK);
        std::vector<int32_t> fetched;
        for (const RowCall& call : recorder.rows) fetched.push_back(call.row);
        EXPECT_EQ(fetched, c.fetched);
        EXPECT_EQ(pixelSection(readFile("r.xpm")), c.pixels);
    }
}

// Every line is one write; every pixel is one write of its 1, 2, 4, 6 or 8 characters; the
// opening quote, the separator and the closing text are writes of their own.
TEST_F(SaveTest, OneWritePerLineAndPerPixel) {
    struct Case {
        int32_t bitsPerPixel;
        int32_t colors;
        int32_t pixelChars;
    };
    // A 16-bit pixel has two bytes of two characters each, hence 4; 24 and 32 bits give 6 and 8.
    // At 8 bits the symbol width decides, 1 character for 2 colors and 2 for 65.
    const Case cases[] = {{8, 2, 1}, {8, 65, 2}, {16, 0, 4}, {24, 0, 6}, {32, 0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitsPerPixel * 1000 + c.colors);
        // The write counts accumulate in the kernel, so they are cleared before each save to hold
        // the writes of that case alone.
        krnTestReset();
        KernelBitmapPtr bitmap = anyBitmap(c.bitsPerPixel, 3, 2, c.colors);
        const std::string text = saveText(bitmap.get());

        // 13 is the length of the marker with its line end, so the head includes the pixels
        // comment as its last line.
        const std::string head = text.substr(0, text.find("/* pixels */\n") + 13);
        std::vector<int32_t> expected;
        for (const std::string& line : linesOf(head)) {
            expected.push_back(static_cast<int32_t>(line.size()));
        }
        const int32_t n = c.pixelChars;
        // Two rows of three pixels: the opening quote is 1 character, the separator of quote,
        // comma and line end is 3, and the closing text of quote, line end, brace, semicolon and
        // line end is 5.
        for (int32_t count : {1, n, n, n, 3, 1, n, n, n, 5}) expected.push_back(count);
        EXPECT_EQ(krnTestStats().writeCounts, expected);
    }
}

// ---- Callbacks -------------------------------------------------------------------------------

TEST_F(SaveTest, CallbacksGetTheirArgumentsAndTheStateIsWrittenBack) {
    KernelBitmapPtr bitmap = paletteBitmap(3, 2, 2);
    SaveRequest request = recordingRequest("c.xpm", bitmap.get());
    // The state and the two arguments get different values, so that an exchange between them shows
    // in the records below.
    request.callbackState = 0xC0FFEEu;
    request.callbackArg1 = 0xA1A1A1A1u;
    request.callbackArg2 = 0xB2u;

    ASSERT_EQ(fltSave(&request), FLT_OK);
    // The state that the preparation stored must reach the caller's request, not just the later
    // callbacks.
    EXPECT_EQ(request.callbackState, kCallbackStateAfter);

    ASSERT_EQ(recorder.prepares.size(), 1u);
    const PrepareCall& prepare = recorder.prepares[0];
    EXPECT_EQ(prepare.bitmap, &bitmap->desc);
    EXPECT_NE(prepare.rowSource, nullptr);
    EXPECT_EQ(prepare.bitsPerPixel, 8);
    EXPECT_EQ(prepare.callbackStateBefore, 0xC0FFEEu);
    EXPECT_EQ(prepare.rowBufferBefore, nullptr);
    EXPECT_EQ(prepare.rowCount, 1);
    EXPECT_EQ(prepare.callbackArg1, 0xA1A1A1A1u);
    EXPECT_EQ(prepare.callbackArg2, 0xB2u);
    EXPECT_NE(prepare.rowExtra, nullptr);

    ASSERT_EQ(recorder.rows.size(), 2u);
    for (size_t i = 0; i < recorder.rows.size(); ++i) {
        const RowCall& row = recorder.rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.bitmap, &bitmap->desc);
        EXPECT_EQ(row.rowSource, kRowSource);
        EXPECT_EQ(row.rowBuffer, recorder.buffer);
        // This bitmap is fetched from the top down, so the number of the call is also the number
        // of the row.
        EXPECT_EQ(row.row, static_cast<int32_t>(i));
        EXPECT_EQ(row.rowCount, 1);
        EXPECT_EQ(row.callbackState, kCallbackStateAfter);
        EXPECT_EQ(row.callbackArg1, 0xA1A1A1A1u);
        EXPECT_EQ(row.callbackArg2, 0xB2u);
        EXPECT_EQ(row.rowExtra, kRowExtra);
    }

    // The release gets back the very values that the preparation set.
    ASSERT_EQ(recorder.releases.size(), 1u);
    const ReleaseCall& release = recorder.releases[0];
    EXPECT_EQ(release.bitmap, &bitmap->desc);
    // The addresses themselves must match, so the release can clear or change the very variables
    // that the preparation filled.
    EXPECT_EQ(release.rowSource, prepare.rowSource);
    EXPECT_EQ(release.callbackState, prepare.callbackState);
    EXPECT_EQ(release.rowBuffer, prepare.rowBuffer);
    EXPECT_EQ(release.rowBufferValue, recorder.buffer);
    EXPECT_EQ(release.rowExtra, prepare.rowExtra);
}

TEST_F(SaveTest, FailedPreparationReturnsItsValueWithTheFileClosedAndEmpty) {
    // Each value has to come back unchanged, even 0, and even -9, which fltSave also uses for
    // failures of its own.
    for (StatusCode failure : {0, -5, 7, -9, 2}) {
        SCOPED_TRACE(failure);
        recorder = RecordingKernel{};
        recorder.prepareResult = failure;
        KernelBitmapPtr bitmap(krnCreateBitmap(3, 2, 24));
        SaveRequest request = recordingRequest("p.xpm", bitmap.get());
        request.callbackState = 0x1234u;

        EXPECT_EQ(fltSave(&request), failure);
        EXPECT_EQ(request.callbackState, kCallbackStateAfter);  // written back all the same
        EXPECT_EQ(recorder.prepares.size(), 1u);
        EXPECT_TRUE(recorder.rows.empty());
        // A preparation that failed has acquired nothing, so there must be no release to pair with
        // it.
        EXPECT_TRUE(recorder.releases.empty());
        EXPECT_TRUE(fileExists("p.xpm"));
        // The file is created before the preparation and its first text is written after it, so a
        // failure in between leaves an empty file.
        EXPECT_EQ(readFile("p.xpm"), "");
        expectKernelClean();
    }
}

TEST_F(SaveTest, RowFailureAtTheSecondRowLeavesThePartialTextAndGivesMinusNine) {
    // Unlike the result of the preparation, the value of a failed row call is not passed on:
    // fltSave gives FLT_ERR_FAILED for each of these, and a positive value does not count as
    // success.
    for (StatusCode failure : {0, -1, 2, 1000}) {
        SCOPED_TRACE(failure);
        recorder = RecordingKernel{};
        recorder.failingRowCall = 1;
        recorder.rowFailure = failure;
        KernelBitmapPtr bitmap = paletteBitmap(3, 3, 2);
        setRow(bitmap.get(), 0, {1, 0, 1});
        SaveRequest request = recordingRequest("b.xpm", bitmap.get());

        EXPECT_EQ(fltSave(&request), FLT_ERR_FAILED);
        EXPECT_EQ(recorder.rows.size(), 2u);
        EXPECT_EQ(recorder.releases.size(), 1u);
        // The text ends in a lone quote because the separator and the opening quote of the second
        // row are written before that row is fetched. The first row {1, 0, 1} stands complete as
        // "#.#".
        EXPECT_EQ(readFile("b.xpm"),
                  "/* XPM */\n"
                  "static char *b[] = {\n"
                  "/* width height num_colors chars_per_pixel */\n"
                  "\"     3     3   2            1\",\n"
                  "/* colors */\n"
                  "\". c #00008080ffff\",\n"
                  "\"# c #01018080fefe\",\n"
                  "/* pixels */\n"
                  "\"#.#\",\n"
                  "\"");
        expectKernelClean();
    }
}

TEST_F(SaveTest, RowFailureInTheTwoCharacterFormFreesTheSymbolsAfterRelease) {
    recorder.failingRowCall = 0;
    // 16 bits use two-character symbols and so need the symbol list, which the palette form with
    // two colors in the test above does not allocate.
    KernelBitmapPtr bitmap(krnCreateBitmap(2, 2, 16));
    SaveRequest request = recordingRequest("f.xpm", bitmap.get());

    EXPECT_EQ(fltSave(&request), FLT_ERR_FAILED);
    EXPECT_EQ(recorder.releases.size(), 1u);
    EXPECT_TRUE(readFile("f.xpm").ends_with("/* pixels */\n\""));
    // The sanitizer build reports the symbol list if it is not freed.
}

TEST_F(SaveTest, ThePreparationMaySetUpTheBitmapItsShapeIsReadAfterwards) {
    KernelBitmapPtr bitmap = paletteBitmap(3, 2, 2);
    // The new shape is smaller than the 3 by 2 pixels that were allocated, so the rows that are
    // fetched exist. Had the module kept the earlier shape, the values line would show 3 and 2.
    recorder.duringPrepare = [](HostBitmap* b) {
        b->width = 2;
        b->height = 1;
    };
    SaveRequest request = recordingRequest("s.xpm", bitmap.get());

    EXPECT_EQ(fltSave(&request), FLT_OK);
    const std::string text = readFile("s.xpm");
    EXPECT_NE(text.find("\"     2     1   2            1\",\n"), std::string::npos);
    EXPECT_EQ(pixelSection(text), "\"..\"\n};\n");
}

TEST_F(SaveTest, APreparationThatLeavesAnUnwritableBitmapEndsWithMinusTwentySeven) {
    // The bitmap starts with 8 bits and 2 colors and so passes the check made before the file is
    // created. Each change then breaks one condition: a count below 1, a count above 256, or a
    // depth that cannot be written.
    const std::function<void(HostBitmap*)> changes[] = {
        [](HostBitmap* b) { b->colorCount = 0; },
        [](HostBitmap* b) { b->colorCount = 300; },
        [](HostBitmap* b) { b->bitsPerPixel = 4; },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        recorder = RecordingKernel{};
        recorder.duringPrepare = changes[i];
        KernelBitmapPtr bitmap = paletteBitmap(3, 2, 2);
        SaveRequest request = recordingRequest("u.xpm", bitmap.get());

        EXPECT_EQ(fltSave(&request), FLT_ERR_UNSUPPORTED);
        EXPECT_TRUE(recorder.rows.empty());
        // Here the preparation did succeed, so the release is due although nothing was written.
        EXPECT_EQ(recorder.releases.size(), 1u);
        EXPECT_EQ(readFile("u.xpm"), "");
        expectKernelClean();
    }
}

// ---- Failures before anything is created -----------------------------------------------------

TEST_F(SaveTest, UnwritableDepthsAndColorCountsAreRejectedBeforeTheFileIsCreated) {
    struct Case {
        int32_t bitsPerPixel;
        int32_t colorCount;
    };
    // For 8 bits the accepted counts run from 1 to 256, so 0 and 257 are the values just outside,
    // and the negative counts show that the comparison does not treat them as large unsigned
    // numbers that happen to fit. The remaining depths fail whatever the count is.
    const Case cases[] = {{1, 2},         {4, 16}, {8, 0},  {8, -1}, {8, 257},
                          {8, INT32_MIN}, {0, 0},  {12, 0}, {48, 0}, {-8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitsPerPixel * 1000 + c.colorCount);
        krnTestReset();
        recorder = RecordingKernel{};
        // A plain 8-bit bitmap is created and its descriptor altered, so the kernel need not be
        // able to make bitmaps of depths such as 12 or -8.
        KernelBitmapPtr bitmap(krnCreateBitmap(3, 2, 8));
        bitmap->desc.bitsPerPixel = c.bitsPerPixel;
        bitmap->desc.colorCount = c.colorCount;
        SaveRequest request = recordingRequest("d.xpm", bitmap.get());

        EXPECT_EQ(fltSave(&request), FLT_ERR_UNSUPPORTED);
        EXPECT_FALSE(fileExists("d.xpm"));
        EXPECT_EQ(krnTestStats().call(KrnService::krnOpen), 0u);
        EXPECT_TRUE(recorder.prepares.empty());
    }
}

TEST_F(SaveTest, KernelBitmapsOfOneAndFourBitsAreRejected) {
    // Here the kernel creates the bitmaps at these depths itself, and its own callbacks are in the
    // request, so the rejection does not rest on an altered descriptor.
    for (int32_t bitsPerPixel : {1, 4}) {
        SCOPED_TRACE(bitsPerPixel);
        KernelBitmapPtr bitmap(krnCreateBitmap(8, 2, bitsPerPixel));
        SaveRequest request = krnMakeSaveRequest("low.xpm", bitmap.get());
        EXPECT_EQ(fltSave(&request), FLT_ERR_UNSUPPORTED);
        EXPECT_FALSE(fileExists("low.xpm"));
    }
}

TEST_F(SaveTest, AFileThatCannotBeCreatedGivesMinusFourteenAndClosesNothing) {
    KernelBitmapPtr bitmap = paletteBitmap(3, 2, 2);
    {
        // The first attempt fails by order of the test kernel, the second because its directory
        // does not exist.
        krnTestFailNextOpen();
        SaveRequest request = recordingRequest("n.xpm", bitmap.get());
        EXPECT_EQ(fltSave(&request), FLT_ERR_OPEN);
        EXPECT_FALSE(fileExists("n.xpm"));
    }
    {
        SaveRequest request = recordingRequest("missing/n.xpm", bitmap.get());
        EXPECT_EQ(fltSave(&request), FLT_ERR_OPEN);
    }
    // Both attempts reached the kernel. The null path below must leave this count as it is.
    EXPECT_EQ(krnTestStats().call(KrnService::krnOpen), 2u);
    {
        SaveRequest request = recordingRequest(nullptr, bitmap.get());
        EXPECT_EQ(fltSave(&request), FLT_ERR_OPEN);
        EXPECT_EQ(krnTestStats().call(KrnService::krnOpen), 2u);  // a null path goes nowhere
    }
    // No handle was ever obtained, so there is nothing that could rightly be closed.
    EXPECT_EQ(krnTestStats().call(KrnService::krnClose), 0u);
    EXPECT_TRUE(recorder.prepares.empty());
}

TEST_F(SaveTest, ARequestWithoutBitmapOrCallbacksCreatesNothing) {
    KernelBitmapPtr bitmap = paletteBitmap(3, 2, 2);
    SaveRequest noBitmap = recordingRequest("x.xpm", nullptr);
    // A null bitmap is reported like a bitmap of an unwritable kind, whereas a missing callback
    // below gives FLT_ERR_FAILED.
    EXPECT_EQ(fltSave(&noBitmap), FLT_ERR_UNSUPPORTED);

    // One callback is missing per turn while the other two are present, so each of the three is
    // shown to be checked. The file must not appear either, which puts the check ahead of the
    // open.
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        SaveRequest request = recordingRequest("x.xpm", bitmap.get());
        if (missing == 0) request.prepareCallback = nullptr;
        if (missing == 1) request.releaseCallback = nullptr;
        if (missing == 2) request.rowCallback = nullptr;
        EXPECT_EQ(fltSave(&request), FLT_ERR_FAILED);
    }
    EXPECT_FALSE(fileExists("x.xpm"));
    EXPECT_TRUE(recorder.prepares.empty());
}

// ---- Exceptions from the callbacks -----------------------------------------------------------

// An exception from any of the three callbacks stays inside the module: fltSave gives -9 after
// row access has been released (when the preparation had succeeded), the symbol list freed and
// the file closed. A release that throws while a row exception unwinds is swallowed.
TEST_F(SaveTest, AThrowingCallbackEndsTheSaveWithMinusNineAndReleasesEverything) {
    const struct {
        const char* label;
        int32_t bitsPerPixel;  // 16 needs the symbol list, 8 with 2 colors does not
        bool inPrepare;
        size_t atRowCall;
        bool inRelease;
        // The throwing call is included, because recordRow stores its arguments before it throws;
        // a throw in row call 1 therefore gives 2.
        size_t rowCalls;
        // Zero for the failed preparation alone; once the preparation has succeeded there is
        // exactly one release, even if that release throws.
        size_t releases;
    } cases[] = {
        {"preparation", 16, true, SIZE_MAX, false, 0, 0},
        {"first row, palette form", 8, false, 0, false, 1, 1},
        {"second row, byte form", 16, false, 1, false, 2, 1},
        {"release after the last row", 16, false, SIZE_MAX, true, 2, 1},
        {"release while a row exception unwinds", 16, false, 0, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        krnTestReset();
        recorder = RecordingKernel{};
        recorder.throwInPrepare = c.inPrepare;
        recorder.throwingRowCall = c.atRowCall;
        recorder.throwInRelease = c.inRelease;
        KernelBitmapPtr bitmap = anyBitmap(c.bitsPerPixel, 3, 2, 2);
        SaveRequest request = recordingRequest("e.xpm", bitmap.get());

        EXPECT_EQ(fltSave(&request), FLT_ERR_FAILED);
        EXPECT_EQ(recorder.prepares.size(), 1u);
        EXPECT_EQ(recorder.rows.size(), c.rowCalls);
        // An ASSERT, because the checks below read the first element.
        ASSERT_EQ(recorder.releases.size(), c.releases);
        if (c.releases != 0) {
            EXPECT_EQ(recorder.releases[0].openFiles, 1u) << "released after the file was closed";
            EXPECT_EQ(recorder.releases[0].rowBufferValue, recorder.buffer);
        }
        // One open and one close per case: the exception must neither skip the close nor lead to a
        // second one.
        EXPECT_EQ(krnTestStats().call(KrnService::krnClose), 1u);
        expectKernelClean();
        // The sanitizer build reports the symbol list if it is not freed.
    }
}

// ---- The symbol list cannot be allocated -----------------------------------------------------

TEST_F(SaveTest, NoMemoryForTheSymbolListReleasesClosesAndGivesMinusOne) {
    struct Case {
        int32_t bitsPerPixel;
        int32_t colors;
    };
    // Each of these cases needs two-character symbols, at 65 and 256 palette colors and in the
    // byte form, and so has to allocate the list.
    for (const Case& c : {Case{8, 65}, Case{8, 256}, Case{16, 0}, Case{32, 0}}) {
        SCOPED_TRACE(c.bitsPerPixel * 1000 + c.colors);
        recorder = RecordingKernel{};
        KernelBitmapPtr bitmap = anyBitmap(c.bitsPerPixel, 3, 2, c.colors);
        SaveRequest request = recordingRequest("m.xpm", bitmap.get());
        heap.failEveryAllocation(true);

        EXPECT_EQ(fltSave(&request), FLT_ERR_MEMORY);
        // Allocations work again before the next case begins.
        heap.failEveryAllocation(false);
        EXPECT_EQ(recorder.releases.size(), 1u);
        EXPECT_TRUE(recorder.rows.empty());
        // The list is allocated after the head of the file and the colors comment have been
        // written, so the text stops exactly there. The preparation had succeeded by then, hence
        // the one release above.
        EXPECT_TRUE(readFile("m.xpm").ends_with("/* colors */\n"));
        expectKernelClean();
    }
}

TEST_F(SaveTest, OneCharacterSymbolsNeedNoSymbolList) {
    // 64 is the largest count with one-character symbols. The save succeeds although any
    // allocation by the module would fail, which shows that this form makes none it depends on.
    KernelBitmapPtr bitmap = paletteBitmap(3, 2, 64);
    heap.failEveryAllocation(true);
    SaveRequest request = krnMakeSaveRequest("o.xpm", bitmap.get());
    EXPECT_EQ(fltSave(&request), FLT_OK);
}

// ---- The array name --------------------------------------------------------------------------

struct ArrayNameCase {
    const char* fileName;
    const char* arrayName;
};

// The file name in quotes, bytes outside printable ASCII as \xNN; a null name as NULL.
void PrintTo(const ArrayNameCase& c, std::ostream* out) {
    if (c.fileName == nullptr) {
        *out << "NULL";
        return;
    }
    *out << '"';
    for (const char* p = c.fileName; *p != '\0'; ++p) {
        // char may be signed, and a byte such as 0xC3 would then be negative: the range test would
        // misjudge it and the shift would give a negative index into the digits.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F) {
            *out << *p;
        } else {
            constexpr char hex[] = "0123456789ABCDEF";
            *out << "\\x" << hex[byte >> 4] << hex[byte & 15];
        }
    }
    *out << '"';
}

// makeArrayName is called directly, without a file or a bitmap, so this suite does without the
// kernel fixture.
class SaveArrayNameTest : public ::testing::TestWithParam<ArrayNameCase> {};

TEST_P(SaveArrayNameTest, FileNameBecomesACIdentifier) {
    char name[xpm::arrayNameSize];
    // The buffer starts with characters other than zero, so a terminator that the function fails
    // to write is not supplied by chance.
    std::memset(name, '?', sizeof name);
    xpm::makeArrayName(GetParam().fileName, name);
    EXPECT_STREQ(name, GetParam().arrayName);
}

// The name is cut to 40 characters, then at its first dot, even one inside a directory name:
// "a.b\c.xpm" gives "a". Bytes that are no ASCII letter, digit or underscore become '_', so the
// two bytes of the accented letter and the tab give three. An '_' is put in front when the result
// is empty or begins with a digit.
INSTANTIATE_TEST_SUITE_P(
    SaveNames, SaveArrayNameTest,
    ::testing::Values(ArrayNameCase{"b.xpm", "b"}, ArrayNameCase{"picture", "picture"},
                      ArrayNameCase{"C:\\pics\\logo.xpm", "C__pics_logo"},
                      ArrayNameCase{"a.b\\c.xpm", "a"}, ArrayNameCase{"./x.xpm", "_"},
                      ArrayNameCase{".xpm", "_"}, ArrayNameCase{"", "_"},
                      ArrayNameCase{nullptr, "_"}, ArrayNameCase{"9lives.xpm", "_9lives"},
                      ArrayNameCase{"/tmp/my pic.xpm", "_tmp_my_pic"},
                      ArrayNameCase{"x\"};int y[]={\"", "x___int_y_____"},
                      ArrayNameCase{"a/*b*/c.xpm", "a__b__c"},
                      ArrayNameCase{"caf\xc3\xa9\t_1.xpm", "caf____1"},
                      ArrayNameCase{"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX",
                                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"},
                      // The leading '_' comes on top of the 40 characters.
                      ArrayNameCase{"0123456789012345678901234567890123456789xyz.xpm",
                                    "_0123456789012345678901234567890123456789"},
                      // The cut at 40 comes before the dot is looked for.
                      ArrayNameCase{"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN.xpm",
                                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"}));

TEST_F(SaveTest, TheDeclarationCarriesTheSanitisedName) {
#ifdef _WIN32
    // Windows forbids '"' in file names; a space and a '-' need replacing too.
    const char* fileName = "9 lives-x.xpm";
    // The digit in front brings a leading '_', and the space and the '-' become one '_' each.
    const char* declaration = "static char *_9_lives_x[] = {\n";
#else
    // The space and both quotes become '_', which gives two in a row before the word. An
    // unreplaced quote would end up in the C declaration.
    const char* fileName = "9 \"lives\".xpm";
    const char* declaration = "static char *_9__lives_[] = {\n";
#endif
    KernelBitmapPtr bitmap = paletteBitmap(1, 1, 1);
    const std::vector<std::string> lines = linesOf(saveText(bitmap.get(), fileName));
    ASSERT_GE(lines.size(), 2u);
    // The declaration is the second line, behind the XPM comment.
    EXPECT_EQ(lines[1], declaration);
}

}  // namespace
