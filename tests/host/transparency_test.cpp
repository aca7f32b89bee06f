// Transparency through the None color, checked against ImageMagick's reading of the same files,
// and pictures of any number of colors reduced to a standard 8-bit XPM file that libXpm,
// gdk-pixbuf and ImageMagick read.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <tuple>

#include "host_files.h"
#include "peer_readers.h"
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

std::vector<bool> clearMask(const PngPicture& picture) {
    std::vector<bool> mask;
    for (const Rgba& p : picture.pixels) mask.push_back(p.a < 128);
    return mask;
}

// Every reader opens `file` as a picture of that size whose transparent pixels are `clear`.
void expectPeersSee(const std::string& file, const std::string& scratch, uint32_t width,
                    uint32_t height, const std::vector<bool>& clear) {
    for (const hosttest::PeerView& view : hosttest::peerViews(file, scratch)) {
        SCOPED_TRACE(view.reader);
        ASSERT_TRUE(view.opened) << view.error;
        EXPECT_EQ(view.width, width);
        EXPECT_EQ(view.height, height);
        EXPECT_EQ(view.clear, clear);
    }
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
    // An XPM file written with --opaque holds the color, which other readers show opaque.
    convertOk({"convert", "in.xpm", "out.xpm", "--opaque"}, dir.path());
    const std::string text = xpmtest::readFile(dir.file("out.xpm"));
    EXPECT_EQ(text.find("None"), std::string::npos) << text;
    EXPECT_NE(text.find(" c #b2b2c0c0dcdc\","), std::string::npos) << text;
    expectPeersSee(dir.file("out.xpm"), dir.path(), 6, 4, std::vector<bool>(24, false));
}

// ---- Which files hold transparency, and what other readers see of it -----------------------

struct NoneLineCase {
    const char* name;
    const char* line;  // the color line of the symbol ' ' in a 3 x 2 picture of ' ' and '.'
    bool clear;        // its pixels are transparent
};

void PrintTo(const NoneLineCase& c, std::ostream* os) { *os << c.name; }

class HostNoneLine : public ::testing::TestWithParam<NoneLineCase> {};

// The None color is transparency only in files whose color lines say None: a real #B2C0DC stays
// a color, in a PNG and in the XPM file written again, for xpmhost and for other readers.
TEST_P(HostNoneLine, DecidesWhetherTheNoneColorIsTransparent) {
    const NoneLineCase& c = GetParam();
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", xpmText("in", "3 2 2 1", {c.line, ". c #102030"}, {" ..", ". ."}));
    const std::vector<bool> clear{c.clear, false, false, false, c.clear, false};

    convertOk({"convert", "in.xpm", "out.png"}, dir.path());
    const auto png = readTestPng(dir.file("out.png"));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.picture.at(0, 0), (Rgba{178, 192, 220, static_cast<uint8_t>(c.clear ? 0 : 255)}));

    convertOk({"convert", "in.xpm", "out.xpm"}, dir.path());
    const std::string text = xpmtest::readFile(dir.file("out.xpm"));
    EXPECT_EQ(text.find(" c None\",") != std::string::npos, c.clear) << text;
    EXPECT_EQ(text.find("#b2b2c0c0dcdc") != std::string::npos, !c.clear) << text;
    expectPeersSee(dir.file("out.xpm"), dir.path(), 3, 2, clear);
    // Written again by xpmhost (under the same name, for the same array name), the file keeps
    // its transparency or its opaque color.
    std::filesystem::create_directory(dir.file("again"));
    convertOk({"convert", "out.xpm", "again/out.xpm"}, dir.path());
    EXPECT_EQ(xpmtest::readFile(dir.file("again/out.xpm")), text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HostNoneLine,
    ::testing::Values(NoneLineCase{"None", "  c None", true},
                      NoneLineCase{"none_lower_case", "  c none", true},
                      NoneLineCase{"NONE_upper_case", "  c NONE", true},
                      NoneLineCase{"mono_key_only", "  m None", true},
                      NoneLineCase{"symbolic_name_beside_none", "  s mask c None", true},
                      NoneLineCase{"real_color", "  c #B2C0DC", false},
                      NoneLineCase{"real_color_long_form", "  c #b2b2c0c0dcdc", false},
                      NoneLineCase{"color_key_before_mono_none", "  c #B2C0DC m None", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An ordinary file of more than 256 colors arrives without palette, its None pixels in the None
// color: they stay transparent in a PNG and in the standard XPM file written from it.
// An XPM file of two-character symbols, `width` x `height`: color line 0 says None, the lines of
// `special` follow it, and every other of the `colors` lines has a color of its own; `pick` gives
// each pixel's color line. `clear` receives the pixels of line 0.
template <typename Pick>
std::string symbolFile(uint32_t width, uint32_t height, uint32_t colors,
                       const std::vector<std::string>& special, Pick pick,
                       std::vector<bool>& clear) {
    const auto symbol = [](uint32_t k) {
        return std::string{static_cast<char>('#' + k % 80), static_cast<char>('#' + k / 80)};
    };
    std::vector<std::string> lines{symbol(0) + " c None"};
    for (const std::string& pairs : special) lines.push_back(symbol(lines.size()) + " " + pairs);
    for (uint32_t k = static_cast<uint32_t>(lines.size()); k < colors; ++k) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", k % 256, 40 + k / 256, (k * 37) % 256);
        lines.push_back(symbol(k) + " c " + hex);
    }
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < height; ++y) {
        std::string row;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t k = pick(x, y);
            row += symbol(k);
            clear.push_back(k == 0);
        }
        rows.push_back(row);
    }
    return xpmText(
        "in",
        std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(colors) + " 2",
        lines, rows);
}

