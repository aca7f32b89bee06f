// Files the module writes, read by other XPM tools, and files other tools write, read by the
// module: every pixel's color must come through exactly.
#include <gtest/gtest.h>

#include <random>

#include "peers/peer_io.h"
#include "support/test_support.h"

namespace {

using peers::Picture;
using peers::Rgb;

class ExchangeTest : public xpmtest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        std::string error;
        ASSERT_TRUE(names.load(error)) << error;
    }

    peers::X11Names names;
};

struct PaletteCase {
    int32_t colors, width, height;
};
// 1x1, odd sizes, both symbol widths of the writer (64 colors or fewer take one character).
constexpr PaletteCase paletteCases[] = {
    {1, 1, 1}, {2, 3, 5}, {17, 1, 13}, {64, 17, 1}, {65, 31, 29}, {200, 9, 7}, {256, 33, 17},
};

// A random 8-bit kernel bitmap of `colors` palette colors, and its picture.
KernelBitmapPtr randomPaletteBitmap(const PaletteCase& c, uint32_t seed, Picture& picture) {
    std::mt19937 random(seed);
    KernelBitmapPtr bitmap(krnCreateBitmap(c.width, c.height, 8));
    PaletteEntry palette[256] = {};
    for (int32_t k = 0; k < c.colors; ++k) {
        palette[k] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                      static_cast<uint8_t>(random()), 0};
    }
    krnSetBitmapPalette(&bitmap->desc, palette, c.colors);
    picture = Picture{c.width, c.height, {}, {}};
    for (int32_t y = 0; y < c.height; ++y) {
        uint8_t* row = krnBitmapRow(bitmap.get(), y);
        for (int32_t x = 0; x < c.width; ++x) {
            row[x] = static_cast<uint8_t>(random() % static_cast<uint32_t>(c.colors));
            const PaletteEntry& e = palette[row[x]];
            picture.pixels.push_back(Rgb{e.red, e.green, e.blue});
        }
    }
    return bitmap;
}

TEST_F(ExchangeTest, PeersReadRandomPalettePicturesAsTheModuleWroteThem) {
    if (const auto why = peers::netpbmMissing()) GTEST_SKIP() << *why;
    for (const PaletteCase& c : paletteCases) {
        SCOPED_TRACE(testing::Message() << c.colors << " colors, " << c.width << "x" << c.height);
        Picture expected;
        KernelBitmapPtr bitmap = randomPaletteBitmap(c, 0x9EE50000u + c.colors, expected);
        const std::string path = dir.file("written.xpm");
        ASSERT_EQ(peers::saveWithModule(*bitmap, path), FLT_OK);
        for (const std::string& problem : peers::peersDisagree(path, expected, names)) {
            ADD_FAILURE() << problem;
        }
    }
}

// Every value of every component, written by the module, reads back exactly in every peer: the
// readers that scale 16-bit components to 8 bits by 255/65535 get the byte back only when the
// written component is the byte times 257.
TEST_F(ExchangeTest, PeersReadEveryComponentValueExactly) {
    if (const auto why = peers::netpbmMissing()) GTEST_SKIP() << *why;
    KernelBitmapPtr bitmap(krnCreateBitmap(16, 16, 8));
    PaletteEntry palette[256] = {};
    Picture expected{16, 16, {}, {}};
    for (int32_t k = 0; k < 256; ++k) {
        const auto value = static_cast<uint8_t>(k);
        palette[k] = {static_cast<uint8_t>(value * 97), static_cast<uint8_t>(255 - value), value,
                      0};
        krnBitmapRow(bitmap.get(), k / 16)[k % 16] = value;
        expected.pixels.push_back(Rgb{palette[k].red, palette[k].green, palette[k].blue});
    }
    krnSetBitmapPalette(&bitmap->desc, palette, 256);
    const std::string path = dir.file("every-value.xpm");
    ASSERT_EQ(peers::saveWithModule(*bitmap, path), FLT_OK);
    for (const std::string& problem : peers::peersDisagree(path, expected, names))
        ADD_FAILURE() << problem;
}

