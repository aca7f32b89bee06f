// Color names that the module reads otherwise than other programs: names outside its table,
// which it reads as red, warned of by convert and info --check; names whose color differs from
// X11's color list, listed by info --verbose.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"
#include "support/color_line_rules.h"

namespace {

using hosttest::runHost;
using hosttest::xpmText;

// Known names in several spellings, two unknown ones (one used twice), and unknown names where
// the module takes no color from them: an "s" pair, and an "m" pair behind a "c" pair.
std::string namedColors() {
    return xpmText("names", "6 1 6 1",
                   {"a c deepskyblue4", "b c Gray", "c c dark slate grey", "d c NoSuchColor",
                    "e s nosuchsymbol c deepskyblue4", "f c white m nosuchmono"},
                   {"abcdef"});
}

const std::string redWarning =
    "xpmhost: names.xpm: warning: color names that the module reads as red: deepskyblue4, "
    "NoSuchColor\n";

TEST(HostColorNames, ConvertAndCheckNameTheNamesReadAsRedOncePerFile) {
    xpmtest::ScratchDir dir;
    dir.write("names.xpm", namedColors());
    dir.write("plain.xpm", xpmText("plain", "1 1 1 1", {"a c Navy"}, {"a"}));

    const auto converted = runHost({"convert", "names.xpm", "names.png"}, {dir.path(), {}});
    EXPECT_EQ(converted.exitCode, 0);
    EXPECT_EQ(converted.err, redWarning);

    const auto checked = runHost({"info", "--check", "names.xpm", "plain.xpm"}, {dir.path(), {}});
    EXPECT_EQ(checked.exitCode, 0);
    EXPECT_EQ(checked.out,
              "names.xpm: 6 x 1 pixels, 8 bits per pixel, 8 bytes, loads completely\n"
              "plain.xpm: 1 x 1 pixels, 8 bits per pixel, 4 bytes, loads completely\n");
    EXPECT_EQ(checked.err, redWarning);

    // Without --check info reads no color line.
    EXPECT_EQ(runHost({"info", "names.xpm"}, {dir.path(), {}}).err, "");

    dir.write("more.xpm", xpmText("more", "1 1 1 1", {"a c Dark Sky"}, {"a"}));
    std::filesystem::create_directory(dir.file("out"));
    const auto batch = runHost(
        {"convert", "names.xpm", "plain.xpm", "more.xpm", "--output-dir", "out", "--to", "png"},
        {dir.path(), {}});
    EXPECT_EQ(batch.err, redWarning +
                             "xpmhost: more.xpm: warning: color names that the module reads as "
                             "red: Dark Sky\n");
}

// --quiet leaves out warnings and notes but not errors; --strict makes a warning the file's
// error, so that convert writes nothing for it, with or without --quiet.
TEST(HostColorNames, QuietSilencesWarningsAndStrictMakesThemErrors) {
    const std::string asError =
        "xpmhost: names.xpm: color names that the module reads as red: deepskyblue4, "
        "NoSuchColor\n";
    const struct {
        std::vector<std::string> options;
        int exitCode;
        std::string err;
    } cases[] = {
        {{}, 0, redWarning},
        {{"--quiet"}, 0, ""},
        {{"-q"}, 0, ""},
        {{"--strict"}, 1, asError},
        {{"--strict", "--quiet"}, 1, asError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        xpmtest::ScratchDir dir;
        dir.write("names.xpm", namedColors());
        std::vector<std::string> convert{"convert", "names.xpm", "out.png"};
        convert.insert(convert.end(), c.options.begin(), c.options.end());
        const auto converted = runHost(convert, {dir.path(), {}});
        EXPECT_EQ(converted.exitCode, c.exitCode);
        EXPECT_EQ(converted.err, c.err);
        EXPECT_EQ(std::filesystem::exists(dir.file("out.png")), c.exitCode == 0);

        std::vector<std::string> info{"info", "--check", "names.xpm"};
        info.insert(info.end(), c.options.begin(), c.options.end());
        const auto checked = runHost(info, {dir.path(), {}});
        EXPECT_EQ(checked.exitCode, c.exitCode);
        EXPECT_EQ(checked.out,
                  "names.xpm: 6 x 1 pixels, 8 bits per pixel, 8 bytes, loads completely\n");
        EXPECT_EQ(checked.err, c.err);
    }
    // Errors stay under --quiet.
    xpmtest::ScratchDir dir;
    dir.write("bad.xpm", "not a picture");
    const auto failed = runHost({"--quiet", "convert", "bad.xpm", "out.png"}, {dir.path(), {}});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "xpmhost: bad.xpm: not an XPM or PNG file\n");
}

// Every line of the module's color-line rules, in one file: the host takes the value that the
// module takes, so its PNG has the module's colors, its clear pixels are the None lines' and its
// warning names exactly the names that the module reads as red.
TEST(HostColorNames, TheHostReadsColorLinesByTheModulesRules) {
    const std::vector<xpmtest::ColorLineRule> rules = xpmtest::colorLineRules();
    const std::string symbols = "abdefhijklnopqrtuvwxyzABDEFGHIJKLMNOPQRTUVWXYZ";
    ASSERT_LE(rules.size(), symbols.size());
    std::vector<std::string> lines;
    std::string row, names;
    std::vector<const xpmtest::ColorLineRule*> pixels;
    for (size_t k = 0; k < rules.size(); ++k) {
        lines.push_back(std::string(1, symbols[k]) + " " + rules[k].pairs);
        if (!rules[k].definesSymbol) continue;
        row += symbols[k];
        pixels.push_back(&rules[k]);
        if (*rules[k].unknownName != '\0')
            names += std::string(names.empty() ? "" : ", ") + rules[k].unknownName;
    }
    xpmtest::ScratchDir dir;
    dir.write(
        "rules.xpm",
        xpmText("rules", std::to_string(row.size()) + " 1 " + std::to_string(rules.size()) + " 1",
                lines, {row}));
    const auto converted = runHost({"convert", "rules.xpm", "rules.png"}, {dir.path(), {}});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(
        converted.err,
        "xpmhost: rules.xpm: warning: color names that the module reads as red: " + names + "\n");
    const auto png = hosttest::readTestPng(dir.file("rules.png"));
    ASSERT_TRUE(png.ok) << png.error;
    for (size_t x = 0; x < pixels.size(); ++x) {
        SCOPED_TRACE(pixels[x]->label);
        const hosttest::Rgba& p = png.picture.pixels[x];
        EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}), pixels[x]->rgb);
        const bool none = pixels[x]->rgb == std::vector<int>{178, 192, 220};
        EXPECT_EQ(p.a, none ? 0 : 255);
    }
}

