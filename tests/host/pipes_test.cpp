// Standard input and output, FIFOs, batches of files, outputs that are symbolic links, and how
// the program names itself and its module.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "host_files.h"
#include "png_files.h"
#include "run_host.h"

namespace {

using hosttest::listDirectory;
using hosttest::readTestPng;
using hosttest::Rgba;
using hosttest::runHost;
using hosttest::xpmText;
using ::testing::StartsWith;

// Three by two pixels in three colors, one character per pixel: red, green, clear, then clear,
// green, red. Flipping the picture in either direction changes it, so a test that compares pixels
// also notices swapped rows or columns.
std::string smallXpm() {
    return xpmText("small", "3 2 3 1", {"r c red", "g c #00FF00", "  c None"}, {"rg ", " gr"});
}

// What smallXpm() looks like once it is a PNG file. The clear pixels are compared with their color
// too, so a conversion that keeps alpha 0 but changes the color beneath it fails these tests.
const std::vector<Rgba> smallPixels{{255, 0, 0, 255},   {0, 255, 0, 255}, {178, 192, 220, 0},
                                    {178, 192, 220, 0}, {0, 255, 0, 255}, {255, 0, 0, 255}};

// Runs the host in the given directory with the bytes as its standard input. The string may hold
// zero bytes, as PNG data does, since its length travels with it.
hosttest::RunOptions withInput(const std::string& dir, const std::string& input) {
    hosttest::RunOptions options(dir, {});
    options.input = input;
    return options;
}

TEST(HostPipes, XpmFromStandardInputToPngOnStandardOutput) {
    xpmtest::ScratchDir dir;
    const auto result =
        runHost({"convert", "-", "--to", "png", "-"}, withInput(dir.path(), smallXpm()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The picture goes through a file because readTestPng takes a path.
    dir.write("out.png", result.out);
    EXPECT_EQ(readTestPng(dir.file("out.png")).picture.pixels, smallPixels);
    // The test itself wrote out.png, so any other name here would be something the host left
    // behind.
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"out.png"});
}

TEST(HostPipes, PngFromStandardInputToXpmOnStandardOutput) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", smallXpm());
    // The host makes the PNG input itself, so this test also depends on the conversion from file
    // to file.
    ASSERT_EQ(runHost({"convert", "in.xpm", "in.png"}, {dir.path(), {}}).exitCode, 0);
    const auto result = runHost({"convert", "-", "-", "--to=xpm"},
                                withInput(dir.path(), xpmtest::readFile(dir.file("in.png"))));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // With neither an input nor an output file name to draw on, the array gets a fixed name.
    EXPECT_EQ(hosttest::xpmArrayName(result.out), "image");
    dir.write("back.xpm", result.out);
    // The XPM text is not compared literally. It is converted back to PNG, so the check holds for
    // the pixels and not for the choice of color characters or layout.
    ASSERT_EQ(runHost({"convert", "back.xpm", "back.png"}, {dir.path(), {}}).exitCode, 0);
    EXPECT_EQ(readTestPng(dir.file("back.png")).picture.pixels, smallPixels);
    // The temporary file that the module wrote is gone from the temporary directory too.
    EXPECT_EQ(listDirectory(dir.path()),
              (std::set<std::string>{"back.png", "back.xpm", "in.png", "in.xpm"}));
}

