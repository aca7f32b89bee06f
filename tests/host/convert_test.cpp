// xpmhost convert: XPM to PNG and back through the module, the byte form of 16, 24 and 32-bit
// bitmaps, array names, and what a failed conversion leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::distinctColors;
using hosttest::idat;
using hosttest::ihdr;
using hosttest::listDirectory;
using hosttest::makePicture;
using hosttest::pngChunk;
using hosttest::PngKind;
using hosttest::PngPicture;
using hosttest::pngSignature;
using hosttest::readTestPng;
using hosttest::Rgba;
using hosttest::runHost;
using hosttest::writeTestPng;
using hosttest::xpmText;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The bits per pixel that info reports for an XPM file, or 0.
int infoDepth(const std::string& file) {
    // The number is cut out of the text in front of " bits per pixel". In "x 24 bits per pixel",
    // `at` is the space after 24 and the backward search from `at - 1` stops at the space before
    // it, so `start` is the 2. With no earlier space, `npos + 1` wraps to 0 and the text is taken
    // from its beginning.
    const auto result = runHost({"info", file});
    const size_t at = result.out.find(" bits per pixel");
    if (result.exitCode != 0 || at == std::string::npos) return 0;
    const size_t start = result.out.rfind(' ', at - 1) + 1;
    return std::stoi(result.out.substr(start, at - start));
}

// Only notes (of colors reduced or transparency flattened) on standard error, or nothing.
bool onlyNotes(const std::string& err) {
    // Each pass takes one line. A last line without its newline counts as a failure, as does any
    // line without ": note: ", while empty text passes because the loop never runs.
    size_t at = 0;
    while (at < err.size()) {
        const size_t end = err.find('\n', at);
        if (end == std::string::npos) return false;
        if (err.substr(at, end - at).find(": note: ") == std::string::npos) return false;
        at = end + 1;
    }
    return true;
}

// Runs a conversion that has to succeed with nothing on standard output. An empty `dir` goes to
// runHost as it is, so tests that leave it out use full paths. The ASSERT only leaves this helper:
// after a failure the calling test goes on, and its later checks on the output file fail as well.
void expectConverted(const std::vector<std::string>& args, const std::string& dir = "") {
    const auto result = runHost(args, {dir, {}});
    ASSERT_EQ(result.exitCode, 0) << "xpmhost convert failed: " << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(onlyNotes(result.err)) << result.err;
}

// ---- XPM to PNG and back --------------------------------------------------------------------

TEST(HostConvert, XpmToPngToXpmToPngKeepsEveryPixel) {
    xpmtest::ScratchDir dir;
    // The values line reads 4 wide, 3 high, 5 colors, 1 character per symbol. The colors are given
    // by name, in both cases of hex digits and as None, so that each spelling is parsed on the way
    // to the first PNG.
    const std::string source = dir.write(
        "src.xpm", xpmText("src", "4 3 5 1",
                           {"r c red", "g c #00FF00", "b c #0000ff", "w c White", "n c None"},
                           {"rgbw", "nnrr", "wbgn"}));
    expectConverted({"convert", source, dir.file("first.png")});
    expectConverted({"convert", dir.file("first.png"), dir.file("second.xpm")});
    expectConverted({"convert", dir.file("second.xpm"), dir.file("second.png")});

    // Both PNG files are read back by the test's own reader. The first comes straight from the
    // source and the second has also passed through PNG to XPM, so a loss in either direction
    // shows in one of the two.
    const auto first = readTestPng(dir.file("first.png"));
    const auto second = readTestPng(dir.file("second.png"));
    ASSERT_TRUE(first.ok) << first.error;
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_TRUE(first.indexed);
    EXPECT_TRUE(second.indexed);
    EXPECT_TRUE(first.hasAlpha);

    // None is transparent in the PNG, and the 8-bit XPM written from it holds the None color
    // again, so that it is transparent in the second PNG too.
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
        white{255, 255, 255, 255}, none{178, 192, 220, 0};
    // The pixels are listed row by row, although the lines break after six: "rgbw", "nnrr", "wbgn"
    // give red, green, blue, white, then none, none, red, red, then white, blue, green, none. The
    // transparent pixel is expected with color 178, 192, 220 and alpha 0.
    const std::vector<Rgba> expected{red, green, blue,  white, none,  none,
                                     red, red,   white, blue,  green, none};
    EXPECT_EQ(first.picture.pixels, expected);
    EXPECT_EQ(second.picture.pixels, expected);
    EXPECT_EQ(infoDepth(dir.file("second.xpm")), 8);
}

