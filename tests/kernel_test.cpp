// The stand-in kernel: what the module and the hosts rely on from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include "kernel/kernel.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;
using xpmtest::positionText;

class KernelServicesTest : public KernelTest {
protected:
    // Opens for writing a node of the device that takes every write and fails it for want of
    // space (character device 1, 7 on Linux), made in the scratch directory so that the
    // machine's own is never touched. The kernel handle, or -1 with `why` set where no such node
    // can be made or opened.
    int32_t openFullDevice(std::string& why) const {
#ifdef _WIN32
        why = "Windows has no device that fails every write";
        return -1;
#else
        const std::string path = dir.file("full");
        if (mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
            why = std::string("cannot make a device node: ") + std::strerror(errno);
            return -1;
        }
        const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
        if (handle == -1) why = "the scratch directory's file system does not open device nodes";
        return handle;
#endif
    }
};

TEST_F(KernelServicesTest, CreatingEmptiesAnExistingFileAndHandlesAreNeverZero) {
    const std::string path = dir.write("out.txt", "an older and longer text");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(krnWrite(handle, "new", 3), 3);
    EXPECT_EQ(krnTestHandlePath(handle), path);
    krnClose(handle);
    EXPECT_EQ(xpmtest::readFile(path), "new");

    const std::string created = dir.file("created.txt");
    const int32_t second = krnOpen(created.c_str(), KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(second, 0);
    krnClose(second);
    EXPECT_TRUE(xpmtest::fileExists(created));

    EXPECT_EQ(krnOpen(dir.file("missing").c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT), -1);
    EXPECT_EQ(krnOpen(dir.file("no/such/dir").c_str(), KRN_OPEN_CREATE_WRITE, 0), -1);
}

TEST_F(KernelServicesTest, WritesThatCannotReachTheDiskAreCounted) {
    std::string why;
    const int32_t handle = openFullDevice(why);
    if (handle == -1) GTEST_SKIP() << why;
    // The kernel takes the write into its buffer, and the device fails it when it is flushed.
    const uint64_t before = krnIoErrorCount();
    krnWrite(handle, "lost", 4);
    EXPECT_EQ(krnClose(handle), -1);
    EXPECT_EQ(krnIoErrorCount(), before + 1);
}

TEST_F(KernelServicesTest, ReadsSeeksAndArmedFaults) {
    const std::string path = dir.write("in.txt", "abcdef");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    char buffer[8] = {};
    EXPECT_EQ(krnRead(handle, buffer, 4), 4);
    EXPECT_EQ(krnSeek(handle, 0, 0), 0);
    krnTestFailReadsAfter(2);
    EXPECT_EQ(krnRead(handle, buffer, 1), 1);
    EXPECT_EQ(krnRead(handle, buffer, 4), 1);
    EXPECT_EQ(krnRead(handle, buffer, 1), 0);
    EXPECT_EQ(std::string(buffer, 1), "b");
    krnClose(handle);

    krnTestFailNextOpen();
    EXPECT_EQ(krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT), -1);
    const int32_t again = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_GT(again, 0);
    krnClose(again);

    krnTestFailAllocation(2);
    void* first = krnAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(krnAlloc(8), nullptr);
    void* third = krnAlloc(0);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(krnTestLiveBlocks().size(), 2u);
    krnFree(first);
    krnFree(third);
    EXPECT_EQ(krnTestStats().call(KrnService::krnAlloc), 3u);
    EXPECT_EQ(krnTestStats().readCounts, (std::vector<int32_t>{4, 1, 4, 1}));
}

