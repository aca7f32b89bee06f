// A load that the host's row callback leaves without returning (longjmp on Linux, an SEH
// exception caught by the host on Windows) must not lock the module: the next fltInfo or fltLoad
// from the host's frame takes over, and releases what the left load held on the module's C heap.
// A call from inside a running load's callback is still refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "support/host_unwind.h"
#include "support/module_heap_watch.h"
#include "support/side_stack.h"
#include "support/test_support.h"

namespace {

// A picture of `colors` color lines of two-character symbols, `width` x 2 pixels, whose rows
// use the first symbols in turn.
std::string picture(int colors, int width) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const auto symbol = [](int k) { return std::string{alphabet[k / 62], alphabet[k % 62]}; };
    std::string text = "/* XPM */\nstatic char *p[] = {\n\"" + std::to_string(width) + " 2 " +
                       std::to_string(colors) + " 2\",\n";
    for (int k = 0; k < colors; ++k) {
        text += "\"" + symbol(k) + " c #" + std::to_string(100000 + k) + "\",\n";
    }
    for (int r = 0; r < 2; ++r) {
        text += "\"";
        for (int p = 0; p < width; ++p) text += symbol((r + p) % colors);
        text += r == 0 ? "\",\n" : "\"\n};\n";
    }
    return text;
}

// What a row callback does, chosen by the test.
struct RowHooks {
    int rows = 0;
    int leaveAtRow = -1;            // leaves the load to the host at this row
    void (*duringRow)() = nullptr;  // runs inside the callback, if set
};
RowHooks hooks;

StatusCode hookedRowCallback(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                             int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    ++hooks.rows;
    if (hooks.duringRow != nullptr) hooks.duringRow();
    if (rowIndex == hooks.leaveAtRow) xpmtest::leaveToHost();
    return krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
}

class AbandonedLoadTest : public xpmtest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        hooks = RowHooks{};
    }
    void TearDown() override {
        EXPECT_EQ(heap.liveBlocks(), 0);
        EXPECT_EQ(heap.releasesOutOfOrder(), 0);
        KernelTest::TearDown();
    }

    static ImageInfo infoOf(const std::string& path) {
        ImageInfo info{};
        EXPECT_EQ(xpmtest::probeFile(path, info), FLT_OK);
        return info;
    }

    // Loads `path` into a fresh bitmap of `bitsPerPixel`, through the hooked callback.
    StatusCode load(const std::string& path, int32_t width, int32_t bitsPerPixel) {
        bitmap.reset(krnCreateBitmap(width, 0, bitsPerPixel));
        LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
        request.rowCallback = hookedRowCallback;
        hooks.rows = 0;
        return fltLoad(&request);
    }

    // What a host does after it has left a load: it closes the file and frees the blocks that
    // the load held from the kernel, which only it can reclaim.
    static void reclaimKernelResources() {
        for (const int32_t handle : krnTestOpenHandles()) krnClose(handle);
        for (void* block : krnTestLiveBlocks()) krnFree(block);
    }

    KernelBitmapPtr bitmap;
    xpmtest::ModuleHeapWatch heap;
};

// Inside a row callback: a nested load and probe must be refused.
std::vector<StatusCode> nestedResults;
std::string nestedPath;
void callNested() {
    KernelBitmapPtr inner(krnCreateBitmap(1, 0, 8));
    LoadRequest load = krnMakeLoadRequest(nestedPath.c_str(), inner.get());
    nestedResults.push_back(fltLoad(&load));
    ImageInfo info{};
    nestedResults.push_back(xpmtest::probeFile(nestedPath, info));
}

