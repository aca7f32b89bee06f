// xpmhost info, and every status of the module said in words for the operation that returned it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::listDirectory;
using hosttest::runHost;
using hosttest::xpmText;
using ::testing::StartsWith;

struct InfoCase {
    // Becomes the last part of the test's name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char* name;
    std::string values;  // the values line of a file that holds nothing else
    std::string report;  // what info prints after "FILE: "
};

// gtest finds this overload through the argument's namespace and shows a failing case by its name;
// without it the message would hold a dump of the struct's bytes.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class HostInfoGood : public ::testing::TestWithParam<InfoCase> {};

// The file ends after its values line, without colors or pixels, so a pass also shows that plain
// info needs nothing beyond that line.
TEST_P(HostInfoGood, ReportsSizeDepthAndBytes) {
    xpmtest::ScratchDir dir;
    const std::string file =
        dir.write("p.xpm", "/* XPM */\nstatic char *p[] = {\n\"" + GetParam().values + "\",\n};\n");
    const auto result = runHost({"info", file});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, file + ": " + GetParam().report + "\n");
    EXPECT_EQ(result.err, "");
}

// The byte counts follow from rows padded to a multiple of 4 bytes: 3 pixels of 8 bits take 3
// bytes, padded to 4, and 5 such rows make 20; 2 pixels of 24 bits take 6, padded to 8, and 3 rows
// make 24. The depth follows the color count of the values line: 2 gives 8 bits, 300 and 70000
// give 24, while 65535 gives 16 and 4294967295 gives 32.
INSTANTIATE_TEST_SUITE_P(
    Depths, HostInfoGood,
    ::testing::Values(
        InfoCase{"palette", "16 16 2 1", "16 x 16 pixels, 8 bits per pixel, 256 bytes"},
        InfoCase{"rows_padded", "3 5 2 1", "3 x 5 pixels, 8 bits per pixel, 20 bytes"},
        InfoCase{"sixteen", "2 3 65535 2", "2 x 3 pixels, 16 bits per pixel, 12 bytes"},
        InfoCase{"many_colors", "2 3 300 2", "2 x 3 pixels, 24 bits per pixel, 24 bytes"},
        InfoCase{"twenty_four", "3 1 70000 2", "3 x 1 pixels, 24 bits per pixel, 12 bytes"},
        InfoCase{"thirty_two", "1 1 4294967295 2", "1 x 1 pixels, 32 bits per pixel, 4 bytes"},
        // Sizes beyond 32 bits, which the module's own field wraps (to 0 and 1410065408).
        InfoCase{"wraps_at_32_bits", "65536 65536 4294967295 2",
                 "65536 x 65536 pixels, 32 bits per pixel, 17179869184 bytes, too large to load "
                 "(sides above 32767)"},
        InfoCase{"wraps_at_8_bits", "100000 100000 2 1",
                 "100000 x 100000 pixels, 8 bits per pixel, 10000000000 bytes, too large to load "
                 "(sides above 32767)"},
        InfoCase{"widest_that_loads", "32767 1 2 1",
                 "32767 x 1 pixels, 8 bits per pixel, 32768 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// The files are named by full path, and the report repeats each name as it was given. No row here
// needs padding: 32 pixels of 24 bits take 96 bytes, and 32 rows make 3072.
TEST(HostInfo, BundledExamples) {
    const std::string dir = hosttest::examplesDir();
    const auto result = runHost({"info", dir + "/icon.xpm", dir + "/dusk.xpm", dir + "/wheel.xpm"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, dir + "/icon.xpm: 16 x 16 pixels, 8 bits per pixel, 256 bytes\n" + dir +
                              "/dusk.xpm: 40 x 20 pixels, 8 bits per pixel, 800 bytes\n" + dir +
                              "/wheel.xpm: 32 x 32 pixels, 24 bits per pixel, 3072 bytes\n");
}

struct BadCase {
    const char* name;
    // The two markers are compared as whole strings in the test, so no case can use either of them
    // as real file content.
    std::string
        content;  // written to bad.xpm; "<dir>" makes it a directory, "<none>" leaves it out
    std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class HostInfoBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(HostInfoBad, NamesTheFileAndSaysWhatIsWrong) {
    xpmtest::ScratchDir dir;
    const std::string file = dir.file("bad.xpm");
    if (GetParam().content == "<dir>")
        std::filesystem::create_directory(file);
    else if (GetParam().content != "<none>")
        dir.write("bad.xpm", GetParam().content);
    const auto result = runHost({"info", file});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "xpmhost: " + file + ": " + GetParam().message + "\n");
}

// Two refusals look alike but differ. Content that does not begin as XPM or PNG is "not an XPM or
// PNG file", even when only the leading comment is absent or cut. "no_colors" does begin with that
// comment, and gets the words that the status table below expects for -9 from fltInfo.
INSTANTIATE_TEST_SUITE_P(
    Files, HostInfoBad,
    ::testing::Values(
        BadCase{"text", "hello, world\n", "not an XPM or PNG file"},
        BadCase{"empty", "", "not an XPM or PNG file"},
        BadCase{"no_comment", "static char *a[] = {\n\"1 1 1 1\",\n};\n", "not an XPM or PNG file"},
        BadCase{"comment_cut", "/* XP", "not an XPM or PNG file"},
        BadCase{"no_colors", "/* XPM */\n\"8 8 0 1\"\n", "not an XPM file"},
        // Told by its bytes, whatever its name says.
        BadCase{"png", std::string("\x89PNG\r\n\x1a\n", 8), "broken PNG: the file ends too early"},
        BadCase{"missing", "<none>", "cannot open file: No such file or directory"},
        BadCase{"directory", "<dir>", "is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bad file stands between two good ones, so the line for the last shows that a failure does
// not end the run. Reports and failures go to separate streams, each in the order of the
// arguments. The sizes include padding: 2 bytes become 4, and 4 pixels of 24 bits take 12 bytes,
// times 4 rows is 48.
TEST(HostInfo, ReportsEveryGoodFileAndFailsWhenAnyIsBad) {
    xpmtest::ScratchDir dir;
    const std::string one = dir.write("one.xpm", xpmText("one", "2 1 1 1", {". c red"}, {".."}));
    const std::string bad = dir.write("bad.xpm", "not a picture");
    const std::string two = dir.write("two.xpm", "/* XPM */\n\"4 4 300 2\"\n");
    const auto result = runHost({"info", one, bad, two});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, one + ": 2 x 1 pixels, 8 bits per pixel, 4 bytes\n" + two +
                              ": 4 x 4 pixels, 24 bits per pixel, 48 bytes\n");
    EXPECT_EQ(result.err, "xpmhost: " + bad + ": not an XPM or PNG file\n");
}

// ---- --check, --verbose and PNG files --------------------------------------------------------

struct CheckCase {
    const char* name;
    std::string file;     // written to the scratch directory
    // A case with "<png>" gives `file` a .png name, since the test passes it to convert as the
    // output.
    std::string content;  // "<png>" for a PNG converted from the good XPM file
    std::string out;      // after "FILE: ", or "" when the file fails
    // Exactly one of `out` and `err` is filled in each case: an empty `err` makes the test expect
    // exit code 0, any other text 1.
    std::string err;      // after "xpmhost: FILE: ", or ""
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class HostInfoCheck : public ::testing::TestWithParam<CheckCase> {};

// Each row holds one red and one None pixel, the latter written as a space. That gives the 2
// colors and 2 transparent pixels that the JSON test expects. Changing this text also moves the
// cuts made from its end by `substr`.
const std::string goodXpm = xpmText("good", "2 2 2 1", {". c red", "  c None"}, {". ", " ."});

TEST_P(HostInfoCheck, DecodesTheWholeFileAndSaysHowItEnds) {
    const CheckCase& c = GetParam();
    xpmtest::ScratchDir dir;
    if (c.content == "<png>") {
        dir.write("good.xpm", goodXpm);
        // A failed conversion ends the test here, before info could report a missing PNG as if the
        // check had failed.
        ASSERT_EQ(runHost({"convert", "good.xpm", c.file}, {dir.path(), {}}).exitCode, 0);
    } else {
        dir.write(c.file, c.content);
    }
    // The child runs inside the scratch directory, so messages hold the bare file name and the
    // expected texts need no path.
    const auto result = runHost({"info", "--check", c.file}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, c.err.empty() ? 0 : 1);
    EXPECT_EQ(result.out, c.out.empty() ? "" : c.file + ": " + c.out + "\n");
    EXPECT_EQ(result.err, c.err.empty() ? "" : "xpmhost: " + c.file + ": " + c.err + "\n");
}

// The cut of 12 characters removes the closing line, the whole second row and the end of the
// first, leaving an open quote and one symbol of two. In "undef.xpm" the row uses x, which no
// color line defines. 32768 is one above the largest side that loads. The good picture has two
// colors, which a 1-bit palette can hold.
INSTANTIATE_TEST_SUITE_P(
    Files, HostInfoCheck,
    ::testing::Values(
        CheckCase{"good", "good.xpm", goodXpm,
                  "2 x 2 pixels, 8 bits per pixel, 8 bytes, loads completely", ""},
        // fltInfo accepts these; only the load finds what is wrong.
        CheckCase{"truncated", "cut.xpm", goodXpm.substr(0, goodXpm.size() - 12), "",
                  "does not load: truncated data or an undefined pixel symbol"},
        CheckCase{"undefined_symbol", "undef.xpm", xpmText("u", "2 1 1 1", {". c red"}, {".x"}), "",
                  "does not load: truncated data or an undefined pixel symbol"},
        CheckCase{"too_large", "wide.xpm", "/* XPM */\n\"32768 1 2 1\"\n", "",
                  "does not load: too large for the module: at most 32767 pixels wide and high"},
        CheckCase{"png", "good.png", "<png>",
                  "2 x 2 pixels, PNG, 1-bit palette, decodes completely", ""},
        CheckCase{"broken_png", "bad.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest", "",
                  "broken PNG: the file ends too early"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without --check, a PNG file is told by its header alone: these files hold nothing after it,
// so any decoding would fail.
TEST(HostInfo, APngFileGetsItsSizeBitDepthAndColorTypeFromItsHeader) {
    using hosttest::ihdr;
    using hosttest::pngSignature;
    // The arguments of `ihdr` are width, height, bit depth and color type, then an optional
    // interlace flag. The failing rows each break one thing: 4-bit RGB and a width of 0 are not
    // allowed by the PNG format; the IDAT chunk has the 13 data bytes of a header but the wrong
    // type; and 20 bytes end one short of the header's data, which follows 4 bytes of length and 4
    // of type.
    const struct {
        std::string header;
        std::string out;  // after "p.png: ", or empty for a failure
        std::string err;  // after "xpmhost: p.png: "
    } cases[] = {
        {ihdr(3, 2, 1, 0), "3 x 2 pixels, PNG, 1-bit gray", ""},
        {ihdr(3, 2, 16, 0), "3 x 2 pixels, PNG, 16-bit gray", ""},
        {ihdr(3, 2, 8, 4), "3 x 2 pixels, PNG, 8-bit gray+alpha", ""},
        {ihdr(3, 2, 4, 3), "3 x 2 pixels, PNG, 4-bit palette", ""},
        {ihdr(3, 2, 8, 2, 1), "3 x 2 pixels, PNG, 8-bit RGB", ""},
        {ihdr(3, 2, 16, 6), "3 x 2 pixels, PNG, 16-bit RGBA", ""},
        {ihdr(40000, 1, 8, 6),
         "40000 x 1 pixels, PNG, 8-bit RGBA, too large to load (sides above 32767)", ""},
        {ihdr(3, 2, 4, 2), "", "broken PNG: the header chunk (IHDR) says what no PNG may"},
        {ihdr(0, 2, 8, 2), "", "broken PNG: the header chunk (IHDR) says what no PNG may"},
        {hosttest::pngChunk("IDAT", std::string(13, 'x')), "",
         "broken PNG: the header chunk (IHDR) is missing or damaged"},
        {ihdr(3, 2, 8, 2).substr(0, 20), "", "broken PNG: the file ends too early"},
    };
    for (const auto& c : cases) {
        // Exactly one of the two texts is filled, so joined they identify the row in a failure
        // message.
        SCOPED_TRACE(c.out + c.err);
        xpmtest::ScratchDir dir;
        dir.write("p.png", pngSignature + c.header);
        const auto result = runHost({"info", "p.png"}, {dir.path(), {}});
        EXPECT_EQ(result.exitCode, c.err.empty() ? 0 : 1);
        EXPECT_EQ(result.out, c.out.empty() ? "" : "p.png: " + c.out + "\n");
        EXPECT_EQ(result.err, c.err.empty() ? "" : "xpmhost: p.png: " + c.err + "\n");
    }
    // A damaged checksum is told too.
    xpmtest::ScratchDir dir;
    std::string damaged = pngSignature + ihdr(3, 2, 8, 2);
    // The last byte belongs to the chunk's checksum. Flipping its lowest bit leaves size, depth
    // and color type valid, so only a comparison of the checksum can find the damage.
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    dir.write("p.png", damaged);
    EXPECT_EQ(runHost({"info", "p.png"}, {dir.path(), {}}).err,
              "xpmhost: p.png: broken PNG: the header chunk (IHDR) is missing or damaged\n");
}

// The first line of each report says "loads completely" although --check is not given: --verbose
// decodes the file as well. wheel.xpm has 1024 colors in 32 x 32 pixels, so no two pixels are
// alike. As RGBA, icon.xpm takes 16 x 16 x 4 = 1024 bytes.
TEST(HostInfo, VerboseSaysWhatThePictureHolds) {
    const std::string dir = hosttest::examplesDir();
    const auto result = runHost({"info", "--verbose", "icon.xpm", "wheel.xpm"}, {dir, {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "icon.xpm: 16 x 16 pixels, 8 bits per pixel, 256 bytes, loads completely\n"
              "  form: palette of 6 colors\n"
              "  distinct colors: 6\n"
              "  None color (#B2C0DC): present, 126 pixels\n"
              "  size in memory: 256 bytes as a kernel bitmap, 1024 bytes as 8-bit RGBA\n"
              "wheel.xpm: 32 x 32 pixels, 24 bits per pixel, 3072 bytes, loads completely\n"
              "  form: the module's byte form, 24 bits per pixel (other XPM readers do not open "
              "it)\n"
              "  distinct colors: 1024\n"
              "  None color (#B2C0DC): absent\n"
              "  size in memory: 3072 bytes as a kernel bitmap, 4096 bytes as 8-bit RGBA\n");

    xpmtest::ScratchDir scratch;
    // The PNG goes to a scratch directory, so the examples folder stays as it was. It must agree
    // with the XPM report above: the 126 None pixels return as 126 transparent ones. Six colors
    // need a 4-bit palette, because 2 bits can tell only four apart.
    ASSERT_EQ(runHost({"convert", dir + "/icon.xpm", "icon.png"}, {scratch.path(), {}}).exitCode,
              0);
    const auto png = runHost({"info", "-v", "icon.png"}, {scratch.path(), {}});
    EXPECT_EQ(png.out,
              "icon.png: 16 x 16 pixels, PNG, 4-bit palette, decodes completely\n"
              "  form: PNG with a palette of 6 colors\n"
              "  distinct colors: 6\n"
              "  transparent pixels: 126\n"
              "  size in memory: 1024 bytes as 8-bit RGBA\n");
}

TEST(HostInfo, JsonGivesOneObjectPerFileWithItsFailuresAndWarnings) {
    xpmtest::ScratchDir dir;
    dir.write("good.xpm", goodXpm);
    ASSERT_EQ(runHost({"convert", "good.xpm", "good.png"}, {dir.path(), {}}).exitCode, 0);
    dir.write("cut.xpm", goodXpm.substr(0, goodXpm.size() - 12));
    dir.write("red.xpm", xpmText("red", "1 1 1 1", {". c NoSuchColor"}, {"."}));
    // A name that JSON must escape: a quote, a backslash, a newline, a byte that is no UTF-8 and
    // one character that is.
    const std::string odd = "a\"b\\c\nd\xe9\xc3\xa9.xpm";
    dir.write(odd, goodXpm);
    const auto result = runHost(
        {"info", "--json", "good.xpm", "good.png", "cut.xpm", "red.xpm", "missing.xpm", odd},
        {dir.path(), {}});
    // The exit code comes from the cut and the missing file; the unknown color name in red.xpm is
    // only a warning, and that file loads.
    EXPECT_EQ(result.exitCode, 1);
    // Everything after the file name, shared by good.xpm and the oddly named copy of it, whose
    // objects may differ in nothing else.
    const std::string goodMembers =
        "\"format\": \"XPM\", \"width\": 2, \"height\": 2, \"depth\": 8, \"bytes\": 8, "
        "\"loads\": true, \"form\": \"palette of 2 colors\", \"colors\": 2, \"transparent\": 2, "
        "\"none\": {\"said\": true, \"opaque\": 0}, \"warnings\": [], \"errors\": []}\n";
    // One line per argument, in the order given. The keys depend on how far a file got: a missing
    // one has no format, and one that does not load has a size but no form or colors. In the odd
    // name the lone byte E9 is expected as an escape, while the valid pair C3 A9 passes through
    // unchanged.
    EXPECT_EQ(
        result.out,
        "{\"file\": \"good.xpm\", " + goodMembers +
            "{\"file\": \"good.png\", \"format\": \"PNG\", \"width\": 2, \"height\": 2, "
            "\"depth\": 1, \"color_type\": \"palette\", \"loads\": true, \"form\": \"PNG "
            "with a palette of 2 colors\", \"colors\": 2, \"transparent\": 2, \"warnings\": [], "
            "\"errors\": []}\n"
            "{\"file\": \"cut.xpm\", \"format\": \"XPM\", \"width\": 2, \"height\": 2, "
            "\"depth\": 8, \"bytes\": 8, \"loads\": false, \"warnings\": [], \"errors\": "
            "[\"does not load: truncated data or an undefined pixel symbol\"]}\n"
            "{\"file\": \"red.xpm\", \"format\": \"XPM\", \"width\": 1, \"height\": 1, "
            "\"depth\": 8, \"bytes\": 4, \"loads\": true, \"form\": \"palette of 1 colors\", "
            "\"colors\": 1, \"transparent\": 0, \"none\": {\"said\": false, \"opaque\": 0}, "
            "\"warnings\": [\"color names that the module reads as red: NoSuchColor\"], "
            "\"errors\": []}\n"
            "{\"file\": \"missing.xpm\", \"warnings\": [], \"errors\": [\"cannot open file: "
            "No such file or directory\"]}\n"
            "{\"file\": \"a\\\"b\\\\c\\u000ad\\u00e9\xc3\xa9.xpm\", " +
            goodMembers);
    // Failures also on standard error; the warning only in the object.
    EXPECT_EQ(result.err,
              "xpmhost: cut.xpm: does not load: truncated data or an undefined pixel symbol\n"
              "xpmhost: missing.xpm: cannot open file: No such file or directory\n");
}

// Pictures without palette: only the module's byte form is called so, also when its values line
// follows a comment that holds another one; an ordinary file of more than 256 colors is not.
TEST(HostInfo, VerboseTellsTheByteFormFromOrdinaryFilesOfManyColors) {
    // Makes a distinct two-character symbol for each k used here: 0 gives "##" and 299 gives "@&"
    // (29 and 3 past '#'). Counting starts at '#', just after the double quote, so no symbol can
    // end the string that holds it.
    const auto symbol = [](int k) {
        return std::string{static_cast<char>('#' + k % 90), static_cast<char>('#' + k / 90)};
    };
    std::vector<std::string> lines;
    for (int k = 0; k < 300; ++k) lines.push_back(symbol(k) + " c #102030");
    const std::string ordinary = xpmText("o", "2 1 300 2", lines, {symbol(0) + symbol(299)});
    // The byte form keeps 256 color lines although its values line says 65535, and its row spends
    // two symbols on a single 16-bit pixel.
    lines.resize(256);
    const std::string byteForm = xpmText("b", "1 1 65535 2", lines, {symbol(1) + symbol(2)});
    const std::string byteFormText =
        "the module's byte form, 16 bits per pixel (other XPM readers do not open it)";
    // The third text drops the 9 characters of the opening comment from the byte form and puts
    // them back with a second comment behind them. The values quoted in that comment say 300
    // colors, so a reader that took them for the real ones would report 24 bits.
    const struct {
        const char* label;
        std::string text;
        std::string form;
    } cases[] = {
        {"ordinary", ordinary, "more than 256 colors, no palette, 24 bits per pixel"},
        {"byte form", byteForm, byteFormText},
        {"byte form behind a comment", "/* XPM */\n/* \"1 1 300 2\" */" + byteForm.substr(9),
         byteFormText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        xpmtest::ScratchDir dir;
        const auto result = runHost({"info", "--verbose", dir.write("p.xpm", c.text)});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(result.out, ::testing::HasSubstr("\n  form: " + c.form + "\n"));
    }
}

// ---- Statuses of the module, through a stand-in module that returns them on request --------

struct StatusCase {
    const char* name;
    const char* variable;  // which entry point returns the status
    // Passed to the module as text in the environment; 1 is its default and means success, so no
    // case uses it.
    int status;
    std::string message;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class HostStatusWords : public ::testing::TestWithParam<StatusCase> {};

// Only one variable is set, so the entry points before the chosen one succeed: a save case first
// gets through fltInfo and the 2 x 2 picture of fltLoad. Info and load failures must name the
// input, save failures the output.
TEST_P(HostStatusWords, EachOperationSaysItsOwnWords) {
    const StatusCase& c = GetParam();
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", "/* XPM */ read by the stand-in module only\n");
    const std::string variable = c.variable;
    const bool info = variable == "FAKE_INFO_STATUS";
    const bool save = variable == "FAKE_SAVE_STATUS";
    // Only an XPM output is written through fltSave, so the save cases need that extension.
    const std::string output = save ? "out.xpm" : "out.png";
    const std::vector<std::string> args =
        info ? std::vector<std::string>{"info", "in.xpm"}
             : std::vector<std::string>{"convert", "in.xpm", output};

    std::vector<std::string> withModule{"--module", hosttest::fakeModulePath()};
    withModule.insert(withModule.end(), args.begin(), args.end());
    const auto result = runHost(withModule, {dir.path(), {{c.variable, std::to_string(c.status)}}});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "xpmhost: " + (save ? output : std::string("in.xpm")) + ": " + c.message + "\n");
    // Nothing is left behind: no output and no temporary file.
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"in.xpm"});
}

// The same number means different things by operation: -9 is "not an XPM file" from info, may also
// be an aborted load, and is a row that could not be fetched when saving. Success is 1, so 0 and 5
// are neither success nor one of the negative errors, and the host calls them a stop by the kernel
// and gives the number.
INSTANTIATE_TEST_SUITE_P(
    Statuses, HostStatusWords,
    ::testing::Values(
        StatusCase{"info_not_xpm", "FAKE_INFO_STATUS", -9, "not an XPM file"},
        StatusCase{"info_open", "FAKE_INFO_STATUS", -14, "cannot open file"},
        StatusCase{"info_zero", "FAKE_INFO_STATUS", 0, "stopped by the kernel (status 0)"},
        StatusCase{"load_memory", "FAKE_LOAD_STATUS", -1, "out of memory"},
        StatusCase{"load_data", "FAKE_LOAD_STATUS", -7,
                   "truncated data or an undefined pixel symbol"},
        StatusCase{"load_aborted", "FAKE_LOAD_STATUS", -9,
                   "not an XPM file, or the load was aborted"},
        StatusCase{"load_values", "FAKE_LOAD_STATUS", -13, "missing or overlong values line"},
        StatusCase{"load_open", "FAKE_LOAD_STATUS", -14, "cannot open file"},
        StatusCase{"load_unsupported", "FAKE_LOAD_STATUS", -27,
                   "unsupported values line, or the file changed since it was probed"},
        StatusCase{"load_zero", "FAKE_LOAD_STATUS", 0, "stopped by the kernel (status 0)"},
        StatusCase{"load_positive", "FAKE_LOAD_STATUS", 5, "stopped by the kernel (status 5)"},
        StatusCase{"save_memory", "FAKE_SAVE_STATUS", -1, "out of memory"},
        StatusCase{"save_row", "FAKE_SAVE_STATUS", -9, "a row could not be fetched while saving"},
        StatusCase{"save_create", "FAKE_SAVE_STATUS", -14, "cannot create file"},
        StatusCase{"save_depth", "FAKE_SAVE_STATUS", -27, "unsupported bitmap depth"},
        StatusCase{"save_zero", "FAKE_SAVE_STATUS", 0, "stopped by the kernel (status 0)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