TEST_F(KernelServicesTest, HandlesAreTheLowestFreeNumberFromOne) {
    const std::string path = dir.write("h", "h");
    int32_t handles[3];
    for (int32_t& handle : handles)
        handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_EQ(handles[0], 1);
    EXPECT_EQ(handles[1], 2);
    EXPECT_EQ(handles[2], 3);
    krnClose(handles[1]);
    const int32_t reused = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_EQ(reused, 2);
    EXPECT_EQ(krnTestOpenHandles(), (std::vector<int32_t>{1, 2, 3}));
    for (int32_t handle : {handles[0], reused, handles[2]}) EXPECT_EQ(krnClose(handle), 0);

    char c;
    for (int32_t bad : {0, -1, 4, 1000, 5000, INT32_MIN}) EXPECT_EQ(krnRead(bad, &c, 1), -1) << bad;
    EXPECT_EQ(krnTestStats().invalidHandles, 6u);
    krnTestReset();

    // The table has room for 1023 open files (memory files, so as not to use up descriptors).
    krnRegisterMemoryFile("m", {'m'});
    std::vector<int32_t> open;
    for (int32_t h; (h = krnOpen("m", KRN_OPEN_READ, KRN_PERMISSION_DEFAULT)) != -1;)
        open.push_back(h);
    EXPECT_EQ(errno, EMFILE);
    ASSERT_EQ(open.size(), 1023u);
    EXPECT_EQ(open.back(), 1023);
    for (int32_t h : open) krnClose(h);
    krnUnregisterMemoryFile("m");
}

TEST_F(KernelServicesTest, BufferedReadsDeliverTheFileInOrderAcrossSeeks) {
    const std::string text = positionText(300000);
    const std::string path = dir.write("big", text);
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    std::string got;
    auto read = [&](int32_t count) {
        std::string part(static_cast<size_t>(count), '\0');
        const int32_t n = krnRead(handle, part.data(), count);
        part.resize(static_cast<size_t>(std::max(n, 0)));
        got += part;
        return n;
    };
    // One-byte reads over a buffer boundary, a read that spans one, one larger than a buffer.
    for (int i = 0; i < 70000; ++i) ASSERT_EQ(read(1), 1);
    EXPECT_EQ(read(100000), 100000);
    EXPECT_EQ(read(1), 1);
    EXPECT_EQ(read(129999), 129999);
    EXPECT_EQ(read(10), 0) << "the end of the file";
    EXPECT_EQ(got, text);

    struct SeekCase {
        int32_t offset, origin, position;
    };
    const SeekCase seeks[] = {{0, 0, 0},       {5, 1, 5},       {200000, 0, 200000},
                              {-3, 1, 199997}, {-1, 2, 299999}, {10, 2, 300010},
                              {0, 0, 0},       {-1, 0, -1},     {0, 3, -1}};
    for (const SeekCase& s : seeks) {
        const int32_t at = krnSeek(handle, s.offset, s.origin);
        EXPECT_EQ(at, s.position) << s.offset << " from " << s.origin;
        if (at < 0) continue;
        char c = 0;
        const int32_t n = krnRead(handle, &c, 1);
        if (static_cast<size_t>(at) < text.size()) {
            EXPECT_EQ(n, 1);
            EXPECT_EQ(c, text[static_cast<size_t>(at)]) << "after a seek to " << at;
            krnSeek(handle, at, 0);
        } else {
            EXPECT_EQ(n, 0);
        }
    }
    krnClose(handle);
}

TEST_F(KernelServicesTest, BufferedWritesReachTheFileInOrder) {
    const std::string text = positionText(200000);
    const std::string path = dir.file("written");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
    const int32_t sizes[] = {1, 2, 8, 16, 17, 70000, 3, 65536, 5};
    size_t at = 0;
    for (size_t i = 0; at < text.size(); ++i) {
        const int32_t n =
            std::min<int32_t>(sizes[i % std::size(sizes)], static_cast<int32_t>(text.size() - at));
        ASSERT_EQ(krnWrite(handle, text.data() + at, n), n);
        at += static_cast<size_t>(n);
    }
    // A write only of what is buffered: the read side of a write-only file gives nothing.
    char c;
    EXPECT_EQ(krnRead(handle, &c, 1), 0);
    EXPECT_EQ(krnSeek(handle, 0, 1), 200000);
    EXPECT_EQ(krnClose(handle), 0);
    EXPECT_EQ(xpmtest::readFile(path), text);
}

