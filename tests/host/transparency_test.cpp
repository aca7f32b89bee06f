// Transparency through the None color, checked against ImageMagick's reading of the same files,
// and pictures of any number of colors reduced to a standard 8-bit XPM file that libXpm,
// gdk-pixbuf and ImageMagick read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#if XPM_HAVE_LIBXPM
#include <X11/xpm.h>
#endif
#if XPM_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::PngKind;
using hosttest::PngPicture;
using hosttest::readTestPng;
using hosttest::Rgba;
using hosttest::runHost;
using hosttest::writeTestPng;
using hosttest::xpmText;
using ::testing::HasSubstr;

#define SKIP_WITHOUT_IMAGEMAGICK() \
    if (*hosttest::imageMagickConvert() == '\0') GTEST_SKIP() << "no ImageMagick"

// Runs ImageMagick's convert in `dir`.
void imageMagick(const std::vector<std::string>& args, const std::string& dir) {
    const auto result = hosttest::runProgram(hosttest::imageMagickConvert(), args, {dir, {}});
    ASSERT_EQ(result.exitCode, 0) << "ImageMagick failed: " << result.err;
}

void convertOk(const std::vector<std::string>& args, const std::string& dir) {
    const auto result = runHost(args, {dir, {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// The pixels of a PNG as this test sees transparency: alpha 0 or 255, and the color of a
// transparent pixel left out, since readers put different colors behind it.
std::vector<Rgba> seen(const std::string& file) {
    const auto png = readTestPng(file);
    EXPECT_TRUE(png.ok) << file << ": " << png.error;
    std::vector<Rgba> pixels;
    for (const Rgba& p : png.picture.pixels)
        pixels.push_back(p.a < 128 ? Rgba{0, 0, 0, 0} : Rgba{p.r, p.g, p.b, 255});
    return pixels;
}

size_t transparentCount(const std::vector<Rgba>& pixels) {
    return static_cast<size_t>(
        std::count_if(pixels.begin(), pixels.end(), [](const Rgba& p) { return p.a == 0; }));
}

// An icon with None around a shape of named and hexadecimal colors.
std::string iconWithNone() {
    return xpmText("icon", "6 4 4 1", {"  c None", ". c black", "r c #FF0000", "w c white"},
                   {"  ..  ", " .rr. ", " .ww. ", "  ..  "});
}

TEST(HostTransparency, NoneGivesTheTransparentPixelsThatImageMagickGives) {
    SKIP_WITHOUT_IMAGEMAGICK();
    for (const std::string& source :
         {std::string("made"), std::string(hosttest::examplesDir()) + "/icon.xpm"}) {
        SCOPED_TRACE(source);
        xpmtest::ScratchDir dir;
        const std::string xpm = source == "made" ? dir.write("in.xpm", iconWithNone()) : source;
        convertOk({"convert", xpm, "ours.png"}, dir.path());
        imageMagick({xpm, "PNG32:theirs.png"}, dir.path());
        const auto ours = seen(dir.file("ours.png"));
        EXPECT_GT(transparentCount(ours), 0u);
        EXPECT_EQ(ours, seen(dir.file("theirs.png")));
    }
}

TEST(HostTransparency, OpaqueKeepsTheNoneColorAsAColor) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", iconWithNone());
    convertOk({"convert", "in.xpm", "out.png", "--opaque"}, dir.path());
    const auto png = readTestPng(dir.file("out.png"));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_FALSE(png.hasAlpha);
    EXPECT_EQ(png.picture.at(0, 0), (Rgba{178, 192, 220, 255}));
}

TEST(HostTransparency, AnXpmThatImageMagickWritesFromATransparentPngComesBackTransparent) {
    SKIP_WITHOUT_IMAGEMAGICK();
    xpmtest::ScratchDir dir;
    PngPicture picture;
    picture.width = 7;
    picture.height = 5;
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 7; ++x)
            picture.pixels.push_back((x + y) % 3 == 0 ? Rgba{0, 0, 0, 0}
                                                      : Rgba{static_cast<uint8_t>(x * 30), 90,
                                                             static_cast<uint8_t>(y * 50), 255});
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), picture, PngKind::rgba));
    imageMagick({"in.png", "theirs.xpm"}, dir.path());
    imageMagick({"theirs.xpm", "PNG32:theirs.png"}, dir.path());
    convertOk({"convert", "theirs.xpm", "ours.png"}, dir.path());
    EXPECT_EQ(seen(dir.file("ours.png")), seen(dir.file("theirs.png")));
    EXPECT_EQ(seen(dir.file("ours.png")), seen(dir.file("in.png")));
}

