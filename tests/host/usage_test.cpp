// The command line: help texts, usage errors, and finding the module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_files.h"
#include "run_host.h"

namespace {

using hosttest::runHost;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the xpmhost program through runHost with a given argument list and checks its exit status,
// standard output and standard error. Two tables drive most of it: one lists command lines that
// must print help and end with status 0, the other command lines that must be refused with status
// 2 and nothing on standard output. The single tests after them write small pictures into a
// scratch directory or point --module at a chosen path. Those show that a module that cannot be
// used gives status 1, which keeps it apart from a wrong command line.
struct HelpCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected;  // a piece of the help text
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of HelpCase. Failure messages then show the case's name instead of a dump of the struct's bytes.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

class HostHelp : public ::testing::TestWithParam<HelpCase> {};

// The text is matched as a substring, so the help can grow without breaking a case, while standard
// error has to stay empty. The "info" case is stricter than the others, since its piece is a
// complete usage line.
TEST_P(HostHelp, PrintsHelpOnStandardOutputAndSucceeds) {
    const auto result = runHost(GetParam().args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(GetParam().expected));
    EXPECT_EQ(result.err, "");
}

// The lambda at the end turns each case's name into part of the test's name, as in
// Commands/HostHelp.PrintsHelpOnStandardOutputAndSucceeds/program_short. GoogleTest accepts only
// letters, digits and underscores there, and a name may occur only once in the table.
INSTANTIATE_TEST_SUITE_P(
    Commands, HostHelp,
    ::testing::Values(
        HelpCase{"program", {"--help"}, "Commands:"},
        HelpCase{"program_short", {"-h"}, "Commands:"},
        HelpCase{"info",
                 {"info", "--help"},
                 "usage: xpmhost [--module PATH] info [--check] [--verbose] [--json] FILE..."},
        HelpCase{"view", {"view", "--help"}, "--no-color"},
        HelpCase{"convert", {"convert", "--help"}, "--depth N"},
        // Help wins over whatever else is wrong on the line.
        HelpCase{"convert_incomplete", {"convert", "only-one.xpm", "--help"}, "--depth N"}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    // Written without the "xpmhost: " prefix and the line's end, both of which the test adds.
    std::string problem;  // the first line of standard error names it
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class HostUsageError : public ::testing::TestWithParam<UsageCase> {};

// The files named in the cases are not created by this test, so the complaint has to come from the
// arguments alone.
TEST_P(HostUsageError, ExitsWithStatus2AndAUsageLine) {
    const auto result = runHost(GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    // The newline after the problem makes the whole first line count: "unknown option '--depth'"
    // followed by more words would fail. The usage line may stand anywhere in the output.
    EXPECT_THAT(result.err, StartsWith("xpmhost: " + GetParam().problem + "\n"));
    EXPECT_THAT(result.err, HasSubstr("usage: xpmhost"));
}

// Number cases sit just outside the allowed range: speed 11 where 10 is the most, and 2G
// (2147483648 bytes) where the limit ends one byte lower. Options appear both as "--to xpm" and
// "--to=png", and b.XPM and b.JPG check that the case of an extension does not matter. Messages
// quote a value as it was typed, even an empty one, so a new case must spell it the same way.
INSTANTIATE_TEST_SUITE_P(
    Arguments, HostUsageError,
    ::testing::Values(
        UsageCase{"no_command", {}, "no command given"},
        UsageCase{"unknown_command", {"show", "a.xpm"}, "unknown command 'show'"},
        UsageCase{"info_without_file", {"info"}, "info needs a file"},
        UsageCase{"info_with_depth", {"info", "--depth", "8", "a.xpm"}, "unknown option '--depth'"},
        UsageCase{"view_without_file", {"view"}, "view needs a file"},
        UsageCase{
            "view_unknown_option", {"view", "--colour", "a.xpm"}, "unknown option '--colour'"},
        UsageCase{"convert_one_file",
                  {"convert", "a.xpm"},
                  "convert takes an input and an output file, or --output-dir"},
        UsageCase{"convert_three_files",
                  {"convert", "a.xpm", "b.png", "c.png"},
                  "convert takes an input and an output file, or --output-dir"},
        UsageCase{"convert_unknown_output",
                  {"convert", "a.xpm", "b.pict0"},
                  "cannot tell the format of 'b.pict0': name it .xpm or .png, or give --to"},
        UsageCase{"to_against_the_output_name",
                  {"convert", "a.xpm", "b.png", "--to", "xpm"},
                  "--to xpm but 'b.png' names a PNG file"},
        UsageCase{"to_against_the_output_name_xpm",
                  {"convert", "a.png", "b.XPM", "--to=png"},
                  "--to png but 'b.XPM' names an XPM file"},
        UsageCase{"convert_png_to_png",
                  {"convert", "a.png", "b.png"},
                  "one of IN and OUT must be an XPM file"},
        UsageCase{"depth_not_a_depth",
                  {"convert", "a.png", "b.xpm", "--depth", "12"},
                  "--depth must be 8, 16, 24 or 32, not '12'"},
        UsageCase{"depth_without_value",
                  {"convert", "a.png", "b.xpm", "--depth"},
                  "--depth needs a value"},
        UsageCase{"depth_for_png_output",
                  {"convert", "a.xpm", "b.png", "--depth=24"},
                  "--depth applies to an XPM output only"},
        UsageCase{"speed_out_of_range",
                  {"convert", "a.png", "b.xpm", "--speed", "11"},
                  "--speed must be a whole number from 1 to 10, not '11'"},
        UsageCase{"quality_not_a_number",
                  {"convert", "a.png", "b.xpm", "--quality=high"},
                  "--quality must be a whole number from 0 to 100, not 'high'"},
        UsageCase{"dither_above_one",
                  {"convert", "a.png", "b.xpm", "--dither", "1.5"},
                  "--dither must be a number from 0 to 1, such as 0.8, not '1.5'"},
        UsageCase{"dither_not_a_number",
                  {"convert", "a.png", "b.xpm", "--dither", "0.5.1"},
                  "--dither must be a number from 0 to 1, such as 0.8, not '0.5.1'"},
        UsageCase{"recursive_without_output_dir",
                  {"convert", "--recursive", "icons", "out.png"},
                  "--recursive needs --output-dir"},
        UsageCase{"module_without_value", {"--module"}, "--module needs a value"},
        UsageCase{
            "stream_limit_zero",
            {"--stream-limit", "0", "info", "a.xpm"},
            "--stream-limit must be a size such as 300M, from 1 byte to 2G less one, not '0'"},
        UsageCase{"stream_limit_too_large",
                  {"info", "--stream-limit=2G", "a.xpm"},
                  "--stream-limit must be a size such as 300M, from 1 byte to 2G less one, not "
                  "'2G'"},
        UsageCase{"stream_limit_empty",
                  {"info", "--stream-limit=", "a.xpm"},
                  "--stream-limit must be a size such as 300M, from 1 byte to 2G less one, not "
                  "''"},
        UsageCase{"stream_limit_unit_alone",
                  {"info", "--stream-limit", "K", "a.xpm"},
                  "--stream-limit must be a size such as 300M, from 1 byte to 2G less one, not "
                  "'K'"},
        UsageCase{"stream_limit_unit",
                  {"info", "--stream-limit", "5MB", "a.xpm"},
                  "--stream-limit must be a size such as 300M, from 1 byte to 2G less one, not "
                  "'5MB'"},
        UsageCase{"output_of_a_format_not_written",
                  {"convert", "a.xpm", "b.JPG"},
                  "JPEG is not a format xpmhost writes (XPM, PNG)"},
        UsageCase{"output_of_a_format_not_written_with_a_directory",
                  {"convert", "a.xpm", "out.d/b.tiff"},
                  "TIFF is not a format xpmhost writes (XPM, PNG)"},
        UsageCase{"bad_to",
                  {"convert", "a.xpm", "-", "--to", "gif"},
                  "--to must be xpm or png, not 'gif'"},
        UsageCase{"png_to_png_on_stdout",
                  {"convert", "a.png", "-", "--to", "png"},
                  "one of IN and OUT must be an XPM file"},
        UsageCase{"stdin_in_a_batch",
                  {"convert", "a.xpm", "-", "--output-dir", "d", "--to", "png"},
                  "standard input cannot be one of several inputs"},
        UsageCase{"size_for_convert",
                  {"convert", "a.xpm", "b.png", "--size", "8x8"},
                  "unknown option '--size'"},
        UsageCase{"check_for_view", {"view", "--check", "a.xpm"}, "unknown option '--check'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostOptions, DoubleDashLetsAFileNameBeginWithADash) {
    xpmtest::ScratchDir dir;
    dir.write("-odd.xpm", hosttest::xpmText("odd", "1 1 1 1", {". c black"}, {"."}));
    // The scratch directory is the working directory, so the file can be given by its bare name. A
    // full path would not begin with a dash and would leave "--" untested.
    const auto result = runHost({"info", "--", "-odd.xpm"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // One 8-bit pixel needs one byte, but the size counts a row filled up to 4 bytes.
    EXPECT_EQ(result.out, "-odd.xpm: 1 x 1 pixels, 8 bits per pixel, 4 bytes\n");
}

TEST(HostModule, AMissingModuleIsReportedByPath) {
    const auto result = runHost({"--module", "/nonexistent/libxpmfilter.so", "info", "a.xpm"});
    EXPECT_EQ(result.exitCode, 1);
    // Only the start is compared; the reason that follows the last colon is left open.
    EXPECT_THAT(result.err,
                StartsWith("xpmhost: /nonexistent/libxpmfilter.so: cannot load the module: "));
}

// Here the file exists and can be loaded, so the failure comes one step later than for a missing
// path, at the lookup of fltInfo. Together with the test above, this also covers --module both
// before and after the command.
TEST(HostModule, ALibraryWithoutTheEntryPointsIsNoModule) {
    const std::string library = hosttest::kernelLibraryPath();
    const auto result = runHost({"info", "--module=" + library, "a.xpm"});
    EXPECT_EQ(result.exitCode, 1);
    // Compared as a whole, so a further message, for instance about a.xpm, which is not created
    // here, would fail the test.
    EXPECT_EQ(result.err,
              "xpmhost: " + library + ": not a filter module: no entry point fltInfo\n");
}

TEST(HostModule, TheModuleBesideTheExecutableIsUsedByDefault) {
    // Run from a directory that holds no module, so that only the executable's directory can
    // supply it.
    xpmtest::ScratchDir dir;
    dir.write("one.xpm", hosttest::xpmText("one", "3 2 1 1", {". c black"}, {"...", "..."}));
    // No --module is passed, and status 0 is possible only if a module was found and used.
    const auto result = runHost({"info", "one.xpm"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Three 8-bit pixels take 3 bytes, filled up to 4, and two such rows make 8.
    EXPECT_EQ(result.out, "one.xpm: 3 x 2 pixels, 8 bits per pixel, 8 bytes\n");
}

}  // namespace
