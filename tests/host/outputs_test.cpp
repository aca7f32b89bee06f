// Outputs that the host does not own: FIFOs and devices, links that loop, a closed standard
// output, signals that the host was started with ignored, the temporary directory, long names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::listDirectory;
using hosttest::runHost;
using hosttest::writeNoisePng;
using hosttest::xpmText;
using ::testing::StartsWith;

std::string smallXpm() {
    return xpmText("small", "3 2 3 1", {"r c red", "g c #00FF00", "b c blue"}, {"rgb", "bgr"});
}

mode_t typeOf(const std::string& path, bool followLinks = false) {
    struct stat status {};
    const int result = followLinks ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    return result == 0 ? status.st_mode & S_IFMT : 0;
}

// ---- FIFOs and devices -----------------------------------------------------------------------

TEST(HostOutputs, AFifoOrDeviceIsWrittenIntoAndNeverReplaced) {
    // Nodes of the null and full devices made in the scratch directory, never the system's own.
    xpmtest::ScratchDir dir;
    if (mknod(dir.file("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
        mknod(dir.file("full").c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const char* target : {"null", "full", "fifo"})
        ASSERT_EQ(symlink(target, dir.file(std::string(target) + "-link").c_str()), 0);
    dir.write("in.xpm", smallXpm());
    // What a FIFO must receive: the file that a regular output of its name gets (the array of an
    // XPM file is named after the output, a link's target).
    std::filesystem::create_directory(dir.file("expected"));

    struct Case {
        const char* output;
        int exitCode;
        std::string err;  // for --to png and --to xpm
        std::string xpmErr;
    } cases[] = {
        {"null", 0, "", ""},
        {"null-link", 0, "", ""},
        {"full", 1, "xpmhost: full: cannot write file: No space left on device\n",
         "xpmhost: full: cannot write the whole file (is the disk full?)\n"},
        {"full-link", 1, "xpmhost: full-link: cannot write file: No space left on device\n",
         "xpmhost: full-link: cannot write the whole file (is the disk full?)\n"},
        {"fifo", 0, "", ""},
        {"fifo-link", 0, "", ""},
    };
    for (const std::string format : {"png", "xpm"}) {
        ASSERT_EQ(
            runHost({"convert", "in.xpm", "expected/fifo." + format}, {dir.path(), {}}).exitCode,
            0);
        const std::string expected = xpmtest::readFile(dir.file("expected/fifo." + format));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.output) + " as " + format);
            const bool fifo = typeOf(dir.file(c.output), true) == S_IFIFO;
            // The test holds the FIFO's reading end open, so that the host's open finds a
            // reader at once and its few bytes wait in the pipe until the host has ended.
            const int reader =
                fifo ? open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            const auto result =
                runHost({"convert", "in.xpm", c.output, "--to", format}, {dir.path(), {}});
            std::string received;
            char buffer[4096];
            for (ssize_t n; reader >= 0 && (n = read(reader, buffer, sizeof buffer)) > 0;)
                received.append(buffer, static_cast<size_t>(n));
            if (reader >= 0) close(reader);
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exitCode, c.exitCode);
            EXPECT_EQ(result.err, format == "png" ? c.err : c.xpmErr);
            if (fifo) {
                EXPECT_EQ(received, expected);
            }
        }
    }
    for (const char* node : {"null", "full"}) EXPECT_EQ(typeOf(dir.file(node)), S_IFCHR) << node;
    EXPECT_EQ(typeOf(dir.file("fifo")), S_IFIFO);
    for (const char* link : {"null-link", "full-link", "fifo-link"})
        EXPECT_EQ(typeOf(dir.file(link)), S_IFLNK) << link;
    EXPECT_EQ(listDirectory(dir.path()),
              (std::set<std::string>{"expected", "fifo", "fifo-link", "full", "full-link", "in.xpm",
                                     "null", "null-link"}));
}

