// Every call keeps its state to itself: calls nested in another's callbacks, loads interleaved on
// coroutine stacks, and calls after loads and saves that their host left by longjmp all run as
// any other call, and the call around them goes on undisturbed.
#include <gtest/gtest.h>

#ifndef _WIN32
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define XPMTEST_HAVE_VALGRIND_H 1
#endif
#endif

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "reader/symbol_table.h"
#include "support/host_unwind.h"
#include "support/module_heap_watch.h"
#include "support/picture_calls.h"
#include "support/probe_file.h"
#include "support/side_stack.h"
#include "support/test_support.h"
#include "support/threads.h"

namespace {

using xpmtest::Decoded;

bool underValgrind() {
#ifdef XPMTEST_HAVE_VALGRIND_H
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

// ---- Nested calls ------------------------------------------------------------------------------

// What the callbacks of the outer call run inside them, and the results they got.
struct Nesting {
    std::function<StatusCode()> inner;
    std::vector<StatusCode> results;
    bool inPrepare = false;
    bool inRow = false;
    bool inRelease = false;
};
Nesting nesting;

StatusCode nestingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                          int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    nesting.results.push_back(nesting.inner());
    return krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
}
StatusCode nestingPrepare(HostBitmap* bitmap, uint32_t* rowSource, int32_t bitsPerPixel,
                          uint32_t* callbackState, uint8_t** rowBuffer, int32_t rowCount,
                          uint32_t arg1, uint32_t arg2, uint32_t* rowExtra) {
    if (nesting.inPrepare) nesting.results.push_back(nesting.inner());
    return krnSavePrepareCallback(bitmap, rowSource, bitsPerPixel, callbackState, rowBuffer,
                                  rowCount, arg1, arg2, rowExtra);
}
StatusCode nestingSaveRow(HostBitmap* bitmap, uint32_t rowSource, uint8_t* rowBuffer, int32_t row,
                          int32_t rowCount, uint32_t callbackState, uint32_t arg1, uint32_t arg2,
                          uint32_t rowExtra) {
    const StatusCode status = krnSaveRowCallback(bitmap, rowSource, rowBuffer, row, rowCount,
                                                 callbackState, arg1, arg2, rowExtra);
    if (nesting.inRow) nesting.results.push_back(nesting.inner());
    return status;
}
StatusCode nestingRelease(HostBitmap* bitmap, uint32_t* rowSource, uint32_t* callbackState,
                          uint8_t** rowBuffer, uint32_t* rowExtra) {
    if (nesting.inRelease) nesting.results.push_back(nesting.inner());
    return krnSaveReleaseCallback(bitmap, rowSource, callbackState, rowBuffer, rowExtra);
}

class CallStateTest : public xpmtest::KernelTest {
protected:
    void TearDown() override {
        EXPECT_EQ(heap.liveBlocks(), 0);
        EXPECT_EQ(heap.releasesOutOfOrder(), 0);
        EXPECT_TRUE(xpm::spareIndexIsFree());
        KernelTest::TearDown();
    }

