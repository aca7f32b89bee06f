// The usage lines and options that xpmhost's help texts list, which the parser's tables make, are
// the ones that the man page and the host README give, and the README's examples use no others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "run_host.h"
#include "support/test_support.h"

namespace {

using Names = std::set<std::string>;

Names matches(const std::string& text, const std::regex& pattern, int group = 1) {
    Names names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[group].str());
    return names;
}

// The lines of `text` from the first that starts with `first` up to the next one that starts
// with `next`, or the next empty one for an empty `next` (not included).
std::string section(const std::string& text, const std::string& first, const std::string& next) {
    std::istringstream lines(text);
    std::string line;
    std::string out;
    bool in = false;
    while (std::getline(lines, line)) {
        if (in && (next.empty() ? line.empty() : line.rfind(next, 0) == 0)) break;
        if (line.rfind(first, 0) == 0) in = true;
        if (in) out += line + "\n";
    }
    return out;
}

// Every option of the program's help and of each command's: the lines "  --name[, -x] ...".
Names optionsInHelp() {
    Names names;
    const std::regex optionLine(R"(^  (--[a-z][a-z-]*)(, (-[a-z]))?)", std::regex::multiline);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"info", "--help"}, {"view", "--help"}, {"convert", "--help"}}) {
        const auto result = hosttest::runHost(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), optionLine);
             it != std::sregex_iterator(); ++it) {
            names.insert((*it)[1].str());
            if ((*it)[3].matched) names.insert((*it)[3].str());
        }
    }
    return names;
}

std::string sourceFile(const std::string& name) {
    return xpmtest::readFile(std::string(XPM_SOURCE_DIR) + "/" + name);
}

TEST(HostDocumentation, ManPageAndHostReadmeDescribeTheOptionsOfTheHelp) {
    const Names help = optionsInHelp();
    ASSERT_THAT(help, ::testing::IsSupersetOf({"--module", "--help", "-h", "--depth", "-v"}));

    // The man page: the tags of its OPTIONS section, where '-' is written '\-'.
    std::string options = section(sourceFile("host/xpmhost.1"), ".SH OPTIONS", ".SH ");
    std::string tags;
    for (const std::string& tag : matches(options, std::regex(R"(\.TP\n([^\n]*))")))
        tags += tag + "\n";
    tags = std::regex_replace(tags, std::regex(R"(\\-)"), "-");
    EXPECT_EQ(matches(tags, std::regex(R"((^|[^a-z-])(--?[a-z][a-z-]*))"), 2), help)
        << "the OPTIONS section of host/xpmhost.1";

    // The host README: the first column of its table of options.
    const std::string table = section(sourceFile("host/README.md"), "| option | meaning |", "");
    std::string firstColumn;
    for (const std::string& cell :
         matches(table, std::regex(R"(^\| (.*?) \| )", std::regex::multiline)))
        firstColumn += cell + "\n";
    EXPECT_EQ(matches(firstColumn, std::regex(R"(`(--?[a-z][a-z-]*))")), help)
        << "the option table of host/README.md";

    // The README's examples of the host.
    std::string examples;
    std::istringstream readme(sourceFile("README.md"));
    for (std::string line; std::getline(readme, line);)
        if (line.rfind("build/xpmhost ", 0) == 0) examples += line + "\n";
    ASSERT_FALSE(examples.empty());
    EXPECT_THAT(matches(examples, std::regex(R"( (--?[a-z][a-z-]*))")), ::testing::IsSubsetOf(help))
        << "the xpmhost lines of README.md";
}

TEST(HostDocumentation, HostReadmeAndManPageShowTheUsageLinesOfTheHelp) {
    const auto result = hosttest::runHost({"--help"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string usage =
        std::regex_replace(result.out.substr(0, result.out.find("\n\n") + 1),
                           std::regex("^(usage: |       )", std::regex::multiline), "");
    const std::string readme = sourceFile("host/README.md");
    const std::string block = "## Command line\n\n```\n";
    const size_t start = readme.find(block);
    ASSERT_NE(start, std::string::npos);
    const size_t from = start + block.size();
    EXPECT_EQ(readme.substr(from, readme.find("```", from) - from), usage) << "host/README.md";

    // The man page's synopsis without its fonts, breaks and escapes.
    std::string synopsis = section(sourceFile("host/xpmhost.1"), ".SH SYNOPSIS", ".SH DESCRIPTION");
    for (const auto& [pattern, replacement] : std::vector<std::pair<const char*, const char*>>{
             {R"(\.SH SYNOPSIS\n|\.br\n|\\f[BRI])", ""},
             {R"(\.B xpmhost\n)", "xpmhost "},
             {R"(\\-)", "-"}})
        synopsis = std::regex_replace(synopsis, std::regex(pattern), replacement);
    EXPECT_EQ(synopsis, usage) << "the SYNOPSIS of host/xpmhost.1";
}

}  // namespace