TEST(HostTransparency, AFileOfMoreThan256ColorsKeepsItsClearPixels) {
    xpmtest::ScratchDir dir;
    const uint32_t width = 20, height = 15, colors = 300;
    std::vector<bool> clear;
    dir.write("many.xpm", symbolFile(
                              width, height, colors, {},
                              [&](uint32_t x, uint32_t y) {
                                  return (x + y) % 3 == 0 ? 0 : (y * width + x) % colors;
                              },
                              clear));

    convertOk({"convert", "many.xpm", "many.png"}, dir.path());
    const auto png = readTestPng(dir.file("many.png"));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(clearMask(png.picture), clear);
    convertOk({"convert", "many.xpm", "out.xpm"}, dir.path());
    expectPeersSee(dir.file("out.xpm"), dir.path(), width, height, clear);
}

// Transparency goes by color line: beside a line that says None, a line whose color is #B2C0DC
// keeps its pixels opaque, in a palette picture and in one of more than 256 colors, in the PNG
// and in the XPM file written from it, for xpmhost and for other readers.
struct OpaqueNoneColorCase {
    const char* name;
    uint32_t colors;  // color lines: None, #B2C0DC, the rest other colors
};

void PrintTo(const OpaqueNoneColorCase& c, std::ostream* os) { *os << c.name; }

class HostOpaqueNoneColor : public ::testing::TestWithParam<OpaqueNoneColorCase> {};

TEST_P(HostOpaqueNoneColor, StaysOpaqueBesideALineThatSaysNone) {
    const uint32_t colors = GetParam().colors;
    const uint32_t width = 9, height = 4;
    std::vector<bool> clear;
    xpmtest::ScratchDir dir;
    // Line 0 None, line 1 #B2C0DC, a third of the pixels each.
    dir.write("in.xpm", symbolFile(
                            width, height, colors, {"c #B2C0DC"},
                            [&](uint32_t x, uint32_t y) {
                                return (x + y) % 3 == 2 ? 2 + (y * width + x) % (colors - 2)
                                                        : (x + y) % 3;
                            },
                            clear));

    convertOk({"convert", "in.xpm", "out.png"}, dir.path());
    const auto png = readTestPng(dir.file("out.png"));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(clearMask(png.picture), clear);
    EXPECT_EQ(png.picture.at(1, 0), (Rgba{178, 192, 220, 255}));
    const auto clearCount = std::count(clear.begin(), clear.end(), true);
    EXPECT_THAT(runHost({"info", "--verbose", "in.xpm"}, {dir.path(), {}}).out,
                HasSubstr("  None color (#B2C0DC): present, " + std::to_string(clearCount) +
                          " pixels; 12 pixels of that color are opaque, since their color lines "
                          "do not say None\n"));

    convertOk({"convert", "in.xpm", "out.xpm"}, dir.path());
    const std::string text = xpmtest::readFile(dir.file("out.xpm"));
    EXPECT_THAT(text, HasSubstr(" c None\",\n"));
    EXPECT_THAT(text, HasSubstr(" c #b2b2c0c0dcdc\",\n"));
    expectPeersSee(dir.file("out.xpm"), dir.path(), width, height, clear);
    convertOk({"convert", "out.xpm", "back.png"}, dir.path());
    EXPECT_EQ(seen(dir.file("back.png")), seen(dir.file("out.png")));
}