// Takes two routes from each example: b.xpm is written from a PNG, c.xpm directly from the XPM
// file. Both are turned into PNG again and must match a.png, which separates a loss in the PNG
// reader from one in the XPM writer.
TEST(HostConvert, BundledExamplesConvertToPngAndBack) {
    for (const char* name : {"icon", "dusk", "wheel"}) {
        SCOPED_TRACE(name);
        xpmtest::ScratchDir dir;
        const std::string example = std::string(hosttest::examplesDir()) + "/" + name + ".xpm";
        // The example's own depth, so that every pixel comes back (the wheel is a 24-bit file).
        const std::string depth = std::to_string(infoDepth(example));
        expectConverted({"convert", example, dir.file("a.png")});
        expectConverted({"convert", dir.file("a.png"), dir.file("b.xpm"), "--depth", depth});
        expectConverted({"convert", example, dir.file("c.xpm"), "--depth", depth});
        expectConverted({"convert", dir.file("b.xpm"), dir.file("b.png")});
        expectConverted({"convert", dir.file("c.xpm"), dir.file("c.png")});
        // infoDepth gives 0 when info fails, but two failures would compare equal here. The pixel
        // comparisons below are what show that c.xpm holds the picture.
        EXPECT_EQ(infoDepth(dir.file("c.xpm")), infoDepth(example));
        const auto a = readTestPng(dir.file("a.png"));
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(readTestPng(dir.file("b.png")).picture.pixels, a.picture.pixels);
        EXPECT_EQ(readTestPng(dir.file("c.png")).picture.pixels, a.picture.pixels);
    }
}

// ---- PNG to XPM and back --------------------------------------------------------------------

struct RoundTripCase {
    // Doubles as the last part of the test's name, so it has to be unique in the suite and made of
    // letters, digits and underscores.
    const char* name;
    PngKind kind;
    PngPicture picture;
    const char* depth;  // --depth for the XPM file written, or "" for the default
    bool indexedPng;    // the PNG written back holds a palette
    bool alphaPng;      // ... or an alpha channel
};

// GoogleTest finds this overload through the parameter's type, so it has to stay in the same
// namespace as the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class HostPngRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Goes from in.png through mid.xpm to out.png. The result is compared with in.png as read back,
// not with `c.picture`, so that both sides come from the same reader.
TEST_P(HostPngRoundTrip, EveryPixelComesBack) {
    const RoundTripCase& c = GetParam();
    xpmtest::ScratchDir dir;
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), c.picture, c.kind));
    const auto input = readTestPng(dir.file("in.png"));
    ASSERT_TRUE(input.ok) << input.error;

    std::vector<std::string> args{"convert", dir.file("in.png"), dir.file("mid.xpm")};
    // With an empty `depth` the option is left out altogether, and the check after the conversion
    // then expects the default of 8 bits.
    if (*c.depth != '\0') args.insert(args.end(), {"--depth", c.depth});
    expectConverted(args);
    EXPECT_EQ(infoDepth(dir.file("mid.xpm")), *c.depth != '\0' ? std::stoi(c.depth) : 8);
    expectConverted({"convert", dir.file("mid.xpm"), dir.file("out.png")});

    const auto output = readTestPng(dir.file("out.png"));
    ASSERT_TRUE(output.ok) << output.error;
    EXPECT_EQ(output.indexed, c.indexedPng);
    EXPECT_EQ(output.hasAlpha, c.alphaPng);
    EXPECT_EQ(output.picture.width, input.picture.width);
    EXPECT_EQ(output.picture.height, input.picture.height);
    EXPECT_EQ(output.picture.pixels, input.picture.pixels);
}

// The alpha depends on the column alone and covers both ends, their neighbors and the middle. `x`
// indexes the five alphas, so the width must not exceed 5. The column with alpha 0 still has a
// color, (100, y * 90, 77), which has to come back too.
PngPicture withAlpha() {
    return makePicture(5, 3, [](uint32_t x, uint32_t y) {
        static constexpr uint8_t alphas[] = {255, 0, 128, 1, 254};
        return Rgba{static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 90), 77, alphas[x]};
    });
}

// Row 0 runs 0, 17, 34 up to 255. Row 1 is one less in each column, and at x = 0 the unsigned
// subtraction wraps, so the cast gives 255. That makes 31 different grays, few enough for a
// palette.
PngPicture grayRamp() {
    return makePicture(16, 2, [](uint32_t x, uint32_t y) {
        const auto v = static_cast<uint8_t>(x * 17 - y);
        return Rgba{v, v, v, 255};
    });
}

