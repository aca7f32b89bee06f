// The stand-in kernel: what the module and the hosts rely on from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/kernel.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;

class KernelServicesTest : public KernelTest {};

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
    // /dev/full takes every write into the buffer and fails when it is flushed.
    const uint64_t before = krnIoErrorCount();
    const int32_t handle = krnOpen("/dev/full", KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(handle, 0);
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
    EXPECT_EQ(krnTestStats().call(KrnService::alloc), 3u);
    EXPECT_EQ(krnTestStats().readCounts, (std::vector<int32_t>{4, 1, 4, 1}));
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