// ---- Transparent PNG pixels to the None color and back -------------------------------------

struct NoneRoundTripCase {
    const char* name;
    PngKind kind;
    std::vector<std::string> options;
};

void PrintTo(const NoneRoundTripCase& c, std::ostream* os) { *os << c.name; }

class HostNoneRoundTrip : public ::testing::TestWithParam<NoneRoundTripCase> {};

TEST_P(HostNoneRoundTrip, TransparentPixelsComeBackTransparent) {
    xpmtest::ScratchDir dir;
    PngPicture picture;
    picture.width = 6;
    picture.height = 3;
    for (uint32_t i = 0; i < 18; ++i)
        picture.pixels.push_back(i % 4 == 1 ? Rgba{10, 20, 30, 0}
                                            : Rgba{static_cast<uint8_t>(i * 13), 200, 7, 255});
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), picture, GetParam().kind));
    std::vector<std::string> args{"convert", "in.png", "mid.xpm"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    convertOk(args, dir.path());
    // A standard 8-bit file: a palette and one character per pixel.
    const auto info = runHost({"info", "mid.xpm"}, {dir.path(), {}});
    EXPECT_THAT(info.out, HasSubstr("8 bits per pixel"));
    EXPECT_THAT(xpmtest::readFile(dir.file("mid.xpm")), HasSubstr("c #b200c000dc00"));
    convertOk({"convert", "mid.xpm", "out.png"}, dir.path());
    EXPECT_EQ(seen(dir.file("out.png")), seen(dir.file("in.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Pngs, HostNoneRoundTrip,
    ::testing::Values(NoneRoundTripCase{"rgba_chosen_depth", PngKind::rgba, {}},
                      NoneRoundTripCase{"rgba_depth_8", PngKind::rgba, {"--depth", "8"}},
                      NoneRoundTripCase{"palette_with_trns", PngKind::indexedAlpha, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostTransparency, ViewDrawsNoneAsTheTerminalsBackgroundUnlessOpaque) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", xpmText("in", "2 1 2 1", {"  c None", ". c white"}, {" ."}));
    EXPECT_EQ(runHost({"view", "--no-color", "--size", "2x1", "in.xpm"}, {dir.path(), {}}).out,
              " @\n");
    // 178, 192, 220 has the brightness 191: the ramp's character 7.
    EXPECT_EQ(
        runHost({"view", "--no-color", "--opaque", "--size=2x1", "in.xpm"}, {dir.path(), {}}).out,
        "#@\n");
}

// ---- Any picture as a standard 8-bit XPM ----------------------------------------------------

// 40 x 30 pixels of 1200 colors, the first rows partly transparent.
PngPicture manyColors() {
    PngPicture picture;
    picture.width = 40;
    picture.height = 30;
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            picture.pixels.push_back(Rgba{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8),
                                          static_cast<uint8_t>((x * y) % 256),
                                          static_cast<uint8_t>(y < 3 && x < 10 ? 0 : 255)});
    return picture;
}

TEST(HostQuantize, TrueColorPngBecomesAStandardXpmThatOtherReadersOpen) {
    for (const char* dither : {"", "--no-dither"}) {
        SCOPED_TRACE(dither);
        xpmtest::ScratchDir dir;
        const PngPicture picture = manyColors();
        ASSERT_TRUE(writeTestPng(dir.file("in.png"), picture, PngKind::rgba));
        std::vector<std::string> args{"convert", "in.png", "out.xpm", "--depth", "8"};
        if (*dither != '\0') args.push_back(dither);
        const auto result = runHost(args, {dir.path(), {}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");  // a standard XPM file: no note

        // Back through xpmhost: the transparent pixels are where they were, and every other
        // pixel is near its color.
        convertOk({"convert", "out.xpm", "back.png"}, dir.path());
        const auto back = seen(dir.file("back.png"));
        ASSERT_EQ(back.size(), picture.pixels.size());
        long error = 0;
        for (size_t i = 0; i < back.size(); ++i) {
            const Rgba& p = picture.pixels[i];
            ASSERT_EQ(back[i].a, p.a) << "pixel " << i;
            if (p.a == 0) continue;
            error +=
                std::abs(back[i].r - p.r) + std::abs(back[i].g - p.g) + std::abs(back[i].b - p.b);
        }
        EXPECT_LT(error / static_cast<long>(back.size()), 24) << "mean error per pixel";

#if XPM_HAVE_LIBXPM
        XpmImage image{};
        ASSERT_EQ(
            XpmReadFileToXpmImage(const_cast<char*>(dir.file("out.xpm").c_str()), &image, nullptr),
            XpmSuccess);
        EXPECT_EQ(image.width, picture.width);
        EXPECT_EQ(image.height, picture.height);
        EXPECT_LE(image.ncolors, 256u);
        EXPECT_GT(image.ncolors, 16u);
        EXPECT_EQ(image.cpp, image.ncolors <= 64 ? 1u : 2u);
        XpmFreeXpmImage(&image);
#endif
#if XPM_HAVE_GDK_PIXBUF
        GError* gdkError = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(dir.file("out.xpm").c_str(), &gdkError);
        ASSERT_NE(pixbuf, nullptr)
            << (gdkError != nullptr ? gdkError->message : "gdk-pixbuf failed");
        EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), static_cast<int>(picture.width));
        EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), static_cast<int>(picture.height));
        g_object_unref(pixbuf);
#endif
        if (*hosttest::imageMagickConvert() != '\0') imageMagick({"out.xpm", "im.png"}, dir.path());
    }
}

TEST(HostQuantize, WithoutDitheringEqualColorsGetEqualPixels) {
    // A ramp in x repeated in every row: without dithering every column is one color; with it
    // (the default) the error is spread over neighbours, so some column is not.
    xpmtest::ScratchDir dir;
    PngPicture picture;
    picture.width = 600;
    picture.height = 4;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 600; ++x)
            picture.pixels.push_back(Rgba{static_cast<uint8_t>(x % 256),
                                          static_cast<uint8_t>(x / 3),
                                          static_cast<uint8_t>(255 - x % 256), 255});
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), picture, PngKind::rgb));
    const auto columnsOfOneColor = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args{"convert", "in.png", "out.xpm", "--depth", "8"};
        args.insert(args.end(), extra.begin(), extra.end());
        convertOk(args, dir.path());
        convertOk({"convert", "out.xpm", "out.png"}, dir.path());
        const auto png = readTestPng(dir.file("out.png"));
        size_t uniform = 0;
        for (uint32_t x = 0; x < png.picture.width; ++x) {
            bool same = true;
            for (uint32_t y = 1; y < png.picture.height; ++y)
                same = same && png.picture.at(x, y) == png.picture.at(x, 0);
            uniform += same ? 1 : 0;
        }
        return uniform;
    };
    EXPECT_EQ(columnsOfOneColor({"--no-dither"}), 600u);
    EXPECT_LT(columnsOfOneColor({}), 600u);
}

TEST(HostQuantize, TheByteFormIsNotedWhenNotAskedFor) {
    xpmtest::ScratchDir dir;
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), manyColors(), PngKind::rgb));
    const auto chosen = runHost({"convert", "in.png", "out.xpm"}, {dir.path(), {}});
    EXPECT_EQ(chosen.exitCode, 0);
    EXPECT_EQ(chosen.err,
              "xpmhost: out.xpm: note: written in the module's 24-bit byte form, which other XPM "
              "readers do not open; --depth 8 writes a standard XPM file\n");
    const auto asked = runHost({"convert", "in.png", "out.xpm", "--depth", "24"}, {dir.path(), {}});
    EXPECT_EQ(asked.exitCode, 0);
    EXPECT_EQ(asked.err, "");
}

}  // namespace