// The cases with 256 and 257 colors sit on either side of what an 8-bit palette can hold: the
// first comes back indexed at the default depth, the second is written at 24 bits and comes back
// as plain RGB. The cases with partial alpha use 32 bits, the depth whose PNG has an alpha
// channel.
INSTANTIATE_TEST_SUITE_P(
    Pictures, HostPngRoundTrip,
    ::testing::Values(
        RoundTripCase{"palette", PngKind::indexed, distinctColors(5, 4, 7), "", true, false},
        RoundTripCase{"rgb_few_colors", PngKind::rgb, distinctColors(6, 2, 3), "", true, false},
        RoundTripCase{"rgb_256_colors", PngKind::rgb, distinctColors(16, 16, 256), "", true, false},
        RoundTripCase{"rgb_257_colors", PngKind::rgb, distinctColors(17, 17, 257), "24", false,
                      false},
        RoundTripCase{"rgb_many_colors", PngKind::rgb, distinctColors(40, 30, 1200), "24", false,
                      false},
        RoundTripCase{"gray", PngKind::gray, grayRamp(), "", true, false},
        RoundTripCase{"rgba", PngKind::rgba, withAlpha(), "32", false, true},
        RoundTripCase{"palette_with_transparency", PngKind::indexedAlpha, withAlpha(), "32", false,
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The byte form of 16, 24 and 32-bit bitmaps ---------------------------------------------

// The bytes that the pixel rows of a byte-form file stand for, read the way the format gives
// them: the symbol of the k-th color line stands for byte value k. A symbol that no color line
// has reads as -1.
std::vector<std::vector<int>> byteFormRowBytes(const std::string& text) {
    // Maps each two-character symbol to its position among the color lines, so the first line's
    // symbol gives 0 and the next gives 1.
    std::map<std::string, int> byteOf;
    const size_t colors = text.find("/* colors */");
    const size_t pixels = text.find("/* pixels */");
    // Without a colors marker the loop is skipped and the map stays empty, so each symbol in the
    // rows reads as -1.
    for (size_t at = colors; colors != std::string::npos;) {
        const size_t open = text.find('"', at);
        // The first quote after the pixels marker opens a pixel row, not a color line, so the
        // numbering has to end here.
        if (open == std::string::npos || open > pixels) break;
        // The map's size before the insertion is the next free number. A repeated symbol keeps its
        // first number and uses up no new one.
        byteOf.emplace(text.substr(open + 1, 2), static_cast<int>(byteOf.size()));
        // Moves past the closing quote. Otherwise the next search would take that quote for the
        // opening of another color line.
        at = text.find('"', open + 1) + 1;
    }
    std::vector<std::vector<int>> rows;
    for (const std::string& row : hosttest::xpmPixelRows(text)) {
        std::vector<int> bytes;
        // Two characters make one byte, so a row of 12 characters gives 6 bytes. A single
        // character left over at the end is dropped.
        for (size_t i = 0; i + 2 <= row.size(); i += 2) {
            const auto found = byteOf.find(row.substr(i, 2));
            bytes.push_back(found == byteOf.end() ? -1 : found->second);
        }
        rows.push_back(bytes);
    }
    return rows;
}

// The pixel that comes back from a bitmap of that depth.
Rgba afterDepth(int depth, const Rgba& p) {
    // Keeps the top five bits and refills the low three from the highest of them, so that 0 stays
    // 0 and 255 stays 255. For 200: `top` is 25, 25 << 3 is 200, 25 >> 2 is 6, and the result is
    // 206.
    const auto five = [](uint8_t v) {
        const unsigned top = v >> 3u;
        return static_cast<uint8_t>(top << 3 | top >> 2);
    };
    // Only 32 bits keep the alpha. At 16 and 24 bits a pixel such as (255, 128, 7, 200) comes back
    // opaque.
    switch (depth) {
        case 16: return {five(p.r), five(p.g), five(p.b), 255};
        case 24: return {p.r, p.g, p.b, 255};
        default: return p;
    }
}

class HostByteForm : public ::testing::TestWithParam<int> {};

// Checks the middle of the trip as well as its end. If writer and reader swapped the same two
// bytes, the pixels would still come back right, and only the comparison of the raw rows would
// notice.
TEST_P(HostByteForm, PixelsTravelAsKernelBytesAndComeBack) {
    const int depth = GetParam();
    // Channels that differ from each other, so that any swap of bytes shows; for 16 bits also
    // values whose low three bits are set, which the 5-bit channels drop.
    const PngPicture picture = makePicture(3, 2, [](uint32_t x, uint32_t y) {
        // One entry per pixel of the 3 x 2 picture, in row order. The alphas 200, 0 and 64 tell
        // the 32-bit form from the two that drop alpha.
        static const Rgba colors[] = {{1, 2, 3, 255},      {255, 128, 7, 200}, {8, 16, 248, 0},
                                      {200, 100, 50, 255}, {0, 255, 0, 64},    {33, 66, 99, 255}};
        return colors[y * 3 + x];
    });
    xpmtest::ScratchDir dir;
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), picture, PngKind::rgba));
    expectConverted(
        {"convert", dir.file("in.png"), dir.file("mid.xpm"), "--depth", std::to_string(depth)});
    EXPECT_EQ(infoDepth(dir.file("mid.xpm")), depth);

    // The six pixels' bytes in the kernel's order: a 16-bit RGB 5-5-5 word low byte first; blue,
    // green, red; blue, green, red, alpha.
    const std::map<int, std::vector<std::vector<int>>> expectedRows = {
        {16, {{0x00, 0x00, 0x00, 0x7E, 0x5F, 0x04}, {0x86, 0x65, 0xE0, 0x03, 0x0C, 0x11}}},
        {24, {{3, 2, 1, 7, 128, 255, 248, 16, 8}, {50, 100, 200, 0, 255, 0, 99, 66, 33}}},
        {32,
         {{3, 2, 1, 255, 7, 128, 255, 200, 248, 16, 8, 0},
          {50, 100, 200, 255, 0, 255, 0, 64, 99, 66, 33, 255}}},
    };
    // For (200, 100, 50) at 16 bits the channels become 25, 12 and 6, the word is 25 << 10 | 12 <<
    // 5 | 6 = 0x6586, and the bytes are 0x86, 0x65. The rows carry pixel bytes only: three 24-bit
    // pixels make 9 bytes, with no padding to a multiple of four.
    EXPECT_EQ(byteFormRowBytes(xpmtest::readFile(dir.file("mid.xpm"))), expectedRows.at(depth));

    expectConverted({"convert", dir.file("mid.xpm"), dir.file("out.png")});
    const auto output = readTestPng(dir.file("out.png"));
    ASSERT_TRUE(output.ok) << output.error;
    // At these depths the XPM file's color lines stand for byte values, so a palette in the PNG
    // would mean that they had been taken for the picture's colors.
    EXPECT_FALSE(output.indexed);
    EXPECT_EQ(output.hasAlpha, depth == 32);
    std::vector<Rgba> expected;
    for (const Rgba& p : picture.pixels) expected.push_back(afterDepth(depth, p));
    EXPECT_EQ(output.picture.pixels, expected);
}

