// Batches on several worker processes: the same outputs and messages as one file after the
// other, in the order of the files, and a worker that dies costs only its file.
#include <gtest/gtest.h>

#include <map>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::listDirectory;
using hosttest::runHost;
using hosttest::xpmText;

// Every file in `directory` with its bytes.
std::map<std::string, std::string> contents(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const std::string& name : listDirectory(directory))
        files[name] = xpmtest::readFile(directory + "/" + name);
    return files;
}

// Inputs of every kind of outcome: plain icons, a name read as red (a warning), None, a
// picture of many colors (a note when it is reduced), a file that is no picture (an error).
std::vector<std::string> mixedInputs(const xpmtest::ScratchDir& dir) {
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
        const std::string name = "icon" + std::to_string(i);
        std::string file;
        switch (i % 6) {
            case 0: file = dir.write(name + ".xpm", "not a picture " + name); break;
            case 1:
                file = dir.write(name + ".xpm",
                                 xpmText(name, "2 1 2 1", {"a c NoSuch", "b c None"}, {"ab"}));
                break;
            case 2: {
                const auto picture =
                    hosttest::distinctColors(40, 30, 300 + static_cast<uint32_t>(i));
                file = dir.file(name + ".png");
                EXPECT_TRUE(hosttest::writeTestPng(file, picture, hosttest::PngKind::rgb));
                break;
            }
            default:
                file =
                    dir.write(name + ".xpm",
                              xpmText(name, "3 1 3 1",
                                      {"r c red", "g c #00FF" + std::to_string(10 + i), "b c blue"},
                                      {i % 2 == 0 ? "rgb" : "bgr"}));
        }
        names.push_back(file.substr(dir.path().size() + 1));
    }
    return names;
}

TEST(HostJobs, ManyWorkersGiveTheOutputsAndMessagesOfOneAfterTheOther) {
    xpmtest::ScratchDir dir;
    const std::vector<std::string> inputs = mixedInputs(dir);
    std::map<std::string, hosttest::RunResult> runs;
    for (const std::string jobs : {"1", "4", "24"}) {
        // Into one directory, so that the messages name the same outputs.
        std::vector<std::string> args{"convert", "-j" + jobs, "--output-dir", "out"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        runs[jobs] = runHost(args, {dir.path(), {}});
        std::filesystem::rename(dir.file("out"), dir.file("out" + jobs));
    }
    const auto& serial = runs["1"];
    EXPECT_EQ(serial.exitCode, 1);
    // Every kind of message is there, in the order of the files.
    EXPECT_NE(serial.err.find("xpmhost: icon0.xpm: not an XPM or PNG file\n"
                              "xpmhost: icon1.xpm: warning: color names that the module reads as "
                              "red: NoSuch\n"
                              "xpmhost: out/icon2.xpm: note: 302 colors reduced to 256"),
              std::string::npos)
        << serial.err;
    EXPECT_EQ(contents(dir.file("out1")).size(), 20u);
    for (const std::string jobs : {"4", "24"}) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(runs[jobs].exitCode, serial.exitCode);
        EXPECT_EQ(runs[jobs].err, serial.err);
        EXPECT_EQ(contents(dir.file("out" + jobs)), contents(dir.file("out1")));
    }
}

TEST(HostJobs, AWorkerThatDiesCostsOnlyItsFile) {
    // The stand-in module ends its process while it loads c.xpm.
    xpmtest::ScratchDir dir;
    std::vector<std::string> args{
        "--module", hosttest::fakeModulePath(), "convert", "-j", "2", "--output-dir", "out", "--to",
        "png"};
    for (const char* name : {"a.xpm", "b.xpm", "c.xpm", "d.xpm", "e.xpm", "f.xpm"}) {
        dir.write(name, xpmText("x", "2 2 2 1", {"a c red", "b c blue"}, {"ab", "ba"}));
        args.emplace_back(name);
    }
    const auto result = runHost(args, {dir.path(), {{"FAKE_KILL_LOADING", "c.xpm"}}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "xpmhost: c.xpm: the conversion ended with signal 9 (Killed)\n");
    EXPECT_EQ(listDirectory(dir.file("out")),
              (std::set<std::string>{"a.png", "b.png", "d.png", "e.png", "f.png"}));
}

}  // namespace