    xpmtest::ModuleHeapWatch heap;
};

// Each entry point called from inside each callback of a load and of a save: the inner call gets
// exactly what it gets on its own, and so does the outer one. The pictures' symbols differ, so an
// outer load that lost its tables to the inner call would find its next row's symbols undefined
// or decode them as the inner picture's colors.
TEST_F(CallStateTest, EveryEntryPointNestedInEveryCallbackReturnsItsOwnResult) {
    const std::string outerPalette = dir.write("outer.xpm", xpmtest::picture(40, 6, 4, 0));
    const std::string outerMany = dir.write("outer-many.xpm", xpmtest::picture(300, 6, 4, 0));
    const std::string innerPalette = dir.write("inner.xpm", xpmtest::picture(5, 3, 2, 900));
    const std::string innerMany = dir.write("inner-many.xpm", xpmtest::picture(280, 3, 2, 1300));
    KernelBitmapPtr outerBitmap = xpmtest::paletteBitmap(5, 3, 100, 1);
    KernelBitmapPtr innerBitmap = xpmtest::paletteBitmap(4, 2, 70, 2);

    // What each call gives on its own.
    const Decoded outerPaletteAlone = xpmtest::loadFile(outerPalette);
    const Decoded outerManyAlone = xpmtest::loadFile(outerMany);
    const Decoded innerPaletteAlone = xpmtest::loadFile(innerPalette);
    const Decoded innerManyAlone = xpmtest::loadFile(innerMany);
    const std::string outerSaved = dir.file("outer-alone.xpm");
    const std::string innerSaved = dir.file("inner-alone.xpm");
    ASSERT_EQ(xpmtest::saveBitmap(outerBitmap.get(), outerSaved), FLT_OK);
    ASSERT_EQ(xpmtest::saveBitmap(innerBitmap.get(), innerSaved), FLT_OK);
    ASSERT_EQ(outerPaletteAlone.status, FLT_OK);
    ASSERT_EQ(outerManyAlone.status, FLT_OK);
    heap.reset();

    // Each inner call gives 1 when it got exactly what it gets alone, 0 otherwise.
    int innerSaves = 0;
    const struct {
        const char* label;
        std::function<StatusCode()> call;
    } inners[] = {
        {"fltInfo",
         [&] {
             ImageInfo info{};
             const StatusCode status = xpmtest::probeFile(innerMany, info);
             return status == FLT_OK && info.width == 3 && info.height == 2 &&
                            info.bitsPerPixel == 24
                        ? FLT_OK
                        : 0;
         }},
        {"fltLoad, palette",
         [&] { return xpmtest::loadFile(innerPalette) == innerPaletteAlone ? FLT_OK : 0; }},
        {"fltLoad, many colors",
         [&] { return xpmtest::loadFile(innerMany) == innerManyAlone ? FLT_OK : 0; }},
        {"fltSave",
         [&] {
             const std::string path = dir.file("inner" + std::to_string(innerSaves++) + ".xpm");
             return xpmtest::saveBitmap(innerBitmap.get(), path) == FLT_OK &&
                            xpmtest::readFile(path) == xpmtest::readFile(innerSaved)
                        ? FLT_OK
                        : 0;
         }},
    };
    // The outer save with the inner call in the callback that `where` names.
    const auto nestedSave = [&](bool Nesting::*where) {
        nesting.*where = true;
        const std::string path = dir.file("outer.xpm");
        return xpmtest::saveBitmap(outerBitmap.get(), path, nestingPrepare, nestingSaveRow,
                                   nestingRelease) == FLT_OK &&
               xpmtest::readFile(path) == xpmtest::readFile(outerSaved);
    };
    const struct {
        const char* label;
        std::function<bool()> run;  // true when the outer call got exactly its result alone
        size_t innerCalls;
    } outers[] = {
        {"load's row callback, palette",
         [&] { return xpmtest::loadFile(outerPalette, nestingLoadRow) == outerPaletteAlone; }, 4},
        {"load's row callback, many colors",
         [&] { return xpmtest::loadFile(outerMany, nestingLoadRow) == outerManyAlone; }, 4},
        {"save's preparation", [&] { return nestedSave(&Nesting::inPrepare); }, 1},
        {"save's row callback", [&] { return nestedSave(&Nesting::inRow); }, 3},
        {"save's release", [&] { return nestedSave(&Nesting::inRelease); }, 1},
    };
    for (const auto& outer : outers) {
        for (const auto& inner : inners) {
            SCOPED_TRACE(std::string(inner.label) + " inside the " + outer.label);
            nesting = Nesting{};
            nesting.inner = inner.call;
            EXPECT_TRUE(outer.run());
            EXPECT_EQ(nesting.results, std::vector<StatusCode>(outer.innerCalls, FLT_OK));
            expectKernelClean();
            EXPECT_EQ(heap.liveBlocks(), 0);
            EXPECT_TRUE(xpm::spareIndexIsFree());
        }
    }
    nesting = Nesting{};
}

// ---- Loads interleaved on coroutine stacks ---------------------------------------------------

#ifndef _WIN32

// The load on the side stack gives its stack back to the thread at every row; the load on the
// thread's own stack resumes it at every row of its own.
StatusCode suspendingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                             int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    const StatusCode status =
        krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
    xpmtest::suspendSideStack();
    return status;
}
int resumes = 0;
StatusCode resumingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                           int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    if (xpmtest::resumeSideStack()) ++resumes;
    return krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
}