INSTANTIATE_TEST_SUITE_P(Depths, HostByteForm, ::testing::Values(16, 24, 32),
                         [](const auto& info) { return "depth" + std::to_string(info.param); });

// The picture has few enough colors for a palette, so going from 24 bits down to 8 must lose
// nothing, and the result can be compared exactly with the input.
TEST(HostConvert, DepthEightFromATrueColorXpm) {
    xpmtest::ScratchDir dir;
    const PngPicture picture = distinctColors(4, 4, 5);
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), picture, PngKind::rgb));
    expectConverted({"convert", dir.file("in.png"), dir.file("wide.xpm"), "--depth", "24"});
    expectConverted({"convert", dir.file("wide.xpm"), dir.file("narrow.xpm"), "--depth", "8"});
    EXPECT_EQ(infoDepth(dir.file("narrow.xpm")), 8);
    expectConverted({"convert", dir.file("narrow.xpm"), dir.file("out.png")});
    EXPECT_EQ(readTestPng(dir.file("out.png")).picture.pixels,
              readTestPng(dir.file("in.png")).picture.pixels);
}

// An ordinary XPM picture of more than 256 colors (one two-character symbol per pixel) arrives at
// 24 bits: its PNG holds every color exactly.
TEST(HostConvert, OrdinaryXpmOfManyColorsConvertsExactly) {
    xpmtest::ScratchDir dir;
    const uint32_t width = 20, height = 15, colors = 300;
    // Writes `k` in base 90, low digit first: 299 is 3 * 90 + 29, which gives "@&". The characters
    // start at '#', just above the double quote, which would end the string in the XPM text.
    const auto symbol = [](uint32_t k) {
        return std::string{static_cast<char>('#' + k % 90), static_cast<char>('#' + k / 90)};
    };
    // All 300 colors differ. Red and green repeat only when `k` grows by 256, and blue then moves
    // by 192: k = 0 gives (0, 255, 0) and k = 256 gives (0, 255, 192). Two symbols mixed up
    // therefore always show as a wrong pixel.
    const auto colorOf = [](uint32_t k) {
        return Rgba{static_cast<uint8_t>(k * 7), static_cast<uint8_t>(255 - k),
                    static_cast<uint8_t>(k * 131 >> 2), 255};
    };
    std::vector<std::string> lines;
    for (uint32_t k = 0; k < colors; ++k) {
        const Rgba c = colorOf(k);
        // Holds '#', six hex digits and the terminating zero exactly.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", c.r, c.g, c.b);
        lines.push_back(symbol(k) + " c " + hex);
    }
    std::vector<std::string> rows;
    for (uint32_t y = 0; y < height; ++y) {
        std::string row;
        // The index runs from 0 to 299 over the picture, so each color line is used by exactly one
        // pixel.
        for (uint32_t x = 0; x < width; ++x) row += symbol(y * width + x);
        rows.push_back(row);
    }
    dir.write("many.xpm", xpmText("many", "20 15 300 2", lines, rows));
    EXPECT_EQ(infoDepth(dir.file("many.xpm")), 24);
    expectConverted({"convert", dir.file("many.xpm"), dir.file("many.png")});

    const auto png = readTestPng(dir.file("many.png"));
    ASSERT_TRUE(png.ok) << png.error;
    // The size has to be right before the loop below asks for pixels by position. The loop uses
    // ASSERT too, so that a wrong picture reports its first bad pixel and not hundreds.
    ASSERT_EQ(png.picture.width, width);
    ASSERT_EQ(png.picture.height, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Rgba c = colorOf(y * width + x);
            ASSERT_EQ(png.picture.at(x, y), c) << x << "," << y;
        }
    }
}

