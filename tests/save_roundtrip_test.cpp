// Files written by fltSave load back through fltLoad: 16, 24 and 32-bit bitmaps byte for byte in
// the byte form, 8-bit bitmaps with the same indices and palette. Random bitmaps of odd sizes,
// in both row orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>

#include "filter/xpmfilter.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;

struct Size {
    int32_t width;
    int32_t height;
};

// Width 1, height 1, and widths whose rows are no multiple of 4 bytes.
constexpr Size kSizes[] = {{1, 1}, {1, 6}, {7, 1}, {3, 5}, {5, 3}, {13, 11}, {64, 2}};

// Row order 1 keeps row 0 first; any other value stores the last row first, in the saved file
// and in the bitmap that the stand-in kernel loads it into.
constexpr int32_t kRowOrders[] = {1, 0};

// Gives for example "13x11". GoogleTest allows only letters, digits and underscores in a
// parameterized test's name, so the separator must stay a letter.
std::string sizeName(const Size& size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Size.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Size& size, std::ostream* out) { *out << sizeName(size); }

std::string rowOrderName(int32_t rowOrder) { return rowOrder == 1 ? "TopDown" : "BottomUp"; }

class SaveRoundTripTest : public KernelTest {
protected:
    // Saves `source`, loads the file into a bitmap of the same size, depth and row order, and
    // returns that bitmap (null after a failure, which is reported).
    KernelBitmapPtr saveAndLoad(KernelBitmap* source) {
        const std::string path = dir.file("roundtrip.xpm");
        SaveRequest save = krnMakeSaveRequest(path.c_str(), source);
        // Checks here are EXPECT because GoogleTest's ASSERT macros return without a value, which
        // a function returning a bitmap cannot do. Callers stop at the null result with
        // ASSERT_TRUE.
        EXPECT_EQ(fltSave(&save), FLT_OK);
        // This runs before the destination bitmap is created, so it looks at the state that the
        // save alone left behind.
        expectKernelClean();

        KernelBitmapPtr loaded(
            krnCreateBitmap(source->desc.width, source->desc.height, source->desc.bitsPerPixel));
        if (!loaded) return nullptr;
        // The row order is set before the load request is made, so the loader meets the same order
        // that the file was saved from.
        loaded->desc.rowOrder = source->desc.rowOrder;
        LoadRequest load = krnMakeLoadRequest(path.c_str(), loaded.get());
        const StatusCode status = fltLoad(&load);
        EXPECT_EQ(status, FLT_OK);
        if (status != FLT_OK) return nullptr;
        return loaded;
    }

    // An ASSERT in here ends only this helper, not the test that called it. The length compared
    // comes from `expected`, so both bitmaps must have the same width and depth, as saveAndLoad
    // arranges.
    static void expectSameRows(KernelBitmap* expected, KernelBitmap* actual) {
        ASSERT_EQ(actual->desc.height, expected->desc.height);
        const uint32_t rowBytes = krnBitmapRowBytes(&expected->desc);
        for (int32_t y = 0; y < expected->desc.height; ++y) {
            const uint8_t* want = krnBitmapRow(expected, y);
            const uint8_t* got = krnBitmapRow(actual, y);
            ASSERT_NE(got, nullptr) << "row " << y;
            // A differing row does not stop the loop, so one run lists all rows that differ.
            EXPECT_EQ(std::memcmp(want, got, rowBytes), 0) << "row " << y << " differs";
        }
    }
};

// ---- 16, 24 and 32 bits ------------------------------------------------------------------------

class SaveRoundTripDirectTest
    : public SaveRoundTripTest,
      public ::testing::WithParamInterface<std::tuple<int32_t, Size, int32_t>> {};

TEST_P(SaveRoundTripDirectTest, EveryByteComesBack) {
    const auto [bitsPerPixel, size, rowOrder] = GetParam();
    KernelBitmapPtr source(krnCreateBitmap(size.width, size.height, bitsPerPixel));
    ASSERT_TRUE(source);
    source->desc.rowOrder = rowOrder;
    // The seed depends only on the depth, so a failure repeats with the same bytes on every run;
    // 24 bits gives 0x5EED0018.
    std::mt19937 random(0x5EED0000u + static_cast<uint32_t>(bitsPerPixel));
    const uint32_t rowBytes = krnBitmapRowBytes(&source->desc);
    for (int32_t y = 0; y < size.height; ++y) {
        uint8_t* row = krnBitmapRow(source.get(), y);
        // Bytes are filled without regard to pixel layout, so a 32-bit pixel's fourth byte and all
        // bits of a 16-bit word are random too and must survive the round trip.
        for (uint32_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(random());
    }

    KernelBitmapPtr loaded = saveAndLoad(source.get());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->desc.palette, 0u);  // byte form: no palette
    expectSameRows(source.get(), loaded.get());
}