// Two loads, one on a coroutine's stack and one on the thread's, advance row by row in turn: each
// decodes exactly what it decodes alone. The coroutine's stack is mapped memory, or an array in
// this test's own frame, inside the thread's stack, as coroutines that copy their stacks have it.
TEST_F(CallStateTest, TwoLoadsInterleavedOnCoroutineStacksEachDecodeTheirOwnPicture) {
    constexpr std::size_t frameStackBytes = 512 * 1024;
    alignas(64) unsigned char frameStack[frameStackBytes];
    const std::string palette = dir.write("palette.xpm", xpmtest::picture(40, 5, 6, 0));
    const std::string many = dir.write("many.xpm", xpmtest::picture(300, 4, 6, 100));
    const std::string otherMany = dir.write("other.xpm", xpmtest::picture(290, 6, 6, 2000));
    const struct {
        const char* label;
        const std::string& onCoroutine;
        const std::string& onThread;
        bool stackInFrame;
    } cases[] = {
        {"many colors on a mapped stack, palette on the thread's", many, palette, false},
        {"palette on a stack in this frame, many colors on the thread's", palette, many, true},
        {"many colors on a stack in this frame, many colors on the thread's", many, otherMany,
         true},
        {"palette on a mapped stack, palette on the thread's", palette, palette, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // valgrind takes a move of the stack pointer by less than its largest frame (2 MiB) for
        // frames pushed or popped, never for a switch of stacks, and then loses track of which
        // bytes of the thread's stack are live; the other runs of the suite cover these cases.
        if (c.stackInFrame && underValgrind()) continue;
        const xpmtest::Decoded coroutineAlone = xpmtest::loadFile(c.onCoroutine);
        const xpmtest::Decoded threadAlone = xpmtest::loadFile(c.onThread);
        ASSERT_EQ(coroutineAlone.status, FLT_OK);
        ASSERT_EQ(threadAlone.status, FLT_OK);

        xpmtest::Decoded onCoroutine;
        bool finished = false;
        auto coroutine = [&] {
            onCoroutine = xpmtest::loadFile(c.onCoroutine, suspendingLoadRow);
            finished = true;
        };
        resumes = 0;
        const bool suspended =
            c.stackInFrame ? xpmtest::startOnSideStack(coroutine, frameStack, frameStackBytes)
                           : xpmtest::startOnSideStack(coroutine);
        ASSERT_TRUE(suspended) << "the coroutine's load did not wait in its first row";
        EXPECT_EQ(xpmtest::loadFile(c.onThread, resumingLoadRow), threadAlone);
        // The coroutine's load waited after each of its six rows; the last resume finished it.
        EXPECT_EQ(resumes, 5) << "the two loads did not take turns at every row";
        EXPECT_TRUE(finished);
        while (!finished && xpmtest::resumeSideStack()) {
        }
        EXPECT_EQ(onCoroutine, coroutineAlone);
        expectKernelClean();
        // Each load released its blocks while the other's, taken after them, were still live, as
        // interleaved calls do; the order that the heap watch checks holds for nested ones only.
        heap.reset();
    }
}

#endif

// ---- Calls left by the host -------------------------------------------------------------------

// Row callbacks that leave the call to the host without returning: a load's at its second row, a
// save's once the first row is fetched.
StatusCode leavingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                          int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    if (rowIndex == 1) xpmtest::leaveToHost();
    return krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
}
StatusCode leavingSaveRow(HostBitmap* bitmap, uint32_t rowSource, uint8_t* rowBuffer, int32_t row,
                          int32_t rowCount, uint32_t callbackState, uint32_t arg1, uint32_t arg2,
                          uint32_t rowExtra) {
    krnSaveRowCallback(bitmap, rowSource, rowBuffer, row, rowCount, callbackState, arg1, arg2,
                       rowExtra);
    xpmtest::leaveToHost();
}