// ---- Array names and where the output goes --------------------------------------------------

struct ArrayNameCase {
    const char* name;
    std::string output;  // relative to the working directory, or "<abs>/..." for an absolute path
    std::string arrayName;
};

void PrintTo(const ArrayNameCase& c, std::ostream* os) { *os << c.name; }

class HostArrayName : public ::testing::TestWithParam<ArrayNameCase> {};

// Runs inside the scratch directory, so that relative outputs are resolved the way a user's would
// be. The dot in "out.d" is there to catch a name that is cut at the wrong dot of the whole path.
TEST_P(HostArrayName, ComesFromTheOutputsOwnFileName) {
    xpmtest::ScratchDir dir;
    std::filesystem::create_directory(dir.file("out.d"));
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), distinctColors(2, 2, 2), PngKind::rgb));
    std::string output = GetParam().output;
    // Dropping the five characters of "<abs>" leaves "/out.d/icon.xpm", which is put behind the
    // scratch directory's path. The path is only known at run time, so the case table can't hold
    // it.
    if (output.rfind("<abs>", 0) == 0) output = dir.path() + output.substr(5);

    expectConverted({"convert", "in.png", output}, dir.path());
    const std::string written = output[0] == '/' ? output : dir.file(output);
    EXPECT_EQ(hosttest::xpmArrayName(xpmtest::readFile(written)), GetParam().arrayName);
    // The temporary file is gone.
    const std::string parent = std::filesystem::path(written).parent_path().string();
    const std::string base = std::filesystem::path(written).filename().string();
    // An output in out.d must be alone there. Otherwise the listing is that of the scratch
    // directory, which also holds the input and out.d itself.
    const std::set<std::string> expected = parent == dir.file("out.d")
                                               ? std::set<std::string>{base}
                                               : std::set<std::string>{"in.png", "out.d", base};
    EXPECT_EQ(listDirectory(parent), expected);
}

// The name ends at the first dot of the file's own name, so "logo.v2.xpm" gives "logo".
// Directories in front don't count, and upper and lower case are kept.
INSTANTIATE_TEST_SUITE_P(
    Paths, HostArrayName,
    ::testing::Values(ArrayNameCase{"plain", "logo.xpm", "logo"},
                      ArrayNameCase{"dot_slash", "./logo.xpm", "logo"},
                      ArrayNameCase{"dotted_directory", "out.d/logo.xpm", "logo"},
                      ArrayNameCase{"second_dot", "out.d/logo.v2.xpm", "logo"},
                      ArrayNameCase{"upper_case_extension", "Logo.XPM", "Logo"},
                      ArrayNameCase{"absolute", "<abs>/out.d/icon.xpm", "icon"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures leave the output as it was ----------------------------------------------------

// A valid 2 x 2 RGB PNG.
std::string goodPng() {
    // Each row is a filter byte of 0 followed by two RGB pixels, 7 bytes in all. The zero bytes
    // need the constructor with a length, because a plain literal would end at the first of them.
    // In the header, 8 is the bit depth and 2 the color type for RGB.
    const std::string rows = std::string("\0", 1) + std::string(6, '\x40') + std::string("\0", 1) +
                             std::string(6, '\x80');
    return pngSignature + ihdr(2, 2, 8, 2) + idat(rows) + pngChunk("IEND", "");
}

struct BrokenPngCase {
    const char* name;
    std::string bytes;
    std::string message;  // what follows "xpmhost: bad.png: "
};

void PrintTo(const BrokenPngCase& c, std::ostream* os) { *os << c.name; }

class HostBrokenPng : public ::testing::TestWithParam<BrokenPngCase> {};

// A signal of 0 tells an orderly exit from a crash. The error has to be a single line, and the
// directory must hold the input alone, so neither out.xpm nor a temporary file may remain.
TEST_P(HostBrokenPng, GivesAClearErrorAndNoOutput) {
    xpmtest::ScratchDir dir;
    dir.write("bad.png", GetParam().bytes);
    const auto result = runHost({"convert", "bad.png", "out.xpm"}, {dir.path(), {}});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("xpmhost: bad.png: " + GetParam().message));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"bad.png"});
}