TEST(HostPipes, StandardOutputWithoutToTakesTheOtherFormatThanTheInputsBytes) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", smallXpm());
    ASSERT_EQ(runHost({"convert", "in.xpm", "in.png"}, {dir.path(), {}}).exitCode, 0);
    // XPM in gives PNG out, whatever the name; PNG in gives XPM out.
    const auto png = runHost({"convert", "-", "-"}, withInput(dir.path(), smallXpm()));
    // The exit code is asserted before the output is used, so that a failed run reports the host's
    // own message and not a PNG reading error.
    ASSERT_EQ(png.exitCode, 0) << png.err;
    dir.write("out.png", png.out);
    EXPECT_EQ(readTestPng(dir.file("out.png")).picture.pixels, smallPixels);
    const auto xpm = runHost({"convert", "-", "-"},
                             withInput(dir.path(), xpmtest::readFile(dir.file("in.png"))));
    ASSERT_EQ(xpm.exitCode, 0) << xpm.err;
    EXPECT_THAT(xpm.out, StartsWith("/* XPM */\n"));
    // --depth asks for XPM, so an XPM input stays XPM.
    const auto deep =
        runHost({"convert", "-", "-", "--depth", "24"}, withInput(dir.path(), smallXpm()));
    ASSERT_EQ(deep.exitCode, 0) << deep.err;
    EXPECT_THAT(deep.out, StartsWith("/* XPM */\n"));
}

// Standard input can be consumed only once, so a host that looked at the first bytes and then
// began reading afresh would lose them. Both commands have to get the whole picture from a single
// pass.
TEST(HostPipes, InfoAndViewReadStandardInputOnce) {
    xpmtest::ScratchDir dir;
    const auto info = runHost({"info", "-"}, withInput(dir.path(), smallXpm()));
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // Six one-byte pixels would need 6 bytes; the 8 reported fit rows padded to four bytes, 2 x 4.
    EXPECT_EQ(info.out, "standard input: 3 x 2 pixels, 8 bits per pixel, 8 bytes\n");
    const auto view =
        runHost({"view", "--no-color", "--size", "3x1", "-"}, withInput(dir.path(), smallXpm()));
    EXPECT_EQ(view.exitCode, 0) << view.err;
    // One line of three characters stands for both rows. The outer columns each hold one red and
    // one clear pixel and so look the same, while the middle column is green twice.
    EXPECT_EQ(view.out, ":+:\n");
}

// Empty input and unrecognized input have different messages but the same exit code 1, the code
// for a failed conversion. Exit code 2 is kept for usage errors in the tests below.
TEST(HostPipes, EmptyOrBrokenStandardInputFails) {
    xpmtest::ScratchDir dir;
    const auto empty = runHost({"convert", "-", "--to", "png", "-"}, withInput(dir.path(), ""));
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "xpmhost: standard input: nothing to read: standard input is empty\n");
    const auto text = runHost({"convert", "-", "--to", "png", "-"}, withInput(dir.path(), "hello"));
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_EQ(text.err, "xpmhost: standard input: not an XPM or PNG file\n");
    EXPECT_EQ(text.out, "");
}

