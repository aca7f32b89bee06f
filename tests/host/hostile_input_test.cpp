// Inputs and conditions that try to make xpmhost take too much memory, hang, or leave files
// behind: PNG headers that declare more than the file holds, a file-size limit hit while
// writing, interlaced files decoded row by row.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::idat;
using hosttest::ihdr;
using hosttest::listDirectory;
using hosttest::pngChunk;
using hosttest::pngSignature;
using hosttest::runHost;

using hosttest::addressSanitizer;

// Valgrind needs far more address space than its client: its children get no limit.
bool underValgrind() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

// An address space that the host needs for small pictures, but far below the 4 GB that a
// 32767 x 32767 RGBA picture takes.
constexpr unsigned long long smallAddressSpace = 256ull << 20;

struct LyingPngCase {
    const char* name;
    std::string bytes;
    std::string message = "broken PNG: the pixel data ends before the last row";
};

void PrintTo(const LyingPngCase& c, std::ostream* os) { *os << c.name; }

class HostLyingPng : public ::testing::TestWithParam<LyingPngCase> {};

// Rows of a 32767-pixel RGBA picture: a filter byte and 4 bytes per pixel each.
std::string blankRows(int rows) {
    return std::string(static_cast<size_t>(rows) * (1 + 4 * 32767), '\0');
}

TEST_P(HostLyingPng, FailsWithMemoryInProportionToItsData) {
    if (addressSanitizer || underValgrind())
        GTEST_SKIP() << "the sanitizer's shadow memory or valgrind needs more address space";
    xpmtest::ScratchDir dir;
    dir.write("lie.png", GetParam().bytes);
    hosttest::RunOptions options(dir.path(), {});
    options.addressSpaceLimit = smallAddressSpace;
    // Past the pixel budget, which would refuse it from the header alone (below).
    const auto result = runHost({"--max-pixels", "2G", "convert", "lie.png", "out.xpm"}, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    // Not "out of memory": the reader never asked for the size that the header declares.
    EXPECT_EQ(result.err, "xpmhost: lie.png: " + GetParam().message + "\n");
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"lie.png"});
}

TEST_P(HostLyingPng, IsRefusedFromItsHeaderByThePixelBudget) {
    xpmtest::ScratchDir dir;
    dir.write("lie.png", GetParam().bytes);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"convert", "lie.png", "out.xpm"},
          std::vector<std::string>{"--max-pixels=1073676288", "view", "lie.png"}}) {
        const auto result = runHost(command, {dir.path(), {}});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(
            result.err,
            ::testing::EndsWith(" more than " +
                                std::string(command[0] == "convert" ? "128000000" : "1073676288") +
                                " (--max-pixels raises the limit)\n"));
        EXPECT_EQ(result.err.rfind("xpmhost: lie.png: too large: 32767 x 32767 is 1073676289 "
                                   "pixels,",
                                   0),
                  0u)
            << result.err;
    }
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"lie.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostLyingPng,
    ::testing::Values(
        // 65 bytes: 32767 x 32767 RGBA and an empty but complete compressed stream.
        LyingPngCase{"no_rows",
                     pngSignature + ihdr(32767, 32767, 8, 6) + idat("") + pngChunk("IEND", "")},
        LyingPngCase{"three_rows", pngSignature + ihdr(32767, 32767, 8, 6) + idat(blankRows(3)) +
                                       pngChunk("IEND", "")},
        LyingPngCase{"interlaced", pngSignature + ihdr(32767, 32767, 8, 6, 1) + idat(blankRows(3)) +
                                       pngChunk("IEND", "")},
        // The pixel data is cut off without an IEND chunk.
        LyingPngCase{"cut_off", pngSignature + ihdr(32767, 32767, 8, 6) + idat(blankRows(40)),
                     "broken PNG: the file ends too early"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostPixelBudget, AnXpmValuesLineBeyondItIsRefusedBeforeLoading) {
    xpmtest::ScratchDir dir;
    dir.write("big.xpm",
              "/* XPM */\nstatic char *big[] = {\n\"20000 20000 1 1\",\n\". c red\"\n};\n");
    const auto refused = runHost({"convert", "big.xpm", "big.png"}, {dir.path(), {}});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "xpmhost: big.xpm: too large: 20000 x 20000 is 400000000 pixels, more than "
              "128000000 (--max-pixels raises the limit)\n");
    // Raised, the file is loaded and found short.
    const auto loaded =
        runHost({"convert", "--max-pixels", "400M", "big.xpm", "big.png"}, {dir.path(), {}});
    EXPECT_EQ(loaded.exitCode, 1);
    EXPECT_EQ(loaded.err.find("too large"), std::string::npos) << loaded.err;
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"big.xpm"});
}