TEST_F(KernelServicesTest, ReadingAndWritingOneFileSeeEachOther) {
    const std::string path = dir.write("both", "0123456789");
    const int32_t handle = krnOpen(path.c_str(), 0x002, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(handle, 0);
    char buffer[16] = {};
    EXPECT_EQ(krnRead(handle, buffer, 3), 3);  // the rest of the file is read ahead
    EXPECT_EQ(krnWrite(handle, "ab", 2), 2);   // lands at 3, not behind the read-ahead
    EXPECT_EQ(krnRead(handle, buffer, 2), 2);  // the written bytes are flushed first
    EXPECT_EQ(std::string(buffer, 2), "56");
    EXPECT_EQ(krnSeek(handle, 0, 0), 0);
    EXPECT_EQ(krnRead(handle, buffer, 16), 10);
    EXPECT_EQ(std::string(buffer, 10), "012ab56789");
    EXPECT_EQ(krnWrite(handle, "XY", 2), 2);  // at the end
    EXPECT_EQ(krnSeek(handle, 0, 2), 12);
    EXPECT_EQ(krnClose(handle), 0);
    EXPECT_EQ(xpmtest::readFile(path), "012ab56789XY");
}

TEST_F(KernelServicesTest, EveryWriteThatIsLostIsCounted) {
    std::string why;
    const int32_t handle = openFullDevice(why);
    if (handle == -1) GTEST_SKIP() << why;
    // More than a buffer to the device: the flush fails, and every write from then on is short.
    const uint64_t before = krnIoErrorCount();
    const std::string piece(1000, 'x');
    int32_t shortWrites = 0;
    for (int i = 0; i < 100; ++i) {
        if (krnWrite(handle, piece.data(), 1000) != 1000) ++shortWrites;
    }
    EXPECT_GT(shortWrites, 0);
    EXPECT_EQ(krnClose(handle), -1);
    EXPECT_EQ(krnIoErrorCount(), before + static_cast<uint64_t>(shortWrites) + 1);

    const std::string path = dir.write("ro", "r");
    const int32_t readOnly = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_EQ(krnWrite(readOnly, "w", 1), -1);
    EXPECT_EQ(krnClose(readOnly), 0);
    EXPECT_EQ(krnIoErrorCount(), before + static_cast<uint64_t>(shortWrites) + 2);
}

TEST_F(KernelServicesTest, MemoryFilesAreReadLikeFilesAndOutliveTheirName) {
    const std::string name = dir.file("from-a-pipe");  // nothing of that name is on disk
    krnRegisterMemoryFile(name, {'a', 'b', 'c', 0xFF});
    const int32_t first = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    const int32_t second = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(krnTestHandlePath(first), name);
    unsigned char buffer[8] = {};
    EXPECT_EQ(krnRead(first, buffer, 2), 2);
    EXPECT_EQ(krnRead(second, buffer + 2, 1), 1);  // each handle has its own position
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "aba");
    EXPECT_EQ(krnRead(first, buffer, 8), 2);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(krnRead(first, buffer, 1), 0);
    EXPECT_EQ(krnSeek(first, 1, 0), 1);
    EXPECT_EQ(krnSeek(first, -1, 2), 3);
    EXPECT_EQ(krnSeek(first, 5, 1), 8);
    EXPECT_EQ(krnRead(first, buffer, 1), 0);
    EXPECT_EQ(krnSeek(first, -7, 1), 1);
    EXPECT_EQ(krnRead(first, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 'b');
    EXPECT_EQ(krnWrite(first, "w", 1), -1) << "a memory file is for reading";

    // Replaced and then forgotten: open handles keep the bytes they opened.
    krnRegisterMemoryFile(name, {'n', 'e', 'w'});
    const int32_t third = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_TRUE(krnUnregisterMemoryFile(name));
    EXPECT_FALSE(krnUnregisterMemoryFile(name));
    EXPECT_EQ(krnRead(second, buffer, 8), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "bc\xFF");
    EXPECT_EQ(krnRead(third, buffer, 8), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "new");
    EXPECT_EQ(krnOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT), -1);
    for (int32_t handle : {first, second, third}) EXPECT_EQ(krnClose(handle), 0);

    // Faults and counting apply to memory files as to any other.
    krnRegisterMemoryFile(name, {'x', 'y', 'z'});
    const int32_t faulty = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    krnTestFailReadsAfter(1);
    EXPECT_EQ(krnRead(faulty, buffer, 3), 1);
    EXPECT_EQ(krnRead(faulty, buffer, 1), 0);
    krnClose(faulty);
    EXPECT_EQ(krnTestStats().readCounts, (std::vector<int32_t>{2, 1, 8, 1, 1, 1, 8, 8, 3, 1}));
    krnUnregisterMemoryFile(name);
}