INSTANTIATE_TEST_SUITE_P(Files, HostOpaqueNoneColor,
                         ::testing::Values(OpaqueNoneColorCase{"palette", 5},
                                           OpaqueNoneColorCase{"more_than_256_colors", 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// A PNG with both transparent pixels and opaque ones of #B2C0DC keeps both through an XPM file.
TEST(HostTransparency, APngsOpaqueNoneColorStaysOpaqueThroughXpm) {
    xpmtest::ScratchDir dir;
    PngPicture picture;
    picture.width = 5;
    picture.height = 2;
    for (uint32_t i = 0; i < 10; ++i)
        picture.pixels.push_back(i % 3 == 0   ? Rgba{0, 0, 0, 0}
                                 : i % 3 == 1 ? Rgba{178, 192, 220, 255}
                                              : Rgba{static_cast<uint8_t>(i * 20), 50, 60, 255});
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), picture, PngKind::rgba));
    convertOk({"convert", "in.png", "mid.xpm"}, dir.path());
    expectPeersSee(dir.file("mid.xpm"), dir.path(), picture.width, picture.height,
                   clearMask(picture));
    convertOk({"convert", "mid.xpm", "out.png"}, dir.path());
    EXPECT_EQ(seen(dir.file("out.png")), seen(dir.file("in.png")));
}

// netpbm refuses a file of two None lines: two of the source become one.
TEST(HostTransparency, TwoNoneLinesBecomeOne) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm",
              xpmText("in", "3 2 3 1", {"  c None", "- c none", ". c #102030"}, {" -.", ".- "}));
    convertOk({"convert", "in.xpm", "out.xpm"}, dir.path());
    const std::string text = xpmtest::readFile(dir.file("out.xpm"));
    EXPECT_EQ(text.find(" c None"), text.rfind(" c None")) << text;
    expectPeersSee(dir.file("out.xpm"), dir.path(), 3, 2, {true, true, false, false, true, true});
}

