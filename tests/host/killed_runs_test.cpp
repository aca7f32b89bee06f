// Runs killed outright (SIGKILL) while they write: the output is the old file or the new one,
// never a part, and nothing else is left in its directory. Where files cannot be created without
// a name (a preloaded library refuses O_TMPFILE), a killed run leaves its named temporary file,
// which a later run removes once it is stale and its writer gone, and nothing else.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::listDirectory;
using hosttest::runHost;
using hosttest::writeNoisePng;

using hosttest::addressSanitizer;

// Kill points: at the output's first write, then when a share of it has been written.
constexpr double shares[] = {0.0, 0.25, 0.5, 0.75};

// `env` with `library` preloaded before what it preloads already, and AddressSanitizer told that
// its runtime is not the first library.
std::vector<std::pair<std::string, std::string>> preloading(
    std::vector<std::pair<std::string, std::string>> env, const std::string& library) {
    for (auto& [name, value] : env)
        if (name == "LD_PRELOAD") {
            value = library + ":" + value;
            return env;
        }
    const char* preload = std::getenv("LD_PRELOAD");
    env.emplace_back(
        "LD_PRELOAD",
        library + (preload != nullptr && *preload != '\0' ? ":" + std::string(preload) : ""));
    if (addressSanitizer) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.emplace_back("ASAN_OPTIONS",
                         std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    }
    return env;
}

// Converts in.png to out.xpm in `dir` (which holds the old out.xpm), the run killing itself
// just before its writes into files pass `share` of the output.
hosttest::RunResult killedRun(const xpmtest::ScratchDir& dir, double share, uint64_t outputSize,
                              std::vector<std::pair<std::string, std::string>> env) {
    env = preloading(std::move(env), XPM_KILL_WHILE_WRITING_PATH);
    env.emplace_back(
        "XPMHOST_TEST_KILL_AFTER",
        std::to_string(static_cast<uint64_t>(share * static_cast<double>(outputSize))));
    return runHost({"convert", "in.png", "out.xpm", "--depth", "24"}, {dir.path(), env});
}

struct Fixture {
    xpmtest::ScratchDir dir;
    std::string oldText, newText;
};

void prepare(Fixture& f) {
    writeNoisePng(f.dir.file("in.png"), 512);
    ASSERT_EQ(
        runHost({"convert", "in.png", "out.xpm", "--depth", "24"}, {f.dir.path(), {}}).exitCode, 0);
    f.newText = xpmtest::readFile(f.dir.file("out.xpm"));
    f.oldText = "the old output\n";
    f.dir.write("out.xpm", f.oldText);
}

TEST(HostKilledRuns, LeaveTheOldOrTheNewOutputAndNothingElse) {
    Fixture f;
    prepare(f);
    for (const double share : shares) {
        SCOPED_TRACE(share);
        const auto result = killedRun(f.dir, share, f.newText.size(), {});
        EXPECT_EQ(result.signal, SIGKILL) << result.err;
        EXPECT_EQ(listDirectory(f.dir.path()), (std::set<std::string>{"in.png", "out.xpm"}));
        const std::string text = xpmtest::readFile(f.dir.file("out.xpm"));
        EXPECT_TRUE(text == f.oldText || text == f.newText) << text.size() << " bytes";
        f.dir.write("out.xpm", f.oldText);
    }
}

// The environment that preloads the library refusing O_TMPFILE into the host.
std::vector<std::pair<std::string, std::string>> withoutUnnamedFiles() {
    return preloading({}, XPM_NO_UNNAMED_FILES_PATH);
}

void makeOld(const std::string& path) {
    const timespec anHourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {anHourAgo, anHourAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(HostKilledRuns, WithoutUnnamedFilesALaterRunRemovesOnlyStaleTemporariesOfItsOwn) {
    Fixture f;
    prepare(f);
    const auto env = withoutUnnamedFiles();
    const auto isTemp = [](const std::string& name) { return name.rfind("xpmhost-", 0) == 0; };
    std::set<std::string> left;
    for (const double share : shares) {
        SCOPED_TRACE(share);
        const auto result = killedRun(f.dir, share, f.newText.size(), env);
        EXPECT_EQ(result.signal, SIGKILL) << result.err;
        const std::string text = xpmtest::readFile(f.dir.file("out.xpm"));
        EXPECT_TRUE(text == f.oldText || text == f.newText) << text.size() << " bytes";
        for (const std::string& name : listDirectory(f.dir.path()))
            if (isTemp(name)) left.insert(name);
        f.dir.write("out.xpm", f.oldText);
    }
    ASSERT_FALSE(left.empty()) << "no kill landed while a temporary file was written";

    // Besides the killed runs' files, made old: a young one, an old one still locked by its
    // writer (this test), and old files of other names.
    for (const std::string& name : left) makeOld(f.dir.file(name));
    f.dir.write("xpmhost-young1.tmp", "young");
    const std::string locked = f.dir.write("xpmhost-locked.tmp", "locked");
    const int lockedFd = open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lockedFd, LOCK_EX), 0);
    const std::set<std::string> kept{"in.png",
                                     "out.xpm",
                                     "xpmhost-young1.tmp",
                                     "xpmhost-locked.tmp",
                                     "xpmhost-ab.tmp",
                                     "xpmhost-abcdef.txt",
                                     "notes.tmp"};
    for (const char* other : {"xpmhost-ab.tmp", "xpmhost-abcdef.txt", "notes.tmp"})
        makeOld(f.dir.write(other, "other"));
    makeOld(locked);

    const auto result =
        runHost({"convert", "in.png", "out.xpm", "--depth", "24"}, {f.dir.path(), env});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(listDirectory(f.dir.path()), kept);
    EXPECT_EQ(xpmtest::readFile(f.dir.file("out.xpm")), f.newText);
    close(lockedFd);
}

TEST(HostKilledRuns, AnInterruptedBatchLeavesOnlyCompleteOutputs) {
    // Named temporary files, so that one left behind would show.
    xpmtest::ScratchDir dir;
    std::vector<std::string> args{"convert", "-j", "4", "--depth", "24", "--output-dir", "out"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = "in" + std::to_string(i) + ".png";
        writeNoisePng(dir.file(name), 200 + static_cast<uint32_t>(i));
        args.push_back(name);
    }
    ASSERT_EQ(runHost(args, {dir.path(), {}}).exitCode, 0);
    std::filesystem::rename(dir.file("out"), dir.file("expected"));
    const auto env = withoutUnnamedFiles();
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        hosttest::RunOptions options(dir.path(), env);
        options.whileRunning = [&](pid_t child) {
            // Once the first outputs are there, or after a bounded number of looks.
            for (int look = 0; look < 2000000; ++look) {
                std::error_code error;
                auto entries = std::filesystem::directory_iterator(dir.file("out"), error);
                if (!error && std::distance(entries, {}) >= 3) break;
            }
            kill(child, signal);
        };
        const auto result = runHost(args, options);
        EXPECT_TRUE(result.signal == signal || result.exitCode == 0) << result.err;
        for (const std::string& name : listDirectory(dir.file("out"))) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(std::filesystem::exists(dir.file("expected/" + name)));
            EXPECT_EQ(xpmtest::readFile(dir.file("out/" + name)),
                      xpmtest::readFile(dir.file("expected/" + name)));
        }
        std::filesystem::remove_all(dir.file("out"));
    }
}

}  // namespace