TEST(HostPipes, StreamsAreBoundedAndToldByTheirFirstBytes) {
    xpmtest::ScratchDir dir;
    // Zeros and other bytes that begin no XPM or PNG file fail on the first read; a stream that
    // begins like an XPM file is cut at the limit, and a larger limit lets it through.
    const std::string big = smallXpm() + std::string(5000, '\n');
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"info", "-"},
         std::string(100000, '\0'),
         1,
         "xpmhost: standard input: not an XPM or PNG file\n"},
        {{"convert", "-", "--to", "png", "-"},
         "\x89PNX",
         1,
         "xpmhost: standard input: not an XPM or PNG file\n"},
        {{"info", "-"}, "  /* XP", 1, "xpmhost: standard input: not an XPM or PNG file\n"},
        {{"--stream-limit", "4K", "info", "-"},
         big,
         1,
         "xpmhost: standard input: more than 4096 bytes to read: stopped (--stream-limit raises "
         "the limit)\n"},
        {{"--stream-limit=1M", "convert", "-", "--to", "png", "-"},
         std::string(3u << 20, ' '),
         1,
         "xpmhost: standard input: more than 1 MB to read: stopped (--stream-limit raises the "
         "limit)\n"},
        {{"--stream-limit", "6k", "info", "-"}, big, 0, ""},
    };
    for (const Case& c : cases) {
        // The first two arguments name the failing case; for some cases these are the limit option
        // and not the command.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const auto result = runHost(c.args, withInput(dir.path(), c.input));
        // A signal would mean that the run was ended from outside or crashed, which the exit code
        // alone might not tell apart from an ordinary failure.
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(HostPipes, ADeviceOfEndlessZerosIsRefusedAtOnce) {
    // A node of the zero device made in the scratch directory, never the system's own.
    xpmtest::ScratchDir dir;
    // Character device 1, 5 is the zero device on Linux. Making a node usually needs privileges,
    // so a refusal skips the test instead of failing it.
    if (mknod(dir.file("zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    // The link has an .xpm extension but leads to the device, so this also checks that a promising
    // name does not change the outcome.
    ASSERT_EQ(symlink("zero", dir.file("link.xpm").c_str()), 0);
    for (const std::string name : {"zero", "link.xpm"}) {
        const auto result = runHost({"info", name}, {dir.path(), {}});
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, 1);
        // The message carries the name as given on the command line, so for the link it is the
        // link's name and not that of its target.
        EXPECT_EQ(result.err, "xpmhost: " + name + ": not an XPM or PNG file\n");
    }
}

TEST(HostBatch, AFifoIsNotReadToNameItsOutput) {
    // Looking at a FIFO's first bytes would take them from whoever reads it next: without --to,
    // a FIFO goes by its extension, and one without any is a usage error.
    xpmtest::ScratchDir dir;
    // Neither FIFO ever gets a writer in this test. The one without an extension must be refused
    // before it is opened for data, and the one named .png gets as far as reading and finds
    // nothing.
    ASSERT_EQ(mkfifo(dir.file("stream").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(dir.file("stream.png").c_str(), 0600), 0);
    const auto unnamed = runHost({"convert", "stream", "--output-dir", "od"}, {dir.path(), {}});
    // Exit code 2 marks a command line that cannot be carried out as given; the named FIFO below
    // gives 1, since there the command was fine and the input failed.
    EXPECT_EQ(unnamed.exitCode, 2);
    EXPECT_THAT(unnamed.err, StartsWith("xpmhost: cannot tell the format of 'stream' before "
                                        "reading it: give --to\n"));
    const auto named = runHost({"convert", "stream.png", "--output-dir", "od"}, {dir.path(), {}});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.err,
              "xpmhost: stream.png: nothing to read: a pipe without a writer, or empty\n");
    // The output directory exists although nothing was converted, and both FIFOs are still in
    // place.
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"od", "stream", "stream.png"}));
}

// A plain blocking open of a FIFO for reading waits until some process opens it for writing. Here
// none does, so a host that opened it that way would hang until the watchdog ended it.
TEST(HostPipes, AFifoWithoutAWriterFailsAtOnce) {
    xpmtest::ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.xpm").c_str(), 0600), 0);
    // The first element spells out its type because the loop deduces the list's element type from
    // it; the nested braces alone give nothing to deduce from.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "fifo.xpm"},
                                                 {"convert", "fifo.xpm", "out.png"},
                                                 {"view", "fifo.xpm"}}) {
        SCOPED_TRACE(args[0]);
        const auto result = runHost(args, {dir.path(), {}});
        EXPECT_EQ(result.signal, 0);  // not ended by the watchdog
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err,
                  "xpmhost: fifo.xpm: nothing to read: a pipe without a writer, or empty\n");
    }
    // The failed conversion must not leave out.png or a temporary file behind.
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"fifo.xpm"});
}