TEST_F(ExchangeTest, ModuleReadsRandomPalettePicturesThatLibXpmWrote) {
    // Symbols of the fewest printable characters that the colors need, and of 3 and of 7 (the
    // most the module takes); colors alternately as "#RRGGBB" and as "#RRRRGGGGBBBB" with random
    // low digits.
    std::string alphabet;
    for (char ch = ' '; ch <= '~'; ++ch) {
        if (ch != '"' && ch != '\\') alphabet += ch;
    }
    const size_t n = alphabet.size();
    for (const PaletteCase& c : paletteCases) {
        for (const size_t charsPerPixel : {c.colors > static_cast<int32_t>(n) ? 2u : 1u, 3u, 7u}) {
            SCOPED_TRACE(testing::Message() << c.colors << " colors, " << c.width << "x" << c.height
                                            << ", " << charsPerPixel << " characters per pixel");
            std::mt19937 random(0x11B0000u + c.colors);
            std::vector<std::string> symbols, values;
            std::vector<Rgb> colors;
            for (int32_t k = 0; k < c.colors; ++k) {
                std::string symbol(charsPerPixel, alphabet[0]);
                for (size_t d = 0, rest = static_cast<size_t>(k); d < charsPerPixel && rest > 0;
                     ++d, rest /= n) {
                    symbol[charsPerPixel - 1 - d] = alphabet[rest % n];
                }
                symbols.push_back(symbol);
                const Rgb rgb{static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                              static_cast<uint8_t>(random())};
                char value[16];
                if (k % 2 == 0) {
                    std::snprintf(value, sizeof value, "#%02X%02X%02X", rgb.red, rgb.green,
                                  rgb.blue);
                } else {
                    std::snprintf(value, sizeof value, "#%02x%02x%02x%02x%02x%02x", rgb.red,
                                  static_cast<unsigned>(random() & 255), rgb.green,
                                  static_cast<unsigned>(random() & 255), rgb.blue,
                                  static_cast<unsigned>(random() & 255));
                }
                values.emplace_back(value);
                colors.push_back(rgb);
            }
            Picture expected{c.width, c.height, {}, {}};
            std::vector<uint32_t> indices;
            for (int32_t i = 0; i < c.width * c.height; ++i) {
                indices.push_back(
                    static_cast<uint32_t>(random() % static_cast<uint32_t>(c.colors)));
                expected.pixels.push_back(colors[indices.back()]);
            }
            const std::string path = dir.file("libxpm.xpm");
            ASSERT_EQ(peers::writeWithLibXpm(path, c.width, c.height, symbols, values, indices), 0);
            const peers::ModuleResult loaded = peers::loadWithModule(path);
            ASSERT_EQ(loaded.status, FLT_OK);
            EXPECT_EQ(loaded.bitsPerPixel, 8);
            EXPECT_EQ(peers::firstDifference(expected, loaded.picture), "");
        }
    }
}

TEST_F(ExchangeTest, ModuleReadsRandomPalettePicturesThatImageMagickWrote) {
    for (const PaletteCase& c : paletteCases) {
        SCOPED_TRACE(testing::Message() << c.colors << " colors, " << c.width << "x" << c.height);
        Picture expected;
        randomPaletteBitmap(c, 0x1A6E0000u + c.colors, expected);
        const std::string path = dir.file("magick.xpm");
        std::string error;
        ASSERT_TRUE(peers::writeWithMagick(expected, path, error)) << error;
        const peers::ModuleResult loaded = peers::loadWithModule(path);
        ASSERT_EQ(loaded.status, FLT_OK);
        EXPECT_EQ(peers::firstDifference(expected, loaded.picture), "");
    }
}

// ImageMagick writes a color that has an X11 name by that name ("navy" for 0,0,128); the module
// resolves names with its own table, which has other values for some of them.
TEST_F(ExchangeTest, ImageMagickWritesNamesThatTheModuleResolvesWithItsTable) {
    const Picture picture{3, 1, {{0, 0, 0}, {255, 255, 255}, {0, 0, 128}}, {}};
    const std::string path = dir.file("named.xpm");
    std::string error;
    ASSERT_TRUE(peers::writeWithMagick(picture, path, error)) << error;
    ASSERT_NE(xpmtest::readFile(path).find(" c navy\""), std::string::npos);
    const peers::ModuleResult loaded = peers::loadWithModule(path);
    ASSERT_EQ(loaded.status, FLT_OK);
    EXPECT_EQ(loaded.picture.pixels, (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}, {35, 35, 117}}));
}

// The byte form of 16, 24 and 32-bit bitmaps is the module's own: the other readers refuse it.
// What each one says is printed for the README.
TEST_F(ExchangeTest, PeersRefuseTheByteForm) {
    for (const int32_t bitsPerPixel : {16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << bitsPerPixel << " bits");
        KernelBitmapPtr bitmap(krnCreateBitmap(7, 5, bitsPerPixel));
        std::mt19937 random(0xB17E0000u + bitsPerPixel);
        for (int32_t y = 0; y < 5; ++y) {
            uint8_t* row = krnBitmapRow(bitmap.get(), y);
            for (uint32_t i = 0; i < krnBitmapRowBytes(&bitmap->desc); ++i) {
                row[i] = static_cast<uint8_t>(random());
            }
        }
        const std::string path = dir.file("byteform.xpm");
        ASSERT_EQ(peers::saveWithModule(*bitmap, path), FLT_OK);

        const peers::LibXpmPicture decoded = peers::readWithLibXpm(path);
        EXPECT_LT(decoded.status, 0) << "libXpm reads the byte form";
        std::string gdkError, magickError;
        EXPECT_FALSE(peers::readWithGdkPixbuf(path, gdkError)) << "gdk-pixbuf reads the byte form";
        EXPECT_FALSE(peers::readWithMagick(path, magickError)) << "ImageMagick reads the byte form";
        std::cout << bitsPerPixel << "-bit byte form: libXpm " << decoded.status
                  << "; gdk-pixbuf: " << gdkError << "; ImageMagick: " << magickError << "\n";
    }
}

}  // namespace