TEST(HostOutputs, ALoopOfLinksIsAnErrorNotANewFile) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", smallXpm());
    ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
    ASSERT_EQ(symlink("b.png", dir.file("a.png").c_str()), 0);
    ASSERT_EQ(symlink("a.png", dir.file("b.png").c_str()), 0);
    for (const std::string output : {"loop", "a.png"}) {
        const auto result = runHost({"convert", "in.xpm", output, "--to", "png"}, {dir.path(), {}});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "xpmhost: " + output + ": cannot open file: Too many levels of symbolic links\n");
    }
    EXPECT_EQ(typeOf(dir.file("loop")), S_IFLNK);
    EXPECT_EQ(listDirectory(dir.path()),
              (std::set<std::string>{"a.png", "b.png", "in.xpm", "loop"}));
}

// ---- Standard output and the temporary directory ---------------------------------------------

TEST(HostOutputs, AClosedStandardOutputLeavesNoTemporaryFile) {
    // As `convert big.png - --to xpm | head -c 10`, with a temporary directory of the test's own.
    xpmtest::ScratchDir dir;
    writeNoisePng(dir.file("big.png"), 300);
    std::filesystem::create_directory(dir.file("tmp"));
    hosttest::RunOptions options(dir.path(), {{"TMPDIR", dir.file("tmp")}});
    options.stdoutCutAfter = 10;
    const auto result =
        runHost({"convert", "big.png", "-", "--to", "xpm", "--depth", "24"}, options);
    EXPECT_TRUE(result.signal == SIGPIPE || result.exitCode == 1)
        << result.signal << " " << result.exitCode;
    EXPECT_EQ(result.out, "/* XPM */\n");
    // At most one message of the host's (a memory checker around it may add lines of its own).
    size_t messages = 0;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("xpmhost: ", 0) == 0) ++messages;
    EXPECT_LE(messages, 1u) << result.err;
    EXPECT_TRUE(listDirectory(dir.file("tmp")).empty());
}

TEST(HostOutputs, AMissingStandardOutputIsAWriteError) {
    // Started as after `>&-`: the files that the host opens must not take descriptor 1, where
    // an XPM file for standard output went into its own temporary file and `info` wrote into its
    // input, both ending with success; the help and the version ended so too.
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", smallXpm());
    std::filesystem::create_directory(dir.file("tmp"));
    const std::vector<std::string> commands[] = {
        {"convert", "in.xpm", "-", "--to", "xpm"},
        {"convert", "in.xpm", "-", "--to", "png"},
        {"info", "in.xpm"},
        {"view", "--no-color", "in.xpm"},
        {"--help"},
        {"--version"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front() + " " + args.back());
        hosttest::RunOptions options(dir.path(), {{"TMPDIR", dir.file("tmp")}});
        options.closedDescriptors = {STDOUT_FILENO};
        const auto result = runHost(args, options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, StartsWith("xpmhost: standard output: cannot write file"));
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_TRUE(listDirectory(dir.file("tmp")).empty());
    EXPECT_EQ(xpmtest::readFile(dir.file("in.xpm")), smallXpm());
}

TEST(HostOutputs, ALinkPlantedInTheTemporaryDirectoryIsNotFollowed) {
    xpmtest::ScratchDir dir;
    dir.write("ok.xpm", smallXpm());
    std::filesystem::create_directory(dir.file("tmp"));
    std::filesystem::create_directory(dir.file("v"));
    dir.write("v/secret.xpm", "secret\n");
    ASSERT_EQ(symlink("../v/secret.xpm", dir.file("tmp/ok.xpm").c_str()), 0);
    const auto result = runHost({"convert", "ok.xpm", "-", "--to", "xpm"},
                                {dir.path(), {{"TMPDIR", dir.file("tmp")}}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(hosttest::xpmArrayName(result.out), "ok");  // the input's name
    EXPECT_EQ(listDirectory(dir.file("v")), std::set<std::string>{"secret.xpm"});
    EXPECT_EQ(xpmtest::readFile(dir.file("v/secret.xpm")), "secret\n");
    EXPECT_EQ(listDirectory(dir.file("tmp")), std::set<std::string>{"ok.xpm"});
}

// ---- Signals that the host was started with ignored ------------------------------------------

TEST(HostOutputs, AnIgnoredFileSizeSignalMakesAWriteErrorOfTheLimit) {
    xpmtest::ScratchDir dir;
    writeNoisePng(dir.file("in.png"), 64);
    ASSERT_EQ(runHost({"convert", "in.png", "in.xpm", "--depth", "24"}, {dir.path(), {}}).exitCode,
              0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"convert", "in.xpm", "out.png"}, "xpmhost: out.png: cannot write file: File too large\n"},
        {{"convert", "in.png", "out.xpm", "--depth", "24"},
         "xpmhost: out.xpm: cannot write file: File too large\n"},
    };
    // Past a 1 KB limit every write fails instead of ending the host.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        hosttest::RunOptions options(dir.path(), {});
        options.fileSizeLimit = 1024;
        options.ignoredSignals = {SIGXFSZ};
        const auto result = runHost(c.args, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.message);
    }
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"in.png", "in.xpm"}));
}