TEST(HostPipes, AnInputSwappedForAFifoWhileItIsReadNeverHangs) {
    // A link that flips between a picture and a FIFO that nobody writes to. Whatever the link
    // names when the host opens it, the host reads what it opened: every run ends by itself
    // (a hang is ended by the watchdog of runHost and shows as a signal).
    xpmtest::ScratchDir dir;
    dir.write("good.xpm", smallXpm());
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("good.xpm", dir.file("in.xpm").c_str()), 0);
    // Shared between the two threads: the test sets it and the flipper polls it, so it has to be
    // atomic.
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        const std::string next = dir.file("next.xpm");
        // Even rounds point the link at the FIFO, odd rounds at the picture. The new link is made
        // under another name and renamed over in.xpm, which replaces it in one step, so the host
        // never finds the name missing. The unlink clears a link left by a failed rename, which
        // would otherwise make symlink fail.
        for (uint64_t i = 0; !stop; ++i) {
            unlink(next.c_str());
            if (symlink(i % 2 == 0 ? "fifo" : "good.xpm", next.c_str()) == 0)
                rename(next.c_str(), dir.file("in.xpm").c_str());
        }
    });
    int loaded = 0;
    // Between the start of the thread and its join only EXPECT checks are used. An ASSERT would
    // return from the test with the thread still joinable, and destroying it then ends the whole
    // test program.
    for (int run = 0; run < 40; ++run) {
        const auto result = runHost({"convert", "in.xpm", "out.png"}, {dir.path(), {}});
        EXPECT_EQ(result.signal, 0) << "run " << run;
        // Either outcome is right, depending on where the link led at that moment, but a failure
        // has to be the FIFO's message. A missing file or a half-read picture would show as
        // another text.
        EXPECT_TRUE(result.exitCode == 0 ||
                    result.err ==
                        "xpmhost: in.xpm: nothing to read: a pipe without a writer, or "
                        "empty\n")
            << result.err;
        if (result.exitCode == 0) ++loaded;
    }
    stop = true;
    // The flipper uses paths in the scratch directory, so it must have finished before the
    // directory object goes out of scope.
    flipper.join();
    // The count is recorded and not checked, because it depends on how the two threads happen to
    // be scheduled.
    RecordProperty("runs that found the picture", loaded);
}