// Works on its own copy, so the caller's bytes stay as they were. `at` must lie inside the string.
std::string withByte(std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

// Cutting 20 bytes removes the 12-byte IEND chunk and the last 8 bytes of the pixel chunk, which
// are its checksum and the end of its data. The palette in "index_beyond_palette" has two entries,
// while the second pixel asks for entry 5. The file in "too_wide" is short of pixel data as well,
// yet the expected message is the one about size.
INSTANTIATE_TEST_SUITE_P(
    Files, HostBrokenPng,
    ::testing::Values(
        BrokenPngCase{"empty", "", "not an XPM or PNG file"},
        BrokenPngCase{"text", "just some text, long enough", "not an XPM or PNG file"},
        BrokenPngCase{"signature_only", pngSignature, "broken PNG: "},
        BrokenPngCase{"cut_in_the_pixels", goodPng().substr(0, goodPng().size() - 20),
                      "broken PNG: the file ends too early"},
        // Byte 20 lies inside IHDR's height, so its checksum no longer matches.
        BrokenPngCase{"bad_header_checksum", withByte(goodPng(), 20, '\x07'), "broken PNG: "},
        BrokenPngCase{"zero_width", pngSignature + ihdr(0, 2, 8, 2) + pngChunk("IEND", ""),
                      "broken PNG: "},
        BrokenPngCase{"no_pixels", pngSignature + ihdr(2, 2, 8, 2) + pngChunk("IEND", ""),
                      "broken PNG: "},
        BrokenPngCase{
            "palette_missing",
            pngSignature + ihdr(1, 1, 8, 3) + idat(std::string(2, '\0')) + pngChunk("IEND", ""),
            "broken PNG: "},
        BrokenPngCase{"index_beyond_palette",
                      pngSignature + ihdr(2, 1, 8, 3) + pngChunk("PLTE", std::string(6, '\x10')) +
                          idat(std::string("\0\0\5", 3)) + pngChunk("IEND", ""),
                      "broken PNG: "},
        BrokenPngCase{
            "too_wide",
            pngSignature + ihdr(40000, 1, 8, 2) + idat(std::string(1, '\0')) + pngChunk("IEND", ""),
            "too large: at most 32767 pixels wide and high"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shows that the file which several cases above damage is accepted when whole, so that their
// errors come from the damage itself.
TEST(HostBrokenPng, TheGoodFileOfTheseCasesConverts) {
    xpmtest::ScratchDir dir;
    dir.write("good.png", goodPng());
    expectConverted({"convert", "good.png", "good.xpm"}, dir.path());
}

TEST(HostConvert, AnAnimatedPngGivesItsFirstFrameWithANote) {
    // The default image, then a second frame of other pixels (fcTL and fdAT chunks).
    const std::string be32two("\0\0\0\2", 4);
    const std::string good = goodPng();
    // IEND has no data, so it is 12 bytes long: length, type and checksum.
    const size_t iend = good.size() - 12;
    const std::string frame = std::string("\0", 1) + std::string(6, '\xF0') + std::string("\0", 1) +
                              std::string(6, '\xF0');
    // Skips the chunk's length and type, 4 bytes each.
    const std::string fdat = idat(frame).substr(8);  // the compressed rows and the checksum
    // The first 33 bytes are the signature (8) and the IHDR chunk (25), so acTL lands between the
    // header and the pixels. Its data is a frame count of 2 and a play count of 0. The fdAT data
    // begins with a 4-byte sequence number, and the old checksum is cut off because pngChunk is
    // given only the data.
    const std::string animated =
        good.substr(0, 33) + pngChunk("acTL", be32two + std::string(4, '\0')) +
        good.substr(33, iend - 33) + pngChunk("fcTL", std::string(26, '\0')) +
        pngChunk("fdAT", std::string(4, '\0') + fdat.substr(0, fdat.size() - 4)) +
        good.substr(iend);
    xpmtest::ScratchDir dir;
    dir.write("anim.png", animated);
    dir.write("still.png", good);
    // Called directly because expectConverted would accept any note, while here the exact text
    // matters.
    const auto result = runHost({"convert", "anim.png", "anim.xpm"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err,
              "xpmhost: anim.png: note: an animated PNG of 2 frames: only the first is read\n");
    expectConverted({"convert", "still.png", "still.xpm"}, dir.path());
    // Only the pixel rows are compared: the two files are named after different outputs, so their
    // array names differ.
    EXPECT_EQ(hosttest::xpmPixelRows(xpmtest::readFile(dir.file("anim.xpm"))),
              hosttest::xpmPixelRows(xpmtest::readFile(dir.file("still.xpm"))));
}

// `output` has to be the file that `args` names as the target, because the test creates it
// beforehand and inspects it afterwards.
struct FailureCase {
    const char* name;
    std::function<void(const xpmtest::ScratchDir&)> makeInput;  // writes in.png or in.xpm
    std::vector<std::string> args;                              // run in the scratch directory
    std::vector<std::pair<std::string, std::string>> env;
    std::string output;
    std::string message;  // the beginning of standard error
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class HostFailedConversion : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HostFailedConversion, LeavesTheExistingOutputUntouchedAndNoTemporaryFile) {
    const FailureCase& c = GetParam();
    xpmtest::ScratchDir dir;
    c.makeInput(dir);
    const std::string output = dir.write(c.output, "precious contents\n");
    // A mode that a newly created file would hardly get, so that an output deleted and written
    // again would be noticed even if its contents were the same.
    chmod(output.c_str(), 0640);
    // Taken once input and output both exist, so any extra name after the run is something the
    // conversion left behind.
    const std::set<std::string> before = listDirectory(dir.path());

    const auto result = runHost(c.args, {dir.path(), c.env});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith(c.message));
    EXPECT_EQ(xpmtest::readFile(output), "precious contents\n");
    struct stat info {};
    ASSERT_EQ(stat(output.c_str(), &info), 0);
    // The mask drops the file type from the mode and keeps the permission bits together with
    // setuid, setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(listDirectory(dir.path()), before);
}

// The picture is complete in size, but its last pixel uses "x", for which there is no color line.
void undefinedSymbolXpm(const xpmtest::ScratchDir& dir) {
    dir.write("in.xpm", xpmText("in", "2 2 1 1", {". c red"}, {"..", ".x"}));
}

// The header promises three rows, but the text stops after the first one, without the closing
// brace.
void truncatedXpm(const xpmtest::ScratchDir& dir) {
    dir.write(
        "in.xpm",
        "/* XPM */\nstatic char *in[] = {\n\"3 3 2 1\",\n\". c red\",\n\"# c blue\",\n\"...\"");
}

// The same cut as in "cut_in_the_pixels", here with an output that already exists.
void brokenPng(const xpmtest::ScratchDir& dir) {
    dir.write("in.png", goodPng().substr(0, goodPng().size() - 20));
}

// The first three cases fail while the input is read, the last one while the output is written.
// Only the last can show that a half-written file never takes the place of the old one.
INSTANTIATE_TEST_SUITE_P(
    Failures, HostFailedConversion,
    ::testing::Values(FailureCase{"load_undefined_symbol",
                                  undefinedSymbolXpm,
                                  {"convert", "in.xpm", "out.png"},
                                  {},
                                  "out.png",
                                  "xpmhost: in.xpm: truncated data or an undefined pixel symbol\n"},
                      FailureCase{"load_truncated",
                                  truncatedXpm,
                                  {"convert", "in.xpm", "out.xpm"},
                                  {},
                                  "out.xpm",
                                  "xpmhost: in.xpm: truncated data or an undefined pixel symbol\n"},
                      FailureCase{"broken_png",
                                  brokenPng,
                                  {"convert", "in.png", "out.xpm"},
                                  {},
                                  "out.xpm",
                                  "xpmhost: in.png: broken PNG: "},
                      // The stand-in module writes part of the file before it fails.
                      FailureCase{
                          "save_fails_halfway",
                          [](const xpmtest::ScratchDir& dir) {
                              // There is no values line or pixel row in this text. It is meant for
                              // the fake module chosen with --module, and FAKE_SAVE_STATUS then
                              // sets the status that its save gives back.
                              dir.write("in.xpm", "/* XPM */ stand-in input");
                          },
                          {"--module", hosttest::fakeModulePath(), "convert", "in.xpm", "out.xpm"},
                          {{"FAKE_SAVE_STATUS", "-9"}},
                          "out.xpm",
                          "xpmhost: out.xpm: a row could not be fetched while saving\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The values line asks for -1 characters per symbol. The whole of standard error is compared, so
// the status must come out as this one sentence with nothing after it.
TEST(HostConvert, LoadStatusesOfTheRealModuleInWords) {
    xpmtest::ScratchDir dir;
    dir.write("negative.xpm", "/* XPM */\nstatic char *n[] = {\n\"8 8 4 -1\",\n};\n");
    const auto result = runHost({"convert", "negative.xpm", "out.png"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "xpmhost: negative.xpm: unsupported values line, or the file changed since it was "
              "probed\n");
}

TEST(HostConvert, ReplacingAnOutputKeepsItsPermissionsAndANewOneFollowsTheUmask) {
    xpmtest::ScratchDir dir;
    ASSERT_TRUE(writeTestPng(dir.file("in.png"), distinctColors(3, 3, 4), PngKind::rgb));
    const std::string existing = dir.write("old.xpm", "old contents");
    // Grants reading to others but not to the group, a combination that the usual umasks don't
    // produce, so it can only have been carried over from the old file.
    chmod(existing.c_str(), 0604);
    expectConverted({"convert", "in.png", "old.xpm"}, dir.path());
    expectConverted({"convert", "in.png", "new.xpm"}, dir.path());
    expectConverted({"convert", "new.xpm", "new.png"}, dir.path());

    // Proves that old.xpm was really rewritten. Otherwise the unchanged permissions would mean
    // nothing.
    EXPECT_EQ(hosttest::xpmArrayName(xpmtest::readFile(existing)), "old");
    // The umask can only be read by setting it, so it is put back at once. With a umask of 022 the
    // new files are expected to have mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat(existing.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    for (const char* name : {"new.xpm", "new.png"}) {
        ASSERT_EQ(stat(dir.file(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask) << name;
    }
}

// The input and the output are one path, so opening the output for writing before the input has
// been read would destroy the picture. The array name changing from "other" to "self" proves that
// the file was written anew, and the PNG made from it proves that the pixels survived.
TEST(HostConvert, ConvertingAFileOntoItselfReencodesIt) {
    xpmtest::ScratchDir dir;
    dir.write("self.xpm", xpmText("other", "2 1 2 1", {"a c red", "b c blue"}, {"ab"}));
    expectConverted({"convert", "self.xpm", "self.xpm"}, dir.path());
    EXPECT_EQ(hosttest::xpmArrayName(xpmtest::readFile(dir.file("self.xpm"))), "self");
    expectConverted({"convert", "self.xpm", "self.png"}, dir.path());
    const auto png = readTestPng(dir.file("self.png"));
    EXPECT_EQ(png.picture.pixels, (std::vector<Rgba>{{255, 0, 0, 255}, {0, 0, 255, 255}}));
}

// The first directory's own name ends in .png, which is enough to choose the format. The second
// has no extension, so --to names it. In both, the file takes the input's base name with the
// extension of the chosen format.
TEST(HostConvert, AnOutputThatIsADirectoryGetsTheInputsNameInIt) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", xpmText("in", "1 1 1 1", {". c red"}, {"."}));
    std::filesystem::create_directory(dir.file("into.png"));
    std::filesystem::create_directory(dir.file("plain"));
    expectConverted({"convert", "in.xpm", "into.png"}, dir.path());
    expectConverted({"convert", "in.xpm", "plain", "--to", "xpm"}, dir.path());
    EXPECT_EQ(listDirectory(dir.file("into.png")), std::set<std::string>{"in.png"});
    EXPECT_EQ(listDirectory(dir.file("plain")), std::set<std::string>{"in.xpm"});
    EXPECT_EQ(hosttest::xpmArrayName(xpmtest::readFile(dir.file("plain/in.xpm"))), "in");
    EXPECT_EQ(readTestPng(dir.file("into.png/in.png")).picture.pixels,
              (std::vector<Rgba>{{255, 0, 0, 255}}));
}

}  // namespace

namespace {

// Each input has a name that says nothing about its format or says the wrong one. If the name
// decided, "named.png" would be read as a PNG and "png.xpm" as an XPM file, and both conversions
// would fail.
TEST(HostConvert, TheInputsFormatComesFromItsBytesNotItsName) {
    xpmtest::ScratchDir dir;
    const std::string xpm = xpmText("in", "2 1 2 1", {". c red", "# c blue"}, {".#"});
    const std::vector<Rgba> pixels{{255, 0, 0, 255}, {0, 0, 255, 255}};
    dir.write("noext", xpm);
    dir.write("named.png", xpm);
    ASSERT_TRUE(hosttest::writeTestPng(dir.file("png.xpm"), {2, 1, pixels}, PngKind::rgb));
    ASSERT_TRUE(hosttest::writeTestPng(dir.file("png"), {2, 1, pixels}, PngKind::rgb));
    std::filesystem::create_directory(dir.file("sub"));
    // (input, output): every conversion goes through the format that the bytes say.
    for (const auto& [input, output] :
         std::vector<std::pair<std::string, std::string>>{{"noext", "a.png"},
                                                          {"named.png", "b.png"},
                                                          {"png.xpm", "c.xpm"},
                                                          {"png", "d.xpm"},
                                                          {"png.xpm", "sub"}}) {
        SCOPED_TRACE(input + " -> " + output);
        expectConverted({"convert", input, output}, dir.path());
    }
    for (const char* png : {"a.png", "b.png"})
        EXPECT_EQ(readTestPng(dir.file(png)).picture.pixels, pixels);
    EXPECT_EQ(hosttest::xpmPixelRows(xpmtest::readFile(dir.file("c.xpm"))),
              hosttest::xpmPixelRows(xpmtest::readFile(dir.file("sub/png.xpm"))))
        << "a directory as OUT gives a PNG input the XPM extension";
    // With "-" as the output the PNG goes to standard output. expectConverted demands that this
    // stays empty, so the host is run directly.
    const auto back = runHost({"convert", "d.xpm", "-", "--to", "png"}, {dir.path(), {}});
    EXPECT_EQ(back.exitCode, 0) << back.err;

    // PNG to PNG is refused by the bytes too, as a usage error, before anything is written.
    const auto refused = runHost({"convert", "png.xpm", "e.png"}, {dir.path(), {}});
    // Exit code 2 marks a usage error, unlike the 1 of a conversion that failed. By their names
    // this pair would be XPM to PNG, so the refusal can only come from looking at the input's
    // bytes.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, StartsWith("xpmhost: one of IN and OUT must be an XPM file\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.png")));
}

}  // namespace
