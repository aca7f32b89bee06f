// The kernel's short way for one-byte reads, in a program of its own: the accounting that every
// other suite switches on (krnTestReset) sends all calls the long way, so only a process that
// never switched it on reads as a host does. The read position of the file that reads go to is
// held apart from the file table while reads take the short way; every other call on any handle
// must see the position that those reads reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "support/test_support.h"
#include "support/threads.h"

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

// Reads `count` bytes one by one and compares them with text[at...]; the number of bytes that
// came wrong or not at all.
int readsAgainst(int32_t handle, const std::string& text, size_t at, size_t count) {
    int wrong = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (oneByte(handle) != static_cast<unsigned char>(text[i])) ++wrong;
    }
    return wrong;
}

TEST(KernelShortReads, ThreadsWriteAndReadTheirOwnFilesAtOnce) {
    xpmtest::ScratchDir dir;
    constexpr int threads = 8;
    std::vector<int> wrong(threads, -1);
    std::vector<int32_t> handles(threads, 0);
    std::atomic<int> opened{0};
    xpmtest::runConcurrently(threads, [&](int t) {
        // Each thread's text differs from the others' from its first byte on.
        const std::string text = std::string(1, static_cast<char>('a' + t)) +
                                 positionText(140000 + static_cast<size_t>(t) * 977);
        const std::string path = dir.file("file" + std::to_string(t));
        const int32_t out = krnOpen(path.c_str(), KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
        for (size_t i = 0; i < text.size(); i += 3) {
            krnWrite(out, text.data() + i,
                     static_cast<int32_t>(std::min<size_t>(3, text.size() - i)));
        }
        int failures = krnClose(out) == 0 ? 0 : 1;
        // Two handles of the same file, read by turns, each across buffer refills.
        const int32_t first = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
        const int32_t second = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
        handles[static_cast<size_t>(t)] = first;
        opened.fetch_add(1);  // every thread's handles are open at once from here
        while (opened.load() < threads) {
        }
        const size_t half = text.size() / 2;
        for (size_t at = 0; at < half; at += 5000) {
            const size_t n = std::min<size_t>(5000, half - at);
            failures += readsAgainst(first, text, at, n) + readsAgainst(second, text, at, n);
        }
        failures += readsAgainst(first, text, half, text.size() - half);
        failures += oneByte(first) == -1 ? 0 : 1;
        failures += krnClose(first) + krnClose(second) == 0 ? 0 : 1;
        wrong[static_cast<size_t>(t)] = failures;
    });
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
        EXPECT_GT(handles[static_cast<size_t>(t)], 0) << "thread " << t;
    }
    std::vector<int32_t> sorted = handles;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "two threads were given the same handle";
    EXPECT_TRUE(krnTestOpenHandles().empty());
}

// A handle that passes from thread to thread, as a fiber or a coroutine can move, reads on from
// where the last reads left it, on the thread's own short way or not: from a thread that still
// runs, and from one that has ended.
TEST(KernelShortReads, AHandlePassedToAnotherThreadReadsOnWhereTheLastReadsLeftIt) {
    xpmtest::ScratchDir dir;
    const std::string text = positionText(300000);
    const std::string path = dir.write("text", text);
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    ASSERT_GT(handle, 0);
    size_t at = 0;
    EXPECT_EQ(readsAgainst(handle, text, at, 10), 0);
    at += 10;

    // Two threads that take turns with the handle, 7 turns each, across buffer refills.
    std::atomic<int> turn{0};
    int wrong[2] = {0, 0};
    xpmtest::runConcurrently(2, [&](int t) {
        for (int round = 0; round < 7; ++round) {
            while (turn.load() % 2 != t) {
            }
            wrong[t] += readsAgainst(handle, text, at, 9000 + static_cast<size_t>(t) * 1000);
            at += 9000 + static_cast<size_t>(t) * 1000;
            turn.fetch_add(1);
        }
    });
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);

    // A thread that reads and ends; the reads after it, here and in a seek, go on from there.
    xpmtest::runOnNewThread([&] {
        wrong[0] = readsAgainst(handle, text, at, 70000);
        at += 70000;
    });
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(readsAgainst(handle, text, at, 5), 0);
    at += 5;
    xpmtest::runOnNewThread([&] { wrong[1] = readsAgainst(handle, text, at, 100); });
    at += 100;
    EXPECT_EQ(wrong[1], 0);
    EXPECT_EQ(krnSeek(handle, 0, 1), static_cast<int32_t>(at));
    EXPECT_EQ(krnClose(handle), 0);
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
