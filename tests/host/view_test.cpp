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
// the mean of (299 r + 587 g + 114 b) / 1000 over its pixels, and the ramp ".,:-=+*#%@" is
// indexed by brightness * 10 / 256 (a blank is clear, so black is no blank):
//   white+white 255 '@', black+black 0 '.', red+black 38 ',', red+gray 102 '-';
//   the last row has no partner: red 76 ':', black '.', gray 128 '+', white '@'.
std::string tinyPicture() {
    return xpmText("tiny", "4 3 4 1", {"w c white", ". c black", "r c red", "g c #808080"},
                   {"w.rr", "w..g", "r.gw"});
}

struct ViewCase {
    const char* name;
    std::vector<std::string> options;  // --size 4x2 draws the 4 x 3 picture as it is
    std::string expected;
    // The environment, which says what the terminal takes; a 24-bit one unless a case says.
    std::vector<std::pair<std::string, std::string>> env = {{"COLORTERM", "truecolor"}};
    bool terminal = false;  // standard output is a terminal
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class HostView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(HostView, PrintsExactlyTheExpectedText) {
    xpmtest::ScratchDir dir;
    dir.write("tiny.xpm", tinyPicture());
    std::vector<std::string> args{"view"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("tiny.xpm");
    hosttest::RunOptions options(dir.path(), GetParam().env);
    if (GetParam().terminal) {
        if (const auto why = hosttest::pseudoTerminalMissing()) GTEST_SKIP() << *why;
        options.stdoutTerminal = true;
    }
    const auto result = runHost(args, options);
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
// The same in the 256-color palette: white 231, black 16 and red 196 of its cube, gray 128 its
// gray 244.
const std::string fg256(int index) { return "\x1b[38;5;" + std::to_string(index) + "m"; }
const std::string bg256(int index) { return "\x1b[48;5;" + std::to_string(index) + "m"; }
const std::string upper = "\u2580";
const std::string reset = "\x1b[0m";
const std::string noBackground = "\x1b[49m";

const std::string tinyColor =
    fg(255, 255, 255) + bg(255, 255, 255) + upper + fg(0, 0, 0) + bg(0, 0, 0) + upper +
    fg(255, 0, 0) + bg(0, 0, 0) + upper + fg(255, 0, 0) + bg(128, 128, 128) + upper + reset + "\n" +
    // The last row has no lower partner: the terminal's background shows.
    noBackground + fg(255, 0, 0) + upper + noBackground + fg(0, 0, 0) + upper + noBackground +
    fg(128, 128, 128) + upper + noBackground + fg(255, 255, 255) + upper + reset + "\n";

const std::string tiny256 = fg256(231) + bg256(231) + upper + fg256(16) + bg256(16) + upper +
                            fg256(196) + bg256(16) + upper + fg256(196) + bg256(244) + upper +
                            reset + "\n" + noBackground + fg256(196) + upper + noBackground +
                            fg256(16) + upper + noBackground + fg256(244) + upper + noBackground +
                            fg256(231) + upper + reset + "\n";

const std::vector<std::pair<std::string, std::string>> colorTerminal{{"COLORTERM", "truecolor"},
                                                                     {"TERM", "xterm"}};

INSTANTIATE_TEST_SUITE_P(
    Modes, HostView,
    ::testing::Values(
        ViewCase{"plain", {"--no-color", "--size", "4x2"}, "@.,-\n:.+@\n"},
        // Output that is not a terminal is plain unless color is asked for.
        ViewCase{"plain_when_not_a_terminal", {"--size=4x2"}, "@.,-\n:.+@\n"},
        // Twice the size fits 8 columns and 3 lines: every pixel doubled.
        ViewCase{
            "plain_enlarged", {"--no-color", "--size", "9x3"}, "@@..::::\n@@....++\n::..++@@\n"},
        ViewCase{"color", {"--color", "--size", "4x2"}, tinyColor},
        ViewCase{"color_wins_over_no_color_when_last",
                 {"--no-color", "--color", "--size", "4x2"},
                 tinyColor},
        // Without COLORTERM saying 24 bits, the 256 colors that every color
        // terminal takes.
        ViewCase{"color_256", {"--color", "--size", "4x2"}, tiny256, {}},
        ViewCase{"color_256_for_another_colorterm",
                 {"--color", "--size", "4x2"},
                 tiny256,
                 {{"COLORTERM", "yes"}}},
        // On a terminal: color, unless NO_COLOR (not empty) or TERM=dumb say not.
        ViewCase{"terminal", {"--size", "4x2"}, tinyColor, colorTerminal, true},
        ViewCase{"terminal_with_empty_no_color",
                 {"--size", "4x2"},
                 tinyColor,
                 {{"COLORTERM", "truecolor"}, {"TERM", "xterm"}, {"NO_COLOR", ""}},
                 true},
        ViewCase{"terminal_with_no_color",
                 {"--size", "4x2"},
                 "@.,-\n:.+@\n",
                 {{"TERM", "xterm"}, {"NO_COLOR", "1"}},
                 true},
        ViewCase{"dumb_terminal", {"--size", "4x2"}, "@.,-\n:.+@\n", {{"TERM", "dumb"}}, true},
        ViewCase{"color_asked_for_despite_no_color",
                 {"--color", "--size", "4x2"},
                 tinyColor,
                 {{"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}, {"TERM", "dumb"}},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

struct FitCase {
    const char* name;
    int width, height;
    std::vector<std::string> options;
    std::vector<std::pair<std::string, std::string>> env;
    size_t columns, lines;  // of the text drawn
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class HostViewFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(HostViewFit, FillsTheSizeThatItFitsAndNoMore) {
    const FitCase& c = GetParam();
    xpmtest::ScratchDir dir;
    std::vector<std::string> rows(static_cast<size_t>(c.height),
                                  std::string(static_cast<size_t>(c.width), '.'));
    dir.write("p.xpm",
              xpmText("p", std::to_string(c.width) + " " + std::to_string(c.height) + " 1 1",
                      {". c white"}, rows));
    std::vector<std::string> args{"view", "--no-color"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("p.xpm");
    const auto result = runHost(args, {dir.path(), c.env});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines;
    for (size_t at = 0; at < result.out.size();) {
        const size_t end = result.out.find('\n', at);
        lines.push_back(result.out.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(lines.size(), c.lines);
    for (const std::string& line : lines) EXPECT_EQ(line, std::string(c.columns, '@'));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HostViewFit,
    ::testing::Values(
        // 512 x 512 in an 80 x 24 terminal: 23 lines (one for the prompt) of 46 pixel rows.
        FitCase{"square_in_80x24", 512, 512, {}, {{"COLUMNS", "80"}, {"LINES", "24"}}, 46, 23},
        FitCase{"square_default_size", 512, 512, {}, {}, 46, 23},
        FitCase{"wide_by_columns", 100, 4, {}, {{"COLUMNS", "25"}}, 25, 1},
        FitCase{"tall_by_lines", 100, 400, {"--size", "80x10"}, {}, 5, 10},
        // A 16 x 16 icon in 80 x 24: enlarged twice (46 pixel rows hold 2 x 16, not 3 x 16).
        FitCase{"icon_enlarged", 16, 16, {}, {{"COLUMNS", "80"}, {"LINES", "24"}}, 32, 16},
        FitCase{"exact_size", 7, 6, {"--size", "7x3"}, {}, 7, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostView, ScalingDownAveragesThePixelsOfEachCell) {
    // A black and white checkerboard halved: every pixel the mean of two black and two white,
    // gray 128 ('+'), where picking single pixels would give all black or all white.
    xpmtest::ScratchDir dir;
    std::vector<std::string> rows;
    for (int y = 0; y < 8; ++y) rows.push_back(y % 2 == 0 ? "wbwbwbwb" : "bwbwbwbw");
    dir.write("board.xpm", xpmText("board", "8 8 2 1", {"w c white", "b c black"}, rows));
    const auto result =
        runHost({"view", "--no-color", "--size", "4x2", "board.xpm"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "++++\n++++\n");
}

TEST(HostView, APngIsShownLikeTheXpmItCameFrom) {
    xpmtest::ScratchDir dir;
    dir.write("tiny.xpm", tinyPicture());
    ASSERT_EQ(runHost({"convert", "tiny.xpm", "tiny.png"}, {dir.path(), {}}).exitCode, 0);
    const auto result =
        runHost({"view", "--no-color", "--size", "4x2", "tiny.png"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "@.,-\n:.+@\n");
}

TEST(HostView, ASizeThatIsNoSizeIsAUsageError) {
    for (const char* size : {"0x5", "80", "x24", "80x", "80x24x2", "axb"}) {
        const auto result = runHost({"view", "--size", size, "a.xpm"});
        EXPECT_EQ(result.exitCode, 2) << size;
        EXPECT_THAT(result.err, ::testing::StartsWith("xpmhost: --size must be COLUMNSxLINES"))
            << size;
    }
}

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

    const auto color = runHost({"view", "--color", "--size", "3x1", "clear.xpm"},
                               {dir.path(), {{"COLORTERM", "24bit"}}});
    EXPECT_EQ(color.exitCode, 0) << color.err;
    EXPECT_EQ(color.out, noBackground + fg(255, 255, 255) + "\u2584" + noBackground +
                             fg(255, 255, 255) + upper + reset + " " + reset + "\n");
    const auto plain =
        runHost({"view", "--no-color", "--size", "3x1", "clear.xpm"}, {dir.path(), {}});
    EXPECT_EQ(plain.out, "@@ \n");
    // Black beside clear: the ramp's darkest character, not a blank.
    dir.write("dark.xpm", xpmText("dark", "2 1 2 1", {". c black", "  c None"}, {". "}));
    EXPECT_EQ(runHost({"view", "--no-color", "--size", "2x1", "dark.xpm"}, {dir.path(), {}}).out,
              ". \n");
}

TEST(HostView, AFileThatIsNoXpmIsReported) {
    xpmtest::ScratchDir dir;
    dir.write("not.xpm", "plain text");
    const auto result = runHost({"view", "not.xpm"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "xpmhost: not.xpm: not an XPM or PNG file\n");
}

TEST(HostView, SeveralFilesAreDrawnEachUnderItsNameAndAFailureDoesNotStopTheRest) {
    xpmtest::ScratchDir dir;
    dir.write("tiny.xpm", tinyPicture());
    dir.write("dot.xpm", xpmText("dot", "1 1 1 1", {". c white"}, {"."}));
    dir.write("bad.xpm", "plain text");
    const auto result =
        runHost({"view", "--no-color", "--size", "4x2", "tiny.xpm", "bad.xpm", "dot.xpm"},
                {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "tiny.xpm:\n@.,-\n:.+@\ndot.xpm:\n@@@@\n@@@@\n");
    EXPECT_EQ(result.err, "xpmhost: bad.xpm: not an XPM or PNG file\n");
}

}  // namespace