TEST(HostPipes, AFifoThatHoldsAPictureIsReadOnce) {
    // The test holds the FIFO open for reading, so that the bytes written stay in it after the
    // writer has gone; xpmhost then finds the data and, with no writer left, its end.
    xpmtest::ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.xpm").c_str(), 0600), 0);
    // The nonblocking open for reading succeeds without a writer, and it has to come first: the
    // open for writing below would otherwise wait for a reader.
    const int keep = open(dir.file("fifo.xpm").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(keep, 0);
    const int writer = open(dir.file("fifo.xpm").c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string text = smallXpm();
    // The text is far smaller than a pipe's buffer, so one write takes it whole and does not wait
    // for the host to read.
    ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // With the writer closed, the host sees the end of the data after the last byte; left open, it
    // would keep the host waiting for more.
    close(writer);
    const auto result = runHost({"convert", "fifo.xpm", "out.png"}, {dir.path(), {}});
    // This descriptor is closed only after the host has run, since a pipe's unread bytes are
    // discarded once its last open end is closed.
    close(keep);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readTestPng(dir.file("out.png")).picture.pixels, smallPixels);
}

// ---- Batches ---------------------------------------------------------------------------------

TEST(HostBatch, ConvertsEveryFileAndGoesOnPastAFailure) {
    xpmtest::ScratchDir dir;
    dir.write("one.xpm", smallXpm());
    dir.write("bad.xpm", "not a picture");
    // A name with two dots: only the last extension is replaced, so two.v1.xpm becomes two.v1.png.
    dir.write("two.v1.xpm", xpmText("two", "1 1 1 1", {". c blue"}, {"."}));
    std::filesystem::create_directory(dir.file("out"));
    const auto result = runHost(
        {"convert", "one.xpm", "bad.xpm", "two.v1.xpm", "--to", "png", "--output-dir", "out"},
        {dir.path(), {}});
    // One failed input makes the whole batch exit with 1, even though the files before and after
    // it were converted.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "xpmhost: bad.xpm: not an XPM or PNG file\n");  // no progress: not a terminal
    // The broken input leaves no file in the output directory, not even an empty one.
    EXPECT_EQ(listDirectory(dir.file("out")), (std::set<std::string>{"one.png", "two.v1.png"}));
    EXPECT_EQ(readTestPng(dir.file("out/one.png")).picture.pixels, smallPixels);
    EXPECT_EQ(readTestPng(dir.file("out/two.v1.png")).picture.pixels,
              (std::vector<Rgba>{{0, 0, 255, 255}}));

    // Back without --to: each input to the other format, into a directory that is created,
    // every output named after its input.
    const auto back = runHost({"convert", "out/one.png", "out/two.v1.png", "--output-dir=back/xpm"},
                              {dir.path(), {}});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(listDirectory(dir.file("back/xpm")),
              (std::set<std::string>{"one.xpm", "two.v1.xpm"}));
    // The file keeps its full stem, but the array name stops at the first dot, which a C
    // identifier cannot contain: two.v1.xpm holds the array "two".
    EXPECT_EQ(hosttest::xpmArrayName(xpmtest::readFile(dir.file("back/xpm/two.v1.xpm"))), "two");
}

TEST(HostBatch, ADirectoryAmongTheInputsIsSkippedAndTheRestConverted) {
    xpmtest::ScratchDir dir;
    dir.write("one.xpm", smallXpm());
    std::filesystem::create_directories(dir.file("icons/sub"));
    // It has the same file name as the two.xpm at the top, so converting the directory's content
    // into the flat output directory would make two inputs meet in two.png.
    dir.write("icons/two.xpm", smallXpm());
    dir.write("two.xpm", smallXpm());
    const auto result = runHost({"convert", "one.xpm", "icons", "two.xpm", "--output-dir", "out"},
                                {dir.path(), {}});
    // The skipped directory counts as a failure for the exit code, although both files were
    // converted.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "xpmhost: icons: is a directory: skipped (--recursive converts the files in it)\n");
    EXPECT_EQ(listDirectory(dir.file("out")), (std::set<std::string>{"one.png", "two.png"}));
}

TEST(HostBatch, RecursiveConvertsATreeIntoTheSameTree) {
    xpmtest::ScratchDir dir;
    std::filesystem::create_directories(dir.file("icons/a/b"));
    std::filesystem::create_directories(dir.file("icons/empty"));
    dir.write("icons/top.xpm", smallXpm());
    // The upper-case extension checks that the walk recognizes picture names in either case; the
    // text file beside it must be passed over without a message.
    dir.write("icons/a/one.XPM", smallXpm());
    dir.write("icons/a/b/two.xpm", smallXpm());
    dir.write("icons/a/notes.txt", "not a picture, and not named as one");
    // A link back up the tree is not followed, so the walk ends.
    std::filesystem::create_directory_symlink("..", dir.file("icons/a/b/up"));
    // Two pictures are made before the batch: made.png becomes a PNG input deep in the tree.
    ASSERT_EQ(
        runHost({"convert", "icons/top.xpm", "icons/a/b/made.png"}, {dir.path(), {}}).exitCode, 0);
    const auto result =
        runHost({"convert", "--recursive", "icons", "--to", "png", "--output-dir", "out"},
                {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The PNG file, already of the output's format, is left out.
    EXPECT_EQ(listDirectory(dir.file("out")), (std::set<std::string>{"a", "top.png"}));
    // The output tree is relative to the named directory, so "icons" itself does not appear under
    // out. The listing above also shows that the empty source directory gets no counterpart.
    EXPECT_EQ(listDirectory(dir.file("out/a")), (std::set<std::string>{"b", "one.png"}));
    EXPECT_EQ(listDirectory(dir.file("out/a/b")), (std::set<std::string>{"two.png"}));
    EXPECT_EQ(readTestPng(dir.file("out/a/b/two.png")).picture.pixels, smallPixels);
    // Without --to, each file to the other format: the PNG file too.
    const auto back =
        runHost({"convert", "-r", "icons/a", "--output-dir", "back"}, {dir.path(), {}});
    EXPECT_EQ(back.exitCode, 0) << back.err;
    // The walk now starts at icons/a, so b lies directly under back. There made.png has become
    // made.xpm, and two.xpm has become two.png.
    EXPECT_EQ(listDirectory(dir.file("back/b")), (std::set<std::string>{"made.xpm", "two.png"}));
}

TEST(HostBatch, AnOutputDirectoryThatCannotBeMadeIsOneMessage) {
    xpmtest::ScratchDir dir;
    dir.write("one.xpm", smallXpm());
    dir.write("two.xpm", smallXpm());
    // A regular file where the path needs a directory, so that file/sub cannot be created.
    dir.write("file", "in the way");
    const auto result =
        runHost({"convert", "one.xpm", "two.xpm", "--output-dir", "file/sub"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("xpmhost: file/sub: cannot create the directory: "));
    // Two inputs but a single line: the directory is a failure of the batch, not of each file. The
    // text after the colon is the system's reason and is left unchecked.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(listDirectory(dir.path()), (std::set<std::string>{"file", "one.xpm", "two.xpm"}));
}

TEST(HostBatch, InputsThatWouldWriteOneOutputAreRefusedBeforeAnyIsWritten) {
    xpmtest::ScratchDir dir;
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    std::filesystem::create_directories(dir.file("od"));
    dir.write("a/x.xpm", smallXpm());
    dir.write("b/x.xpm", smallXpm());
    dir.write("first.xpm", smallXpm());
    const auto result =
        runHost({"convert", "--output-dir", "od", "--to", "png", "first.xpm", "a/x.xpm", "b/x.xpm"},
                {dir.path(), {}});
    // The clash is found from the names alone and reported as a usage error.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err,
                StartsWith("xpmhost: 'a/x.xpm' and 'b/x.xpm' both become 'od/x.png'\n"));
    // The file first.xpm comes before the clashing pair and has no conflict of its own, yet it was
    // not converted either: the outputs of the whole batch are compared before work starts.
    EXPECT_TRUE(listDirectory(dir.file("od")).empty());

    // The same stems in different formats do not meet: each goes to the other format.
    ASSERT_TRUE(hosttest::writeTestPng(dir.file("b/x.png"), {1, 1, {{1, 2, 3, 255}}},
                                       hosttest::PngKind::rgb));
    const auto apart =
        runHost({"convert", "--output-dir", "od", "a/x.xpm", "b/x.png"}, {dir.path(), {}});
    EXPECT_EQ(apart.exitCode, 0) << apart.err;
    // From a/x.xpm comes x.png and from b/x.png comes x.xpm, so the shared stem gives two separate
    // outputs.
    EXPECT_EQ(listDirectory(dir.file("od")), (std::set<std::string>{"x.png", "x.xpm"}));
}

TEST(HostBatch, AnOutputThatIsAnotherInputIsRefusedBeforeAnyIsWritten) {
    // `convert --output-dir . *` beside a.png and a.xpm wrote each over the other: both pictures
    // were lost. Converting a file into itself stays allowed.
    xpmtest::ScratchDir dir;
    dir.write("a.xpm", smallXpm());
    ASSERT_TRUE(hosttest::writeTestPng(dir.file("a.png"), {1, 1, {{1, 2, 3, 255}}},
                                       hosttest::PngKind::rgb));
    // The bytes are kept so that the file can be compared exactly after the refused runs.
    const std::string png = xpmtest::readFile(dir.file("a.png"));
    // Both orders of the pair are tried, and the output is spelled with a leading "./" where the
    // input is not, so comparing the path texts alone would miss the clash.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"convert", "--output-dir", ".", "a.png", "a.xpm"},
         "'a.png' would become './a.xpm', which is the input 'a.xpm'"},
        {{"convert", "--output-dir", ".", "./a.xpm", "a.png"},
         "'./a.xpm' would become './a.png', which is the input 'a.png'"},
    };
    for (const Case& c : cases) {
        const auto result = runHost(c.args, {dir.path(), {}});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_THAT(result.err, StartsWith("xpmhost: " + c.message + "\n"));
    }
    // Both inputs still hold their exact bytes after the two refused runs, which shows that
    // neither was opened for writing.
    EXPECT_EQ(xpmtest::readFile(dir.file("a.xpm")), smallXpm());
    EXPECT_EQ(xpmtest::readFile(dir.file("a.png")), png);
    const auto itself =
        runHost({"convert", "--output-dir", ".", "--to", "xpm", "a.xpm"}, {dir.path(), {}});
    EXPECT_EQ(itself.exitCode, 0) << itself.err;
    // Input and output are the same file here, so it must be read completely before it is
    // replaced. Two pixel rows show that the picture survived.
    EXPECT_EQ(hosttest::xpmPixelRows(xpmtest::readFile(dir.file("a.xpm"))).size(), 2u);
}

TEST(HostBatch, TheProgressLineFitsTheTerminalsWidth) {
    // The helper returns a reason when no pseudo-terminal can be had, and the test is skipped with
    // that reason.
    if (const auto why = hosttest::pseudoTerminalMissing()) GTEST_SKIP() << *why;
    xpmtest::ScratchDir dir;
    const std::string longName = "a-rather-long-name-of-an-icon-file-\u00e9t\u00e9.xpm";
    dir.write(longName, smallXpm());
    dir.write("b.xpm", smallXpm());
    hosttest::RunOptions options(dir.path(), {});
    options.stderrTerminal = true;
    options.terminalColumns = 40;
    const auto result =
        runHost({"convert", longName, "b.xpm", "--to", "png", "--output-dir", "."}, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // 39 characters at most (two of them of two bytes), so that the terminal does not wrap
    // and a carriage return goes back to the line's start; the line's middle gives way.
    const std::string clear = "\r\x1b[K";
    // "xpmhost: [1/2] " takes 15 of the 39 characters and leaves 24 for the name: 3 from its
    // start, 3 dots and 18 from its end. Counting bytes would give the two accented letters 4
    // places instead of 2 and shorten the name too far.
    EXPECT_EQ(result.err, clear + "xpmhost: [1/2] a-r...-icon-file-\u00e9t\u00e9.xpm" + clear +
                              "xpmhost: [2/2] b.xpm" + clear);
}

TEST(HostBatch, ShowsProgressOnATerminal) {
    if (const auto why = hosttest::pseudoTerminalMissing()) GTEST_SKIP() << *why;
    xpmtest::ScratchDir dir;
    dir.write("one.xpm", smallXpm());
    dir.write("bad.xpm", "not a picture");
    dir.write("two.xpm", smallXpm());
    hosttest::RunOptions options(dir.path(), {});
    // The same options serve the later runs, so a missing progress line there is not due to a
    // missing terminal.
    options.stderrTerminal = true;
    const auto result = runHost(
        {"convert", "one.xpm", "bad.xpm", "two.xpm", "--to", "png", "--output-dir", "."}, options);
    EXPECT_EQ(result.exitCode, 1);
    // One line rewritten for every file, cleared before a message and at the end.
    const std::string clear = "\r\x1b[K";
    // The sequence clears the line before each progress text, again before the error message, and
    // once more when the batch is done, so the message stands on a line of its own and no progress
    // text remains.
    EXPECT_EQ(result.err, clear + "xpmhost: [1/3] one.xpm" + clear + "xpmhost: [2/3] bad.xpm" +
                              clear + "xpmhost: bad.xpm: not an XPM or PNG file\n" + clear +
                              "xpmhost: [3/3] two.xpm" + clear);
    // A single conversion shows none, and --quiet none either.
    const auto single = runHost({"convert", "one.xpm", "single.png"}, options);
    EXPECT_EQ(single.exitCode, 0);
    EXPECT_EQ(single.err, "");
    const auto quiet = runHost(
        {"convert", "-q", "one.xpm", "bad.xpm", "two.xpm", "--to", "png", "--output-dir", "."},
        options);
    // Quiet removes the progress lines along with their control sequences, but the error message
    // stays.
    EXPECT_EQ(quiet.err, "xpmhost: bad.xpm: not an XPM or PNG file\n");
}

// ---- Symbolic links as outputs ---------------------------------------------------------------

TEST(HostSymlinkOutput, IsWrittenThroughToItsTarget) {
    xpmtest::ScratchDir dir;
    dir.write("in.xpm", smallXpm());
    std::filesystem::create_directory(dir.file("real"));
    dir.write("real/picture.png", "old contents");
    // A mode that a newly created file would hardly get by chance, so finding it again afterwards
    // shows that the host preserved it.
    chmod(dir.file("real/picture.png").c_str(), 0640);
    std::filesystem::create_symlink("real/picture.png", dir.file("link.png"));
    // A relative link target is resolved from the directory that holds the link, so this one leads
    // to dangling.xpm at the top of the scratch directory and not to a place above it.
    std::filesystem::create_symlink("../dangling.xpm", dir.file("real/ahead.xpm"));

    ASSERT_EQ(runHost({"convert", "in.xpm", "link.png"}, {dir.path(), {}}).exitCode, 0);
    // A host that renamed its finished file over the given path would replace the link by a
    // regular file and leave the old target unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.png")));
    EXPECT_EQ(readTestPng(dir.file("real/picture.png")).picture.pixels, smallPixels);
    struct stat info {};
    ASSERT_EQ(stat(dir.file("real/picture.png").c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A link whose target does not exist yet: the target is created.
    ASSERT_EQ(runHost({"convert", "in.xpm", "real/ahead.xpm"}, {dir.path(), {}}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("real/ahead.xpm")));
    // The array is named after the file really written, "dangling", and not after the link,
    // "ahead".
    EXPECT_EQ(hosttest::xpmArrayName(xpmtest::readFile(dir.file("dangling.xpm"))), "dangling");
    // The two listings also show that no temporary file remains beside the link or beside its
    // target.
    EXPECT_EQ(listDirectory(dir.path()),
              (std::set<std::string>{"dangling.xpm", "in.xpm", "link.png", "real"}));
    EXPECT_EQ(listDirectory(dir.file("real")), (std::set<std::string>{"ahead.xpm", "picture.png"}));
}

// ---- Identity ------------------------------------------------------------------------------

TEST(HostIdentity, VersionIsPrinted) {
    const auto result = runHost({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    // The version macro is a string literal joined at compile time, so the test follows the
    // build's version without being edited.
    EXPECT_EQ(result.out, "xpmhost " XPMHOST_VERSION "\n");
}

TEST(HostIdentity, ACopyThatCannotFindTheModuleSaysWhereItLooked) {
    xpmtest::ScratchDir dir;
    std::filesystem::create_directory(dir.file("bin"));
    // The copy lies in a directory without the module, so a search relative to the program's own
    // location finds nothing.
    std::filesystem::copy_file(hosttest::hostPath(), dir.file("bin/xpmhost"));
    chmod(dir.file("bin/xpmhost").c_str(), 0755);
    dir.write("in.xpm", smallXpm());
    // Started through runProgram, because the copy has to be run and not the host that was built.
    const auto result =
        hosttest::runProgram(dir.file("bin/xpmhost"), {"info", "in.xpm"}, {dir.path(), {}});
    EXPECT_EQ(result.exitCode, 1);
    // Both places are named in the order of the search: beside the program first, then the
    // configured path relative to its directory. That path is printed joined as it is, so the
    // expected text is built the same way.
    EXPECT_EQ(result.err, "xpmhost: cannot find the filter module: looked for " + dir.file("bin") +
                              "/libxpmfilter.so and " + dir.file("bin") +
                              "/" XPMHOST_MODULE_DIR_FROM_BIN
                              "/libxpmfilter.so; name it with --module PATH\n");
}

}  // namespace