TEST_F(AbandonedLoadTest, TheNextCallTakesOverAndReleasesWhatTheLeftLoadHeld) {
    const struct {
        const char* label;
        int colors;  // a palette picture, or one of many colors
        bool probeFirst;
    } cases[] = {
        {"palette picture, then fltInfo", 3, true},
        {"palette picture, then fltLoad", 3, false},
        {"many colors, then fltInfo", 300, true},
        {"many colors, then fltLoad", 300, false},
    };
    nestedPath = dir.write("nested.xpm", picture(1, 1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.write("left.xpm", picture(c.colors, 4));
        const ImageInfo info = infoOf(path);
        const int heapLevel = heap.liveBlocks();

        hooks.leaveAtRow = 1;
        auto leftLoad = [&] { load(path, 4, info.bitsPerPixel); };
        ASSERT_TRUE(xpmtest::callLeavable(leftLoad));
        EXPECT_EQ(hooks.rows, 2);
        EXPECT_GT(heap.liveBlocks(), heapLevel) << "the left load held nothing on the C heap";
        reclaimKernelResources();

        // The next call from here finds the left load gone.
        hooks.leaveAtRow = -1;
        if (c.probeFirst) {
            EXPECT_EQ(infoOf(path).width, 4);
        } else {
            EXPECT_EQ(load(path, 4, info.bitsPerPixel), FLT_OK);
            EXPECT_EQ(hooks.rows, 2);
        }
        EXPECT_EQ(heap.liveBlocks(), heapLevel);
        // The release order that a load keeps cannot hold for a left one: the host has taken
        // its file and blocks back first. It holds again from here on.
        heap.reset();

        // The left load's symbols are gone: the one-color picture's second symbol is undefined.
        std::string stale = picture(1, 2);
        stale.replace(stale.rfind("AA\""), 2, "AB");
        EXPECT_EQ(load(dir.write("stale.xpm", stale), 2, 8), FLT_ERR_DATA);

        // A call from inside the next load's callback is refused as before.
        nestedResults.clear();
        hooks.duringRow = callNested;
        EXPECT_EQ(load(path, 4, info.bitsPerPixel), FLT_OK);
        hooks.duringRow = nullptr;
        EXPECT_EQ(nestedResults, std::vector<StatusCode>(4, FLT_ERR_FAILED));
        expectKernelClean();
        EXPECT_EQ(heap.liveBlocks(), heapLevel);
    }
}

// A load that stands on another stack of the thread, as under a host's fibers or coroutines, is
// not a left one, however the two stacks lie in memory: a call from the thread's own stack while
// the load waits on a side stack, and a call from a side stack that the load's callback runs,
// are both refused, and the load goes on undisturbed.
TEST_F(AbandonedLoadTest, ACallFromAnotherStackOfTheThreadIsRefused) {
    nestedPath = dir.write("nested.xpm", picture(1, 1));
    for (const int colors : {3, 300}) {
        SCOPED_TRACE(colors);
        const std::string path = dir.write("picture.xpm", picture(colors, 4));
        const ImageInfo info = infoOf(path);

        // The load on the side stack waits there in its first row's callback.
        StatusCode result = FLT_ERR_REQUEST;
        hooks.duringRow = [] {
            if (hooks.rows == 1) xpmtest::suspendSideStack();
        };
        auto sideLoad = [&] { result = load(path, 4, info.bitsPerPixel); };
        ASSERT_TRUE(xpmtest::startOnSideStack(sideLoad));
        nestedResults.clear();
        callNested();
        EXPECT_EQ(nestedResults, std::vector<StatusCode>(2, FLT_ERR_FAILED));
        EXPECT_FALSE(xpmtest::resumeSideStack());
        EXPECT_EQ(result, FLT_OK);
        EXPECT_EQ(hooks.rows, 2);

        // The load here, its callback's calls on a side stack.
        nestedResults.clear();
        hooks.duringRow = [] {
            auto call = callNested;
            EXPECT_FALSE(xpmtest::startOnSideStack(call));
        };
        EXPECT_EQ(load(path, 4, info.bitsPerPixel), FLT_OK);
        EXPECT_EQ(nestedResults, std::vector<StatusCode>(4, FLT_ERR_FAILED));
        hooks.duringRow = nullptr;
        expectKernelClean();
    }
}

// The load that took over is left as well, and so on: each time the next call from the host's
// frame takes over, whichever row the load was left at.
TEST_F(AbandonedLoadTest, EveryLoadThatTakesOverCanBeLeftInTurn) {
    const std::string path = dir.write("picture.xpm", picture(3, 2));
    for (const int row : {0, 1, 0}) {
        SCOPED_TRACE(row);
        hooks.leaveAtRow = row;
        auto leftLoad = [&] { load(path, 2, 8); };
        ASSERT_TRUE(xpmtest::callLeavable(leftLoad));
        EXPECT_EQ(hooks.rows, row + 1);
        reclaimKernelResources();
    }
    hooks.leaveAtRow = -1;
    EXPECT_EQ(load(path, 2, 8), FLT_OK);
    EXPECT_EQ(hooks.rows, 2);
    EXPECT_EQ(heap.liveBlocks(), 0);
    heap.reset();  // the left loads' releases came after the host's (see above)
}

}  // namespace