// Runs `call` `depth` frames of 256 bytes deeper than the caller.
[[gnu::noinline]] void deeper(int depth, const std::function<void()>& call) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == 0) {
        call();
    } else {
        deeper(depth - 1, call);
    }
    frame[1] = frame[0];  // the frame stays until the call is back: no tail call
}

// The bytes of every block that the process holds on its heap, as valgrind's leak check counts
// them when it runs the test; 0 otherwise, where the C library's own count moves with its caches.
uint64_t heapBytesInUse() {
#ifdef XPMTEST_HAVE_VALGRIND_H
    if (underValgrind()) {
        unsigned long leaked = 0;
        unsigned long dubious = 0;
        unsigned long reachable = 0;
        unsigned long suppressed = 0;
        VALGRIND_DO_QUICK_LEAK_CHECK;
        VALGRIND_COUNT_LEAKS(leaked, dubious, reachable, suppressed);
        return uint64_t{leaked} + dubious + reachable + suppressed;
    }
#endif
    return 0;
}

class LeftCallTest : public xpmtest::KernelTest {
protected:
    void TearDown() override {
        // The first left palette load holds the module's spare index for good, and the left calls
        // their heap blocks; no call runs now, so the index can be given back and the blocks
        // forgotten for the tests behind this one.
        xpm::reclaimSpareIndex();
        heap.abandonLiveBlocks();
        KernelTest::TearDown();
    }

    // What a host does after it has left a call: it closes the file and frees the kernel blocks
    // that the call held, which only it can reclaim.
    static void reclaimKernelResources() {
        for (const int32_t handle : krnTestOpenHandles()) krnClose(handle);
        for (void* block : krnTestLiveBlocks()) krnFree(block);
    }

    xpmtest::ModuleHeapWatch heap;
};

