// xpmhost view: the exact text of plain and color output, scaling to the terminal's width.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::runHost;
using hosttest::xpmText;

// 4 x 3: white, black, red and gray (128) pixels. In plain mode the brightness of a pair is
// the mean of (299 r + 587 g + 114 b) / 1000 over its pixels, and the ramp " .:-=+*#%@" is
// indexed by brightness * 10 / 256:
//   white+white 255 '@', black+black 0 ' ', red+black 38 '.', red+gray 102 '-';
//   the last row has no partner: red 76 ':', black ' ', gray 128 '+', white '@'.
std::string tinyPicture() {
    return xpmText("tiny", "4 3 4 1", {"w c white", ". c black", "r c red", "g c #808080"},
                   {"w.rr", "w..g", "r.gw"});
}

struct ViewCase {
    const char* name;
    std::vector<std::string> options;
    std::string columns;
    std::string expected;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class HostView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(HostView, PrintsExactlyTheExpectedText) {
    xpmtest::ScratchDir dir;
    dir.write("tiny.xpm", tinyPicture());
    std::vector<std::string> args{"view"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("tiny.xpm");
    const auto result = runHost(args, {dir.path(), {{"COLUMNS", GetParam().columns}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, GetParam().expected);
}

const std::string fg(int r, int g, int b) {
    return "\x1b[38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) +
           "m";
}
const std::string bg(int r, int g, int b) {
    return "\x1b[48;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) +
           "m";
}
const std::string upper = "\u2580";
const std::string reset = "\x1b[0m";
const std::string noBackground = "\x1b[49m";

INSTANTIATE_TEST_SUITE_P(
    Modes, HostView,
    ::testing::Values(
        ViewCase{"plain", {"--no-color"}, "80", "@ .-\n: +@\n"},
        // Output that is not a terminal is plain unless color is asked for.
        ViewCase{"plain_when_not_a_terminal", {}, "80", "@ .-\n: +@\n"},
        // Two columns: every other pixel of the rows 0 and 2 (sampled at the centres).
        ViewCase{"plain_scaled", {"--no-color"}, "2", " *\n"},
        // A width that is no number falls back to 80 columns: no scaling.
        ViewCase{"plain_bad_columns", {"--no-color"}, "wide", "@ .-\n: +@\n"},
        ViewCase{"color",
                 {"--color"},
                 "80",
                 fg(255, 255, 255) + bg(255, 255, 255) + upper + fg(0, 0, 0) + bg(0, 0, 0) + upper +
                     fg(255, 0, 0) + bg(0, 0, 0) + upper + fg(255, 0, 0) + bg(128, 128, 128) +
                     upper + reset + "\n" +
                     // The last row has no lower partner: the terminal's background shows.
                     noBackground + fg(255, 0, 0) + upper + noBackground + fg(0, 0, 0) + upper +
                     noBackground + fg(128, 128, 128) + upper + noBackground + fg(255, 255, 255) +
                     upper + reset + "\n"},
        ViewCase{"color_wins_over_no_color_when_last",
                 {"--no-color", "--color"},
                 "80",
                 fg(255, 255, 255) + bg(255, 255, 255) + upper + fg(0, 0, 0) + bg(0, 0, 0) + upper +
                     fg(255, 0, 0) + bg(0, 0, 0) + upper + fg(255, 0, 0) + bg(128, 128, 128) +
                     upper + reset + "\n" + noBackground + fg(255, 0, 0) + upper + noBackground +
                     fg(0, 0, 0) + upper + noBackground + fg(128, 128, 128) + upper + noBackground +
                     fg(255, 255, 255) + upper + reset + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostView, TransparentPixelsShowTheTerminalsBackground) {
    // 3 x 2 through a 32-bit XPM file: a column transparent above, one transparent below, one
    // transparent in both rows.
    xpmtest::ScratchDir dir;
    hosttest::PngPicture picture;
    picture.width = 3;
    picture.height = 2;
    picture.pixels = {{9, 9, 9, 0},         {255, 255, 255, 255}, {1, 2, 3, 0},
                      {255, 255, 255, 255}, {9, 9, 9, 127},       {1, 2, 3, 0}};
    ASSERT_TRUE(hosttest::writeTestPng(dir.file("clear.png"), picture, hosttest::PngKind::rgba));
    ASSERT_EQ(runHost({"convert", "clear.png", "clear.xpm"}, {dir.path(), {}}).exitCode, 0);

    const auto color = runHost({"view", "--color", "clear.xpm"}, {dir.path(), {}});
    EXPECT_EQ(color.exitCode, 0) << color.err;
    EXPECT_EQ(color.out, noBackground + fg(255, 255, 255) + "\u2584" + noBackground +
                             fg(255, 255, 255) + upper + reset + " " + reset + "\n");
    const auto plain = runHost({"view", "--no-color", "clear.xpm"}, {dir.path(), {}});
    EXPECT_EQ(plain.out, "@@ \n");
}

TEST(HostView, AWidePictureIsScaledToTheColumns) {
    xpmtest::ScratchDir dir;
    std::vector<std::string> rows(4, std::string(100, '.'));
    dir.write("wide.xpm", xpmText("wide", "100 4 1 1", {". c white"}, rows));
    const auto result =
        runHost({"view", "--no-color", "wide.xpm"}, {dir.path(), {{"COLUMNS", "25"}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // 100 x 4 scaled to 25 x 1: one line of 25 characters.
    EXPECT_EQ(result.out, std::string(25, '@') + "\n");
}

TEST(HostView, AFileThatIsNoXpmIsReported) {
    xpmtest::ScratchDir dir;
    dir.write("not.xpm", "plain text");
    const auto result = runHost({"view", "not.xpm"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "xpmhost: not.xpm: not an XPM file\n");
}

}  // namespace
