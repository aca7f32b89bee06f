// The kernel's short way for one-byte reads, in a program of its own: the accounting that every
// other suite switches on (krnTestReset) sends all calls the long way, so only a process that
// never switched it on reads as a host does. The read position of the file that reads go to is
// held apart from the file table while reads take the short way; every other call on any handle
// must see the position that those reads reached.
#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "support/test_support.h"

namespace {

using xpmtest::positionText;

// One byte through krnRead, or -1 when none comes.
int oneByte(int32_t handle) {
    unsigned char byte = 0;
    return krnRead(handle, &byte, 1) == 1 ? byte : -1;
}

// The tests run in this order; the last one switches the accounting on for the rest of the
// program.
TEST(KernelShortReads, EveryOtherCallSeesThePositionThatTheShortReadsReached) {
    xpmtest::ScratchDir dir;
    const std::string text = positionText(150000);  // more than two buffers
    const std::string path = dir.write("text", text);
    const int32_t a = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    const int32_t b = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);

    // Two handles read by turns, across buffer refills: each keeps its own position.
    size_t atA = 0;
    size_t atB = 0;
    for (int i = 0; i < 70000; ++i) {
        ASSERT_EQ(oneByte(a), static_cast<unsigned char>(text[atA++]));
        if (i % 3 == 0) {
            ASSERT_EQ(oneByte(b), static_cast<unsigned char>(text[atB++]));
        }
    }
    // A position query, a larger read and a seek after one-byte reads.
    EXPECT_EQ(krnSeek(a, 0, 1), static_cast<int32_t>(atA));
    char several[5] = {};
    ASSERT_EQ(krnRead(a, several, 5), 5);
    EXPECT_EQ(std::string(several, 5), text.substr(atA, 5));
    atA += 5;
    EXPECT_EQ(oneByte(a), static_cast<unsigned char>(text[atA]));
    EXPECT_EQ(krnSeek(b, -2, 1), static_cast<int32_t>(atB - 2));
    EXPECT_EQ(oneByte(b), static_cast<unsigned char>(text[atB - 2]));
    EXPECT_EQ(krnSeek(a, 0, 0), 0);
    EXPECT_EQ(oneByte(a), static_cast<unsigned char>(text[0]));
    // The end of the file, then closing the handle that reads went to: its number, given out
    // again, reads the new file from its start.
    EXPECT_EQ(krnSeek(a, -1, 2), static_cast<int32_t>(text.size() - 1));
    EXPECT_EQ(oneByte(a), static_cast<unsigned char>(text.back()));
    EXPECT_EQ(oneByte(a), -1);
    EXPECT_EQ(krnClose(a), 0);
    const std::string other = dir.write("other", "xyz");
    const int32_t again = krnOpen(other.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_EQ(again, a);
    EXPECT_EQ(oneByte(again), 'x');
    EXPECT_EQ(krnClose(again), 0);
    EXPECT_EQ(krnClose(b), 0);

    // A file read and written through one handle: the write lands right behind the bytes read.
    const std::string both = dir.write("both", "0123456789");
    const int32_t rw = krnOpen(both.c_str(), 0x002, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(rw, 0);
    EXPECT_EQ(oneByte(rw), '0');
    EXPECT_EQ(oneByte(rw), '1');
    EXPECT_EQ(krnWrite(rw, "ab", 2), 2);
    EXPECT_EQ(oneByte(rw), '4');
    EXPECT_EQ(krnClose(rw), 0);
    EXPECT_EQ(xpmtest::readFile(both), "01ab456789");
}

TEST(KernelShortReads, SwitchingTheAccountingOnCountsTheReadsThatFollow) {
    xpmtest::ScratchDir dir;
    const std::string path = dir.write("text", "abcdef");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    EXPECT_EQ(oneByte(handle), 'a');
    EXPECT_EQ(oneByte(handle), 'b');
    krnTestReset();
    EXPECT_EQ(oneByte(handle), 'c');
    EXPECT_EQ(oneByte(handle), 'd');
    EXPECT_EQ(krnTestStats().call(KrnService::krnRead), 2u);
    krnClose(handle);
}

}  // namespace
