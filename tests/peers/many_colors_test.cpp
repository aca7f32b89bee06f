// Ordinary XPM pictures of more than 256 colors, as netpbm's ppmtoxpm and
// libXpm write them, load at 24 bits, the depth that fltInfo reports, with
// every pixel equal to libXpm's decode.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "peers/peer_io.h"
#include "support/test_support.h"

namespace {

using peers::Picture;
using peers::Rgb;

struct ManyColorsCase {
    int32_t colors, width, height;
};
// Two and three characters per pixel in both writers: ppmtoxpm and the symbols
// below take a third character beyond a few thousand colors. 3019 colors lost
// up to 7 of 255 in a component when such pictures were reduced to 16 bits.
constexpr ManyColorsCase manyColorsCases[] = {
    {257, 17, 17}, {300, 31, 11}, {1000, 40, 27}, {3019, 64, 48}, {4000, 64, 63}, {9000, 97, 95},
};
// Beyond 65535 colors too, written by libXpm only: libXpm's reading of it costs
// seconds, and a second writer adds nothing there.
constexpr ManyColorsCase seventyThousandColors{70000, 280, 251};

// A picture of exactly `colors` distinct random colors, every one of them used.
Picture randomManyColorPicture(const ManyColorsCase& c, uint32_t seed, std::vector<Rgb>& palette,
                               std::vector<uint32_t>& indices) {
    std::mt19937 random(seed);
    std::set<uint32_t> seen;
    palette.clear();
    while (static_cast<int32_t>(palette.size()) < c.colors) {
        const uint32_t rgb = random() & 0xFFFFFF;
        if (!seen.insert(rgb).second) continue;
        palette.push_back(Rgb{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb)});
    }
    Picture picture{c.width, c.height, {}, {}};
    indices.clear();
    for (int32_t i = 0; i < c.width * c.height; ++i) {
        indices.push_back(i < c.colors ? static_cast<uint32_t>(i)
                                       : static_cast<uint32_t>(random() % c.colors));
        picture.pixels.push_back(palette[indices.back()]);
    }
    return picture;
}

class ManyColorsTest : public xpmtest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        std::string error;
        ASSERT_TRUE(names.load(error)) << error;
    }

    // Loads `path` with the module and compares it with libXpm's decode of the
    // same file, which must itself be `written`.
    void expectLoadsAsPeerDecodes(const std::string& path, const Picture& written) {
        const peers::LibXpmPicture decoded = peers::readWithLibXpm(path);
        ASSERT_GE(decoded.status, 0);
        ASSERT_GT(decoded.colors.size(), 256u);
        std::string error;
        const std::optional<Picture> reference = peers::resolvedPicture(decoded, names, error);
        ASSERT_TRUE(reference) << error;
        ASSERT_EQ(peers::firstDifference(written, *reference), "") << "the peer's own decode";

        const peers::ModuleResult loaded = peers::loadWithModule(path);
        ASSERT_EQ(loaded.status, FLT_OK);
        EXPECT_EQ(loaded.bitsPerPixel, 24);
        EXPECT_EQ(loaded.bitmap->desc.palette, 0u);
        EXPECT_EQ(peers::firstDifference(*reference, loaded.picture), "");
    }

    peers::X11Names names;
};

TEST_F(ManyColorsTest, PicturesWrittenByPpmtoxpmLoadExactly) {
    if (const auto why = peers::netpbmMissing()) GTEST_SKIP() << *why;
    for (const ManyColorsCase& c : manyColorsCases) {
        SCOPED_TRACE(testing::Message() << c.colors << " colors, " << c.width << "x" << c.height);
        std::vector<Rgb> palette;
        std::vector<uint32_t> indices;
        const Picture picture = randomManyColorPicture(c, 0x99700000u + c.colors, palette, indices);
        const std::string path = dir.file("ppmtoxpm.xpm");
        std::string error;
        ASSERT_TRUE(peers::writeWithPpmtoxpm(picture, dir.path(), path, error)) << error;
        expectLoadsAsPeerDecodes(path, picture);
    }
}

TEST_F(ManyColorsTest, PicturesWrittenByLibXpmLoadExactly) {
    std::string alphabet;
    for (char ch = '#'; ch <= '~'; ++ch) {
        if (ch != '\\') alphabet += ch;
    }
    std::vector<ManyColorsCase> cases(std::begin(manyColorsCases), std::end(manyColorsCases));
    cases.push_back(seventyThousandColors);
    for (const ManyColorsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colors << " colors, " << c.width << "x" << c.height);
        std::vector<Rgb> palette;
        std::vector<uint32_t> indices;
        const Picture picture = randomManyColorPicture(c, 0x11B70000u + c.colors, palette, indices);
        const size_t n = alphabet.size();
        const bool three = static_cast<size_t>(c.colors) > n * n;
        std::vector<std::string> symbols, values;
        for (int32_t k = 0; k < c.colors; ++k) {
            const size_t i = static_cast<size_t>(k);
            symbols.push_back(
                three ? std::string{alphabet[i / (n * n)], alphabet[i / n % n], alphabet[i % n]}
                      : std::string{alphabet[i / n], alphabet[i % n]});
            char value[8];
            std::snprintf(value, sizeof value, "#%02x%02x%02x", palette[i].red, palette[i].green,
                          palette[i].blue);
            values.emplace_back(value);
        }
        const std::string path = dir.file("libxpm.xpm");
        ASSERT_EQ(peers::writeWithLibXpm(path, c.width, c.height, symbols, values, indices), 0);
        expectLoadsAsPeerDecodes(path, picture);
    }
}

}  // namespace