TEST(HostTransparency, AnIconWithNoneKeepsItsClearPixelsThroughXpmToXpm) {
    xpmtest::ScratchDir dir;
    const std::string icon = std::string(hosttest::examplesDir()) + "/icon.xpm";
    convertOk({"convert", icon, "out.xpm"}, dir.path());
    convertOk({"convert", icon, "icon.png"}, dir.path());
    const auto png = readTestPng(dir.file("icon.png"));
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_GT(transparentCount(seen(dir.file("icon.png"))), 0u);
    expectPeersSee(dir.file("out.xpm"), dir.path(), png.picture.width, png.picture.height,
                   clearMask(png.picture));
    // Standard input to standard output, and into a FIFO, too.
    hosttest::RunOptions options(dir.path(), {});
    options.input = xpmtest::readFile(icon);
    const auto piped = runHost({"convert", "-", "--to", "xpm", "-"}, options);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_THAT(piped.out, HasSubstr(" c None\",\n"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::string received;
    std::atomic<bool> read{false};
    std::thread reader([&] {
        received = xpmtest::readFile(dir.file("fifo"));
        read = true;
    });
    const auto fifo = runHost({"convert", icon, "fifo", "--to", "xpm"}, {dir.path(), {}});
    while (!read) {  // a host that never opened the FIFO leaves the reader waiting for a writer
        const int writer = open(dir.file("fifo").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        std::this_thread::yield();
    }
    reader.join();
    EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
    EXPECT_THAT(received, HasSubstr(" c None\",\n"));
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
    // The transparent pixels' color line says None, for every other reader.
    EXPECT_THAT(xpmtest::readFile(dir.file("mid.xpm")), HasSubstr(" c None\",\n"));
    expectPeersSee(dir.file("mid.xpm"), dir.path(), picture.width, picture.height,
                   clearMask(picture));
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

// 64 x 48 pixels as a photograph has them: smooth gradients under noise, nearly every pixel a
// color of its own.
PngPicture photoLike() {
    PngPicture picture;
    picture.width = 64;
    picture.height = 48;
    uint32_t state = 12345;
    const auto noise = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<int>(state >> 16 & 31) - 16;
    };
    const auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.pixels.push_back(Rgba{clamp(60 + x * 2 + noise()), clamp(200 - y * 3 + noise()),
                                          clamp(90 + (x * y) / 20 + noise()), 255});
    return picture;
}

// distinct colors of a picture as an 8-bit file keeps them: transparency as one color.
size_t distinctEightBitColors(const PngPicture& picture) {
    std::set<std::tuple<int, int, int>> colors;
    for (const Rgba& p : picture.pixels)
        colors.insert(p.a < 128 ? std::tuple{-1, 0, 0} : std::tuple<int, int, int>{p.r, p.g, p.b});
    return colors.size();
}

struct DefaultXpmCase {
    const char* name;
    PngPicture picture;
    PngKind kind;
    bool reduced;    // more than 256 colors
    bool flattened;  // partial transparency
};

void PrintTo(const DefaultXpmCase& c, std::ostream* os) { *os << c.name; }

class HostDefaultXpm : public ::testing::TestWithParam<DefaultXpmCase> {};

// Without --depth every XPM output is a standard palette file: exact up to 256 colors, else
// reduced with a note that says how many colors there were and what keeps them.
TEST_P(HostDefaultXpm, IsAStandardFileThatEveryReaderOpens) {
    const DefaultXpmCase& c = GetParam();
    xpmtest::ScratchDir dir;
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), c.picture, c.kind));
    const PngPicture source = readTestPng(dir.file("in.png")).picture;
    const auto result = runHost({"convert", "in.png", "out.xpm"}, {dir.path(), {}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string note;
    if (c.reduced) note = std::to_string(distinctEightBitColors(source)) + " colors reduced to 256";
    if (c.reduced && c.flattened) note += " and ";
    if (c.flattened) note += "partial transparency made opaque or clear";
    if (!note.empty())
        note = "xpmhost: out.xpm: note: " + note +
               (c.flattened ? (c.reduced ? "; --depth 32 keeps both" : "; --depth 32 keeps it")
                            : "; --depth 16|24|32 keeps every color") +
               " in the module's own form, which only this module reads\n";
    EXPECT_EQ(result.err, note);
    EXPECT_THAT(runHost({"info", "out.xpm"}, {dir.path(), {}}).out, HasSubstr("8 bits per pixel"));
    expectPeersSee(dir.file("out.xpm"), dir.path(), source.width, source.height, clearMask(source));
    if (note.empty()) {
        convertOk({"convert", "out.xpm", "back.png"}, dir.path());
        EXPECT_EQ(seen(dir.file("back.png")), seen(dir.file("in.png")));
    }
}

PngPicture partlyTransparent(uint32_t colors) {
    PngPicture picture = hosttest::distinctColors(20, 20, colors);
    for (size_t i = 0; i < picture.pixels.size(); i += 7) picture.pixels[i].a = i % 2 ? 0 : 90;
    return picture;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, HostDefaultXpm,
    ::testing::Values(DefaultXpmCase{"photo", photoLike(), PngKind::rgb, true, false},
                      DefaultXpmCase{"colors_256", hosttest::distinctColors(16, 16, 256),
                                     PngKind::rgb, false, false},
                      DefaultXpmCase{"colors_257", hosttest::distinctColors(17, 17, 257),
                                     PngKind::rgb, true, false},
                      DefaultXpmCase{"clear_and_opaque", manyColors(), PngKind::rgba, true, false},
                      DefaultXpmCase{"partial_alpha_few_colors", partlyTransparent(40),
                                     PngKind::rgba, false, true},
                      DefaultXpmCase{"partial_alpha_many_colors", partlyTransparent(400),
                                     PngKind::rgba, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The module's byte form as input, written again without --depth: a standard file too.
TEST(HostDefaultXpmFromXpm, TheByteFormBecomesAStandardFile) {
    xpmtest::ScratchDir dir;
    const std::string wheel = std::string(hosttest::examplesDir()) + "/wheel.xpm";
    convertOk({"convert", wheel, "wheel.png"}, dir.path());
    const PngPicture source = readTestPng(dir.file("wheel.png")).picture;
    const auto result = runHost({"convert", wheel, "out.xpm"}, {dir.path(), {}});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err,
              "xpmhost: out.xpm: note: " + std::to_string(distinctEightBitColors(source)) +
                  " colors reduced to 256; --depth 16|24|32 keeps every color in the "
                  "module's own form, which only this module reads\n");
    expectPeersSee(dir.file("out.xpm"), dir.path(), source.width, source.height, clearMask(source));
    const auto asked = runHost({"convert", wheel, "out.xpm", "--depth", "24"}, {dir.path(), {}});
    EXPECT_EQ(asked.exitCode, 0);
    EXPECT_EQ(asked.err, "");
    // A note is no warning: --strict leaves it a note, --quiet leaves it out.
    EXPECT_EQ(runHost({"convert", "--strict", wheel, "out.xpm"}, {dir.path(), {}}).err, result.err);
    const auto quiet = runHost({"convert", "--quiet", wheel, "out.xpm"}, {dir.path(), {}});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(HostQuantize, DepthEightReducesWithoutANoteAndStaysNearTheColors) {
    for (const char* dither : {"", "--no-dither"}) {
        SCOPED_TRACE(dither);
        xpmtest::ScratchDir dir;
        const PngPicture picture = manyColors();
        ASSERT_TRUE(writeTestPng(dir.file("in.png"), picture, PngKind::rgba));
        std::vector<std::string> args{"convert", "in.png", "out.xpm", "--depth", "8"};
        if (*dither != '\0') args.push_back(dither);
        const auto result = runHost(args, {dir.path(), {}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");  // asked for: no note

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
        expectPeersSee(dir.file("out.xpm"), dir.path(), picture.width, picture.height,
                       clearMask(picture));
    }
}

// A ramp of 600 colors in x, repeated in every row.
PngPicture rampPicture() {
    PngPicture picture;
    picture.width = 600;
    picture.height = 4;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 600; ++x)
            picture.pixels.push_back(Rgba{static_cast<uint8_t>(x % 256),
                                          static_cast<uint8_t>(x / 3),
                                          static_cast<uint8_t>(255 - x % 256), 255});
    return picture;
}

// in.png to out.xpm in the scratch directory, reduced to 8 bits with `extra` options.
void reduceWith(const std::string& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"convert", "in.png", "out.xpm", "--depth", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    convertOk(args, dir);
}

TEST(HostQuantize, WithoutDitheringEqualColorsGetEqualPixels) {
    // Without dithering every column of the ramp is one color; with it (the default) the error
    // is spread over neighbours, so some column is not.
    xpmtest::ScratchDir dir;
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), rampPicture(), PngKind::rgb));
    const auto columnsOfOneColor = [&](const std::vector<std::string>& extra) {
        reduceWith(dir.path(), extra);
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
    EXPECT_EQ(columnsOfOneColor({"--dither", "0"}), 600u);
    EXPECT_LT(columnsOfOneColor({}), 600u);
    EXPECT_LT(columnsOfOneColor({"--dither=1", "--speed", "10"}), 600u);
}

TEST(HostQuantize, AQualityBelowTheMostKeepsFewerColors) {
    xpmtest::ScratchDir dir;
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), rampPicture(), PngKind::rgb));
    // The number of colors of the values line "W H COLORS CPP".
    const auto colors = [&](const std::vector<std::string>& extra) {
        reduceWith(dir.path(), extra);
        const std::string text = xpmtest::readFile(dir.file("out.xpm"));
        const size_t values = text.find('"');
        int w = 0, h = 0, n = 0;
        EXPECT_EQ(std::sscanf(text.c_str() + values + 1, "%d %d %d", &w, &h, &n), 3);
        return n;
    };
    EXPECT_EQ(colors({}), 256);
    EXPECT_LT(colors({"--quality", "20"}), 128);
}

}  // namespace