TEST(HostOutputs, AnIgnoredHangUpMidSaveDoesNotEndTheHost) {
    // As under nohup: SIGHUP comes while the temporary file exists, and is ignored.
    xpmtest::ScratchDir dir;
    writeNoisePng(dir.file("in.png"), 1024);
    hosttest::RunOptions options(dir.path(), {});
    options.ignoredSignals = {SIGHUP};
    options.whileRunning = [&](pid_t child) {
        // Until a file beside the input shows (the temporary file, whatever its name), or a
        // bounded number of looks.
        for (int look = 0; look < 200000 && listDirectory(dir.path()).size() < 2; ++look) {
        }
        kill(child, SIGHUP);
    };
    const auto result = runHost({"convert", "in.png", "out.xpm", "--depth", "24"}, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"in.png", "out.xpm"}));
    EXPECT_EQ(hosttest::xpmPixelRows(xpmtest::readFile(dir.file("out.xpm"))).size(), 1024u);
}

// ---- Names -----------------------------------------------------------------------------------

TEST(HostOutputs, NamesAsLongAsTheFileSystemTakesWork) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", smallXpm());
    for (const size_t length : {245u, 255u}) {
        for (const std::string extension : {".png", ".xpm"}) {
            const std::string name = std::string(length - extension.size(), 'n') + extension;
            SCOPED_TRACE(std::to_string(length) + extension);
            const auto result = runHost({"convert", "in.xpm", name}, {dir.path(), {}});
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(std::filesystem::exists(dir.file(name)));
        }
    }
    EXPECT_EQ(listDirectory(dir.path()).size(), 5u);  // the input and the four outputs
}

TEST(HostOutputs, ANameLongerThanTheFileSystemTakesFailsBeforeWriting) {
    xpmtest::ScratchDir dir;
    writeNoisePng(dir.file("in.png"), 256);
    ASSERT_EQ(runHost({"convert", "in.png", "in.xpm", "--depth", "24"}, {dir.path(), {}}).exitCode,
              0);
    for (const std::string extension : {".png", ".xpm"}) {
        const std::string name = std::string(256 - extension.size(), 'n') + extension;
        SCOPED_TRACE(extension);
        std::vector<std::string> args{"convert", "in.xpm", name};
        if (extension == ".xpm") args = {"convert", "in.png", name, "--depth", "24"};
        hosttest::RunOptions options(dir.path(), {});
        // Nothing may be created in the directory, not even for a moment.
        bool created = false;
        options.whileRunning = [&](pid_t child) {
            siginfo_t ended{};
            while (!created &&
                   waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) ==
                       0 &&
                   ended.si_pid == 0)
                created = listDirectory(dir.path()).size() > 2;
        };
        const auto result = runHost(args, options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "xpmhost: " + name + ": cannot write file: File name too long\n");
        EXPECT_FALSE(created);
    }
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"in.png", "in.xpm"}));
}

}  // namespace