// The C interface: bytes taken as they are go back through their release callback exactly once,
// when neither the name nor a handle needs them; bytes without one are copied.
TEST_F(KernelServicesTest, MemoryFileBytesGoBackOnceNothingNeedsThem) {
    const std::string name = dir.file("held");
    static int released = 0;
    released = 0;
    const auto release = [](void* context) { released += *static_cast<int*>(context); };
    int weight = 1;
    const char held[] = "held";
    ASSERT_EQ(krnRegisterMemoryFile(name.c_str(), held, 4, release, &weight), 1);
    const int32_t handle = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(krnUnregisterMemoryFile(name.c_str()), 1);
    EXPECT_EQ(released, 0) << "an open handle still reads them";
    char buffer[8] = {};
    EXPECT_EQ(krnRead(handle, buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "held");
    EXPECT_EQ(krnClose(handle), 0);
    EXPECT_EQ(released, 1);

    // Replacing a name gives its old bytes back; NULL bytes with a size are refused.
    ASSERT_EQ(krnRegisterMemoryFile(name.c_str(), held, 4, release, &weight), 1);
    char copied[] = "copy";
    ASSERT_EQ(krnRegisterMemoryFile(name.c_str(), copied, 4, nullptr, nullptr), 1);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(krnRegisterMemoryFile(name.c_str(), nullptr, 1, release, &weight), 0);
    copied[0] = 'X';  // the kernel read its own copy
    const int32_t copy = krnOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_EQ(krnRead(copy, buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "copy");
    EXPECT_EQ(krnClose(copy), 0);
    EXPECT_EQ(krnUnregisterMemoryFile(name.c_str()), 1);
    EXPECT_EQ(released, 2);
}

TEST_F(KernelServicesTest, DescriptorFilesReachTheFileTheHostOpenedWhateverThePathNowNames) {
    // Read: the path names another file than the one the host opened; every open reads the
    // opened one from its start.
    const std::string path = dir.write("named", "xyz");
    const int readFd = ::open(dir.write("opened", "abc").c_str(), O_RDONLY);
    ASSERT_GE(readFd, 0);
    krnRegisterDescriptorFile(path, readFd);
    char buffer[4] = {};
    for (int round = 0; round < 2; ++round) {
        const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
        ASSERT_GT(handle, 0);
        EXPECT_EQ(krnRead(handle, buffer, 4), 3);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        EXPECT_EQ(krnClose(handle), 0);
    }

    // Write: the create flag empties the registered file, not the one the path names, and the
    // bytes reach it through the duplicate.
    const std::string target = dir.write("target", "old contents");
    const int writeFd = ::open(target.c_str(), O_RDWR);
    ASSERT_GE(writeFd, 0);
    const std::string name = "out.xpm";  // nothing of that name is on disk
    krnRegisterDescriptorFile(name, writeFd);
    const int32_t out = krnOpen(name.c_str(), KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(out, 0);
    EXPECT_EQ(krnWrite(out, "new", 3), 3);
    EXPECT_EQ(krnClose(out), 0);
    EXPECT_EQ(xpmtest::readFile(target), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.file(name)));

    // Forgotten names open the path again; the host's descriptors stay its own.
    EXPECT_TRUE(krnUnregisterDescriptorFile(path));
    EXPECT_TRUE(krnUnregisterDescriptorFile(name));
    EXPECT_FALSE(krnUnregisterDescriptorFile(name));
    const int32_t again = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_EQ(krnRead(again, buffer, 4), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
    krnClose(again);
    EXPECT_EQ(::close(readFd), 0);
    EXPECT_EQ(::close(writeFd), 0);
}

TEST_F(KernelServicesTest, TheModuleProbesAndLoadsAMemoryFileTwice) {
    // What a host does with standard input: read it once, then let fltInfo and fltLoad read it.
    const std::string name = "-";
    const std::string text =
        "/* XPM */\nstatic char *p[] = {\n\"2 1 2 1\",\n\". c red\",\n"
        "\"# c blue\",\n\".#\"\n};\n";
    krnRegisterMemoryFile(name, std::vector<uint8_t>(text.begin(), text.end()));
    ImageInfo out{};
    InfoRequest info =
        krnMakeInfoRequest(krnOpen(name.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT), &out);
    EXPECT_EQ(fltInfo(&info), FLT_OK);
    krnClose(info.fileHandle);
    EXPECT_EQ(out.width, 2);

    KernelBitmapPtr bitmap(krnCreateBitmap(2, 0, 8));
    LoadRequest load = krnMakeLoadRequest(name.c_str(), bitmap.get());
    EXPECT_EQ(fltLoad(&load), FLT_OK);
    ASSERT_EQ(bitmap->desc.height, 1);
    EXPECT_EQ(krnBitmapRow(bitmap.get(), 0)[1], 1);
    EXPECT_EQ(bitmap->paletteEntries[1].blue, 255);
    krnUnregisterMemoryFile(name);
}

TEST_F(KernelServicesTest, ClosedHandlesAndForeignBlocksAreCountedNotTrusted) {
    const std::string path = dir.write("x", "x");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    krnClose(handle);
    char c;
    EXPECT_EQ(krnRead(handle, &c, 1), -1);
    EXPECT_EQ(krnClose(handle), -1);
    int local = 0;
    krnFree(&local);
    EXPECT_EQ(krnTestStats().invalidHandles, 2u);
    EXPECT_EQ(krnTestStats().invalidFrees, 1u);
    krnTestReset();  // the fixture checks that a test leaves these at 0
}

TEST_F(KernelServicesTest, BitmapsKeepTheirOwnPaletteAndGrowRowByRow) {
    KernelBitmapPtr bitmap(krnCreateBitmap(3, 0, 8));
    ASSERT_TRUE(bitmap);
    PaletteEntry entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    krnSetBitmapPalette(&bitmap->desc, entries, 2);
    entries[0].blue = 99;  // the kernel has its own copy
    PaletteEntry back[3];
    krnGetBitmapPalette(&bitmap->desc, 0, 3, back);
    EXPECT_EQ(back[0].blue, 1);
    EXPECT_EQ(back[1].red, 6);
    EXPECT_EQ(back[2].red, 0);
    EXPECT_EQ(bitmap->desc.colorCount, 2);

    uint8_t row[3] = {7, 8, 9};
    for (int32_t y = 0; y < 3; ++y) {
        row[0] = static_cast<uint8_t>(y);
        EXPECT_EQ(krnLoadRowCallback(0, &bitmap->desc, row, 3, y, 1, 0), 1);
    }
    EXPECT_EQ(bitmap->desc.height, 3);
    EXPECT_EQ(krnBitmapRow(bitmap.get(), 2)[0], 2);
    EXPECT_EQ(krnBitmapRow(bitmap.get(), 2)[2], 9);

    // Bottom-up bitmaps store the file's first row last; a row outside them is refused.
    KernelBitmapPtr bottomUp(krnCreateBitmap(3, 2, 8));
    bottomUp->desc.rowOrder = 0;
    EXPECT_EQ(krnLoadRowCallback(0, &bottomUp->desc, row, 7, 0, 1, 0), 1);
    EXPECT_EQ(krnBitmapRow(bottomUp.get(), 1)[0], 2);
    EXPECT_EQ(krnLoadRowCallback(0, &bottomUp->desc, row, 3, 2, 1, 0), 0);
}

TEST_F(KernelServicesTest, SaveCallbacksHandOutRowsAndTakeTheBufferBack) {
    KernelBitmapPtr bitmap(krnCreateBitmap(2, 2, 24));
    std::memcpy(krnBitmapRow(bitmap.get(), 1), "abcdef", 6);
    uint32_t source = 0, state = 5, extra = 0;
    uint8_t* buffer = nullptr;
    ASSERT_EQ(krnSavePrepareCallback(&bitmap->desc, &source, 24, &state, &buffer, 1, 0, 0, &extra),
              1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(state, 5u);
    EXPECT_EQ(krnSaveRowCallback(&bitmap->desc, source, buffer, 1, 1, state, 0, 0, extra), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "abcdef");
    EXPECT_EQ(krnSaveRowCallback(&bitmap->desc, source, buffer, 2, 1, state, 0, 0, extra), 0);
    EXPECT_EQ(krnTestLiveBlocks().size(), 1u);
    krnSaveReleaseCallback(&bitmap->desc, &source, &state, &buffer, &extra);
    EXPECT_EQ(buffer, nullptr);
    // A preparation for another depth than the bitmap's is refused.
    EXPECT_EQ(krnSavePrepareCallback(&bitmap->desc, &source, 8, &state, &buffer, 1, 0, 0, &extra),
              0);
}

}  // namespace