// Fifty loads and saves in a row left by longjmp from their row callbacks (palette and
// many-color loads, palette and byte-form saves, so that each holds module heap blocks when it
// is left), on the test's thread or on a thread that has ended since. Then every entry point
// works exactly, from the thread's own frame, from a frame far deeper than the left calls stood,
// and from a thread started after them; and no later call leaves anything behind, on the module's
// heap, the kernel's or the process's.
TEST_F(LeftCallTest, AfterFiftyLeftCallsEveryCallWorksFromAnyThreadAndDepth) {
    const std::string palette = dir.write("palette.xpm", xpmtest::picture(40, 5, 3, 0));
    const std::string many = dir.write("many.xpm", xpmtest::picture(300, 4, 3, 100));
    KernelBitmapPtr paletteBitmap = xpmtest::paletteBitmap(5, 3, 100, 3);
    KernelBitmapPtr deepBitmap(krnCreateBitmap(3, 2, 24));
    const xpmtest::Decoded paletteAlone = xpmtest::loadFile(palette);
    const xpmtest::Decoded manyAlone = xpmtest::loadFile(many);
    const std::string paletteSaved = dir.file("palette-alone.xpm");
    ASSERT_EQ(xpmtest::saveBitmap(paletteBitmap.get(), paletteSaved), FLT_OK);
    ASSERT_EQ(paletteAlone.status, FLT_OK);
    ASSERT_EQ(manyAlone.status, FLT_OK);

    // The requests of the calls to leave, made beforehand: the frames that a longjmp leaves hold
    // nothing of the test's own that would need its destructor.
    const std::string leftPath = dir.file("left.xpm");
    KernelBitmapPtr leftPaletteBitmap(krnCreateBitmap(5, 0, 8));
    KernelBitmapPtr leftManyBitmap(krnCreateBitmap(4, 0, 24));
    LoadRequest paletteLoad = krnMakeLoadRequest(palette.c_str(), leftPaletteBitmap.get());
    LoadRequest manyLoad = krnMakeLoadRequest(many.c_str(), leftManyBitmap.get());
    SaveRequest paletteSave = krnMakeSaveRequest(leftPath.c_str(), paletteBitmap.get());
    SaveRequest byteFormSave = krnMakeSaveRequest(leftPath.c_str(), deepBitmap.get());
    paletteLoad.rowCallback = manyLoad.rowCallback = leavingLoadRow;
    paletteSave.rowCallback = byteFormSave.rowCallback = leavingSaveRow;
    const auto leaveFifty = [&] {
        for (int i = 0; i < 50; ++i) {
            auto leftCall = [&] {
                switch (i % 4) {
                    case 0: fltLoad(&paletteLoad); break;
                    case 1: fltLoad(&manyLoad); break;
                    case 2: fltSave(&paletteSave); break;
                    default: fltSave(&byteFormSave); break;
                }
            };
            EXPECT_TRUE(xpmtest::callLeavable(leftCall)) << "call " << i << " was not left";
            reclaimKernelResources();
        }
    };

    // Every entry point once; a description of what went wrong, empty when all was exact.
    int saves = 0;
    const auto everyCall = [&] {
        std::string wrong;
        ImageInfo info{};
        if (xpmtest::probeFile(many, info) != FLT_OK || info.width != 4 || info.bitsPerPixel != 24)
            wrong += " fltInfo";
        if (!(xpmtest::loadFile(palette) == paletteAlone)) wrong += " palette load";
        if (!(xpmtest::loadFile(many) == manyAlone)) wrong += " many-color load";
        const std::string path = dir.file("later" + std::to_string(saves++ % 2) + ".xpm");
        if (xpmtest::saveBitmap(paletteBitmap.get(), path) != FLT_OK ||
            xpmtest::readFile(path) != xpmtest::readFile(paletteSaved))
            wrong += " save";
        return wrong;
    };

    const struct {
        const char* label;
        bool leaveOnEndedThread;
        std::function<void(const std::function<void()>&)> from;
    } cases[] = {
        {"left here, later calls from another thread", false, xpmtest::runOnNewThread},
        {"left here, later calls 200 frames deeper", false,
         [](const std::function<void()>& call) { deeper(200, call); }},
        {"left here, later calls from here", false,
         [](const std::function<void()>& call) { call(); }},
        {"left on a thread that has ended, later calls from a thread started after it", true,
         xpmtest::runOnNewThread},
        {"left on a thread that has ended, later calls from here, deeper", true,
         [](const std::function<void()>& call) { deeper(50, call); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.leaveOnEndedThread) {
            xpmtest::runOnNewThread(leaveFifty);
        } else {
            leaveFifty();
        }
        expectKernelClean();

        std::string first;
        c.from([&] { first = everyCall(); });
        EXPECT_EQ(first, "");
        // The kernel's call records are emptied before each count: they grow with every call.
        krnTestReset();
        const int moduleBlocks = heap.liveBlocks();
        const uint64_t heapBytes = heapBytesInUse();
        std::string wrong;
        for (int round = 0; round < 4; ++round) c.from([&] { wrong += everyCall(); });
        krnTestReset();
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(heap.liveBlocks(), moduleBlocks) << "later calls left module heap blocks";
        EXPECT_EQ(heapBytesInUse(), heapBytes) << "later calls left bytes on the heap";
        expectKernelClean();
    }
}

}  // namespace