// Three depths, seven sizes and two row orders make 42 tests.
INSTANTIATE_TEST_SUITE_P(SaveDirect, SaveRoundTripDirectTest,
                         ::testing::Combine(::testing::Values(16, 24, 32),
                                            ::testing::ValuesIn(kSizes),
                                            ::testing::ValuesIn(kRowOrders)),
                         [](const auto& info) {
                             // Builds names such as "16bit_13x11_TopDown". All three parameters
                             // are in the name because names must be unique within the suite.
                             return std::to_string(std::get<0>(info.param)) + "bit_" +
                                    sizeName(std::get<1>(info.param)) + "_" +
                                    rowOrderName(std::get<2>(info.param));
                         });

// ---- 8 bits ----------------------------------------------------------------------------------

class SaveRoundTripPaletteTest
    : public SaveRoundTripTest,
      public ::testing::WithParamInterface<std::tuple<int32_t, Size, int32_t>> {};

TEST_P(SaveRoundTripPaletteTest, IndicesAndPaletteComeBack) {
    const auto [colors, size, rowOrder] = GetParam();
    KernelBitmapPtr source(krnCreateBitmap(size.width, size.height, 8));
    ASSERT_TRUE(source);
    source->desc.rowOrder = rowOrder;
    std::mt19937 random(0x5EED0100u + static_cast<uint32_t>(colors));
    PaletteEntry palette[256] = {};
    for (int32_t k = 0; k < colors; ++k) {
        // Braces evaluate the three random() calls from left to right, so the palette is the same
        // with every compiler. Two entries may get the same color; as indices are compared later,
        // used duplicates must not be merged.
        palette[k] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                      static_cast<uint8_t>(random()), 0};
    }
    krnSetBitmapPalette(&source->desc, palette, colors);
    for (int32_t y = 0; y < size.height; ++y) {
        uint8_t* row = krnBitmapRow(source.get(), y);
        for (int32_t x = 0; x < size.width; ++x) {
            // The remainder keeps each index inside the palette: with 1 color every pixel is 0,
            // with 256 the full byte range can occur.
            row[x] = static_cast<uint8_t>(random() % static_cast<uint32_t>(colors));
        }
    }

    KernelBitmapPtr loaded = saveAndLoad(source.get());
    ASSERT_TRUE(loaded);
    expectSameRows(source.get(), loaded.get());
    // The whole palette must return, including entries that no pixel uses: a 1x1 bitmap with 256
    // colors uses one index but must still load with 256 entries. ASSERT stops the test before the
    // loop reads entries beyond a shorter palette.
    ASSERT_EQ(loaded->desc.colorCount, colors);
    for (int32_t k = 0; k < colors; ++k) {
        SCOPED_TRACE(k);
        // Only the three color components are compared; the fourth field of an entry is not
        // checked.
        EXPECT_EQ(loaded->paletteEntries[k].red, palette[k].red);
        EXPECT_EQ(loaded->paletteEntries[k].green, palette[k].green);
        EXPECT_EQ(loaded->paletteEntries[k].blue, palette[k].blue);
    }
}

// Six color counts, seven sizes and two row orders make 84 tests. The counts include both ends of
// the range, 1 and 256, and the values on either side of 64.
INSTANTIATE_TEST_SUITE_P(SavePalette, SaveRoundTripPaletteTest,
                         ::testing::Combine(::testing::Values(1, 2, 63, 64, 65, 256),
                                            ::testing::ValuesIn(kSizes),
                                            ::testing::ValuesIn(kRowOrders)),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param)) + "colors_" +
                                    sizeName(std::get<1>(info.param)) + "_" +
                                    rowOrderName(std::get<2>(info.param));
                         });

}  // namespace