TEST(HostLyingPng, AnAddressSpaceOfThatSizeHoldsARealPicture) {
    // The limit of the test above leaves room for a picture that is really there.
    if (addressSanitizer || underValgrind())
        GTEST_SKIP() << "the sanitizer's shadow memory or valgrind needs more address space";
    xpmtest::ScratchDir dir;
    hosttest::PngPicture picture;
    picture.width = 512;
    picture.height = 512;
    for (uint32_t i = 0; i < picture.width * picture.height; ++i)
        picture.pixels.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 7, 255});
    ASSERT_TRUE(hosttest::writeTestPng(dir.file("real.png"), picture, hosttest::PngKind::rgb));
    hosttest::RunOptions options(dir.path(), {});
    options.addressSpaceLimit = smallAddressSpace;
    const auto result = runHost({"convert", "real.png", "real.xpm"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(HostLyingPng, AGrayPictureIsHeldAsOneBytePerPixel) {
    // 8000 x 8000 gray: 64 MB as gray levels, 256 MB as RGBA, which the address space would not
    // hold beside the kernel bitmap.
    if (addressSanitizer || underValgrind())
        GTEST_SKIP() << "the sanitizer's shadow memory or valgrind needs more address space";
    constexpr uint32_t side = 8000;
    std::string rows;
    rows.reserve(size_t{side} * (side + 1));
    for (uint32_t y = 0; y < side; ++y) {
        rows += '\0';
        rows.append(side, static_cast<char>(y % 3 * 100));
    }
    xpmtest::ScratchDir dir;
    dir.write("gray.png",
              pngSignature + ihdr(side, side, 8, 0) + idat(rows) + pngChunk("IEND", ""));
    rows.clear();
    rows.shrink_to_fit();
    hosttest::RunOptions options(dir.path(), {});
    options.addressSpaceLimit = smallAddressSpace;
    const auto result = runHost({"convert", "gray.png", "gray.xpm"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string text = xpmtest::readFile(dir.file("gray.xpm"));
    EXPECT_EQ(hosttest::xpmPixelRows(text).size(), side);
    EXPECT_NE(text.find("#646464646464"), std::string::npos) << text.substr(0, 200);
}

TEST(HostInterlacedPng, DecodesToTheSamePixelsAsTheFileItCameFrom) {
    // Sizes that leave some of the seven passes empty, and one that fills all of them.
    for (const auto& [width, height] : {std::pair{1u, 1u}, {3u, 2u}, {2u, 9u}, {13u, 11u}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        xpmtest::ScratchDir dir;
        hosttest::PngPicture picture;
        picture.width = width;
        picture.height = height;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                picture.pixels.push_back({static_cast<uint8_t>(x * 19),
                                          static_cast<uint8_t>(y * 23), static_cast<uint8_t>(x * y),
                                          255});
        ASSERT_TRUE(hosttest::writeInterlacedTestPng(dir.file("in.png"), picture));
        const auto result =
            runHost({"convert", "in.png", "out.xpm", "--depth", "24"}, {dir.path(), {}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(runHost({"convert", "out.xpm", "out.png"}, {dir.path(), {}}).exitCode, 0);
        const auto back = hosttest::readTestPng(dir.file("out.png"));
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.picture.pixels, picture.pixels);
    }
}

// ---- The file-size limit ---------------------------------------------------------------------

class HostFileSizeLimit : public ::testing::TestWithParam<const char*> {};

TEST_P(HostFileSizeLimit, EndsTheHostWithoutLeavingATemporaryFile) {
    // A picture of pseudo-random pixels, whose output is far beyond a 1 KB limit in either format
    // (16 KB of packed indices that do not compress for a PNG).
    xpmtest::ScratchDir dir;
    std::vector<std::string> rows(256);
    uint32_t random = 1;
    for (std::string& row : rows)
        for (size_t x = 0; x < 256; ++x) {
            random = random * 1103515245u + 12345u;
            row += "abcd"[random >> 16 & 3];
        }
    dir.write("in.xpm",
              hosttest::xpmText("in", "256 256 4 1",
                                {"a c red", "b c #123456", "c c white", "d c None"}, rows));
    const std::string output = std::string("out.") + GetParam();
    hosttest::RunOptions options(dir.path(), {});
    options.fileSizeLimit = 1024;
    const auto result = runHost({"convert", "in.xpm", output}, options);
    EXPECT_EQ(result.signal, SIGXFSZ) << result.err;
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"in.xpm"});
}

INSTANTIATE_TEST_SUITE_P(Outputs, HostFileSizeLimit, ::testing::Values("xpm", "png"));

}  // namespace