TEST(HostColorNames, AWarningNamesTwentyAndCountsTheRest) {
    xpmtest::ScratchDir dir;
    std::vector<std::string> lines;
    std::string row;
    std::string expected;
    for (char k = 'a'; k < 'a' + 23; ++k) {
        const std::string name = std::string("unknown") + k;
        lines.push_back(std::string(1, k) + " c " + name);
        row += k;
        if (k < 'a' + 20) expected += (expected.empty() ? "" : ", ") + name;
    }
    dir.write("many.xpm", xpmText("many", "23 1 23 1", lines, {row}));
    EXPECT_EQ(runHost({"info", "--check", "many.xpm"}, {dir.path(), {}}).err,
              "xpmhost: many.xpm: warning: color names that the module reads as red: " + expected +
                  " and 3 more\n");
}

TEST(HostColorNames, VerboseListsTheNamesThatX11GivesAnotherColor) {
    xpmtest::ScratchDir dir;
    dir.write("names.xpm", namedColors());
    // A list in X11's form: the module's Gray is 126, 126, 126 and it lacks DeepSkyBlue4; dark
    // slate gray and white agree.
    const std::string list = dir.write("rgb.txt",
                                       "! a comment\n"
                                       "190 190 190\t\tgray\n"
                                       " 47  79  79\t\tdark slate gray\n"
                                       "  0 104 139\t\tDeepSkyBlue4\n"
                                       "255 255 255\t\twhite\n");
    const auto verbose =
        runHost({"info", "--verbose", "names.xpm"}, {dir.path(), {{"XPMHOST_RGB_TXT", list}}});
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_EQ(verbose.out,
              "names.xpm: 6 x 1 pixels, 8 bits per pixel, 8 bytes, loads completely\n"
              "  form: palette of 6 colors\n"
              "  distinct colors: 4\n"
              "  None color (#B2C0DC): absent\n"
              "  size in memory: 8 bytes as a kernel bitmap, 24 bytes as 8-bit RGBA\n"
              "  color names unlike " +
                  list + ": deepskyblue4 #FF0000 (X11 #00688B), Gray #7E7E7E (X11 #BEBEBE)\n");
    EXPECT_EQ(verbose.err, redWarning);

    // Without a list there is nothing to compare with.
    const auto none = runHost({"info", "--verbose", "names.xpm"},
                              {dir.path(), {{"XPMHOST_RGB_TXT", dir.file("missing.txt")}}});
    EXPECT_EQ(none.out.find("unlike"), std::string::npos) << none.out;
}

TEST(HostColorNames, TheColorListIsReadOnlyAsABoundedRegularFile) {
    xpmtest::ScratchDir dir;
    dir.write("names.xpm", namedColors());
    // Components beyond 255 are no color: the line after such a one gives the name's color.
    const std::string list = dir.write("rgb.txt",
                                       "300 0 0\t\tgray\n"
                                       "190 190 190 -1\tgray\n"
                                       "190 190 190\t\tgray\n"
                                       "0 104 1390\tDeepSkyBlue4\n");
    const auto parsed =
        runHost({"info", "--verbose", "names.xpm"}, {dir.path(), {{"XPMHOST_RGB_TXT", list}}});
    EXPECT_NE(parsed.out.find("unlike " + list + ": Gray #7E7E7E (X11 #BEBEBE)\n"),
              std::string::npos)
        << parsed.out;

    // A FIFO without a writer, a zero device and a file beyond 1 MB are not read; each gives a
    // warning and the report without the comparison.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::vector<std::string> lists{dir.file("fifo"), dir.file("large.txt")};
    std::filesystem::resize_file(dir.write("large.txt", "190 190 190 gray\n"), (1 << 20) + 1);
    if (mknod(dir.file("zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        lists.push_back(dir.file("zero"));
    for (const std::string& path : lists) {
        SCOPED_TRACE(path);
        const auto result =
            runHost({"info", "--verbose", "names.xpm"}, {dir.path(), {{"XPMHOST_RGB_TXT", path}}});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out.find("unlike"), std::string::npos) << result.out;
        EXPECT_EQ(result.err, "xpmhost: " + path +
                                  ": warning: not a regular file of at most 1 MB; color names "
                                  "are not compared with it\n" +
                                  redWarning);
    }
}

}  // namespace
