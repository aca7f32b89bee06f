// 32-bit Windows: a load or a save that its host leaves by an SEH unwind gives back what it held
// on the module's heap, wherever it stood (nested in another call, on a fiber, on a thread that
// ends since); an exception that does not unwind the call disturbs nothing; and loads on fibers,
// interleaved, or left waiting on a fiber that the host deletes, leave every later call working.
#if defined(_WIN32) && defined(__i386__)

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "reader/symbol_table.h"
#include "support/host_unwind.h"
#include "support/module_heap_watch.h"
#include "support/picture_calls.h"
#include "support/test_support.h"
#include "support/threads.h"

namespace {

using xpmtest::Decoded;

// Runs `call` as a host that catches an SEH exception raised inside it: true when it was left.
bool leaves(std::function<void()> call) { return xpmtest::callLeavable(call); }

// What the callbacks below do, set by each test.
struct Plan {
    int leaveAtRow = 1;               // the load row or save row at which to leave
    std::function<void()> insideRow;  // run in a load's row callback before the row is stored
};
Plan plan;

StatusCode leavingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                          int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    if (rowIndex == plan.leaveAtRow) xpmtest::leaveToHost();
    return krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
}
StatusCode leavingSaveRow(HostBitmap* bitmap, uint32_t rowSource, uint8_t* rowBuffer, int32_t row,
                          int32_t rowCount, uint32_t callbackState, uint32_t arg1, uint32_t arg2,
                          uint32_t rowExtra) {
    if (row == plan.leaveAtRow) xpmtest::leaveToHost();
    return krnSaveRowCallback(bitmap, rowSource, rowBuffer, row, rowCount, callbackState, arg1,
                              arg2, rowExtra);
}
// Gives the thread to the other fibers at every row, and leaves at plan.leaveAtRow.
StatusCode yieldingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                           int32_t rowIndex, int32_t rowCount, uint32_t userData);
StatusCode leavingYieldingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                                  int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    if (rowIndex == plan.leaveAtRow) xpmtest::leaveToHost();
    return yieldingLoadRow(context, bitmap, row, flags, rowIndex, rowCount, userData);
}
// Runs plan.insideRow at every row, then stores the row.
StatusCode doingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                        int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    if (plan.insideRow) plan.insideRow();
    return krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
}

class SehUnwindTest : public xpmtest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        plan = Plan{};
        palette = dir.write("palette.xpm", xpmtest::picture(40, 5, 4, 0));
        many = dir.write("many.xpm", xpmtest::picture(300, 4, 4, 100));
        paletteAlone = xpmtest::loadFile(palette);
        manyAlone = xpmtest::loadFile(many);
        ASSERT_EQ(paletteAlone.status, FLT_OK);
        ASSERT_EQ(manyAlone.status, FLT_OK);
    }
    void TearDown() override {
        plan = Plan{};
        EXPECT_EQ(heap.liveBlocks(), 0);
        EXPECT_TRUE(xpm::spareIndexIsFree());
        KernelTest::TearDown();
    }

    // What a host does after it has left a call: it closes the file and frees the kernel blocks
    // that the call took, which only it can reclaim; here every file and block that was not open
    // or live in `before`.
    struct KernelHoldings {
        std::vector<int32_t> handles = krnTestOpenHandles();
        std::vector<void*> blocks = krnTestLiveBlocks();
    };
    static void reclaimKernelResourcesSince(const KernelHoldings& before) {
        const auto held = [](const auto& list, const auto& item) {
            return std::find(list.begin(), list.end(), item) != list.end();
        };
        for (const int32_t handle : krnTestOpenHandles()) {
            if (!held(before.handles, handle)) krnClose(handle);
        }
        for (void* block : krnTestLiveBlocks()) {
            if (!held(before.blocks, block)) krnFree(block);
        }
    }

    // A load of `path` into a new bitmap through `rowCallback`, its status.
    static StatusCode loadThrough(const std::string& path, int32_t width, int32_t depth,
                                  LoadRowCallback rowCallback) {
        KernelBitmapPtr bitmap(krnCreateBitmap(width, 0, depth));
        LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
        request.rowCallback = rowCallback;
        return fltLoad(&request);
    }

    // Both pictures load exactly as they did alone.
    void expectLoadsExact() const {
        EXPECT_EQ(xpmtest::loadFile(palette), paletteAlone);
        EXPECT_EQ(xpmtest::loadFile(many), manyAlone);
    }

    xpmtest::ModuleHeapWatch heap;
    std::string palette;
    std::string many;
    Decoded paletteAlone;
    Decoded manyAlone;
};

// Each kind of call, left by an SEH exception from a row callback that the host catches outside
// it: every block that the call held on the module's heap is released as the unwind passes, the
// spare index included, and the next calls are exact. Each holds blocks when it is left: the
// palette load its symbol table, the many-color load its color table, the save of more than 64
// colors its symbol list. The nested case leaves an inner load and the outer load around it in
// one unwind.
TEST_F(SehUnwindTest, ALeftCallReleasesItsModuleHeapBlocks) {
    KernelBitmapPtr bitmap = xpmtest::paletteBitmap(6, 4, 100, 5);
    const std::string out = dir.file("out.xpm");
    const struct {
        const char* label;
        std::function<void()> call;
    } cases[] = {
        {"palette load", [&] { loadThrough(palette, 5, 8, leavingLoadRow); }},
        {"many-color load", [&] { loadThrough(many, 4, 24, leavingLoadRow); }},
        {"palette save",
         [&] { xpmtest::saveBitmap(bitmap.get(), out, krnSavePrepareCallback, leavingSaveRow); }},
        {"a many-color load nested in a palette load's row callback, both left",
         [&] {
             plan.insideRow = [&] { loadThrough(many, 4, 24, leavingLoadRow); };
             loadThrough(palette, 5, 8, doingLoadRow);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        plan = Plan{};
        heap.reset();
        const KernelHoldings before;
        EXPECT_TRUE(leaves(c.call));
        EXPECT_GT(heap.allocations(), 0) << "the call took no module heap block before it was left";
        EXPECT_EQ(heap.liveBlocks(), 0);
        EXPECT_TRUE(xpm::spareIndexIsFree());
        reclaimKernelResourcesSince(before);
        plan = Plan{};
        expectLoadsExact();
    }
}

// An SEH exception raised and caught inside a row callback unwinds only the callback's own
// frames: the load around it keeps its tables and goes on exactly, and so does a load nested in
// the callback that is left and caught there.
TEST_F(SehUnwindTest, AnExceptionCaughtInsideTheCallbackLeavesTheCallUndisturbed) {
    int caught = 0;
    plan.insideRow = [&] {
        if (leaves([] { xpmtest::leaveToHost(); })) ++caught;
    };
    EXPECT_EQ(xpmtest::loadFile(many, doingLoadRow), manyAlone);
    EXPECT_EQ(caught, 4);

    int inner = 0;
    plan.insideRow = [&] {
        const KernelHoldings before;
        const int blocks = heap.liveBlocks();
        if (leaves([&] { loadThrough(palette, 5, 8, leavingLoadRow); })) ++inner;
        EXPECT_EQ(heap.liveBlocks(), blocks)
            << "the inner load kept blocks, or the outer lost some";
        reclaimKernelResourcesSince(before);
    };
    EXPECT_EQ(xpmtest::loadFile(many, doingLoadRow), manyAlone);
    EXPECT_EQ(inner, 4);
}

// A worker thread leaves a load and a save by SEH and ends. What they held on the module's heap
// is back, and later calls from other threads, and from this one, are exact.
TEST_F(SehUnwindTest, CallsLeftOnAThreadThatHasEndedLeaveEveryLaterCallWorking) {
    KernelBitmapPtr bitmap = xpmtest::paletteBitmap(6, 4, 100, 5);
    const std::string alone = dir.file("alone.xpm");
    ASSERT_EQ(xpmtest::saveBitmap(bitmap.get(), alone), FLT_OK);
    const std::string left = dir.file("left.xpm");
    int leftCalls = 0;
    xpmtest::runOnNewThread([&] {
        leftCalls += leaves([&] { loadThrough(palette, 5, 8, leavingLoadRow); });
        leftCalls += leaves([&] {
            xpmtest::saveBitmap(bitmap.get(), left, krnSavePrepareCallback, leavingSaveRow);
        });
    });
    EXPECT_EQ(leftCalls, 2);
    EXPECT_EQ(heap.liveBlocks(), 0);
    EXPECT_TRUE(xpm::spareIndexIsFree());
    reclaimKernelResourcesSince(KernelHoldings{{}, {}});

    for (int thread = 0; thread < 3; ++thread) {
        SCOPED_TRACE(thread < 2 ? "from a thread started later" : "from the test's thread");
        Decoded loadedPalette;
        Decoded loadedMany;
        StatusCode saved = 0;
        const std::string path = dir.file("later" + std::to_string(thread) + ".xpm");
        const auto calls = [&] {
            loadedPalette = xpmtest::loadFile(palette);
            loadedMany = xpmtest::loadFile(many);
            saved = xpmtest::saveBitmap(bitmap.get(), path);
        };
        if (thread < 2) {
            xpmtest::runOnNewThread(calls);
        } else {
            calls();
        }
        EXPECT_EQ(loadedPalette, paletteAlone);
        EXPECT_EQ(loadedMany, manyAlone);
        EXPECT_EQ(saved, FLT_OK);
        EXPECT_EQ(xpmtest::readFile(path), xpmtest::readFile(alone));
        EXPECT_EQ(heap.liveBlocks(), 0);
    }
}

// ---- Fibers ------------------------------------------------------------------------------------

// A fiber that runs `body` and goes back to the thread's fiber whenever a load on it yields.
struct LoadFiber {
    std::function<void()> body;
    void* fiber = nullptr;
    bool finished = false;
};
void* threadFiber = nullptr;

void CALLBACK fiberEntry(void* self) {
    auto* f = static_cast<LoadFiber*>(self);
    f->body();
    f->finished = true;
    SwitchToFiber(threadFiber);
}

// A load row callback that stores the row and gives the thread to its other fibers.
int yields = 0;
StatusCode yieldingLoadRow(uint32_t context, HostBitmap* bitmap, uint8_t* row, int32_t flags,
                           int32_t rowIndex, int32_t rowCount, uint32_t userData) {
    const StatusCode status =
        krnLoadRowCallback(context, bitmap, row, flags, rowIndex, rowCount, userData);
    ++yields;
    SwitchToFiber(threadFiber);
    return status;
}

// Two loads, each on a fiber of its own, advance row by row in turn: each decodes exactly what it
// decodes alone. Then a load on a fiber that the host leaves by SEH releases its blocks while the
// other fiber's load waits, and that one goes on exactly.
TEST_F(SehUnwindTest, LoadsOnFibersInterleavedOrLeftEachKeepTheirOwnState) {
    const std::string otherMany = dir.write("other.xpm", xpmtest::picture(290, 6, 4, 2000));
    const Decoded otherAlone = xpmtest::loadFile(otherMany);
    ASSERT_EQ(otherAlone.status, FLT_OK);
    threadFiber = ConvertThreadToFiber(nullptr);
    ASSERT_NE(threadFiber, nullptr);
    const struct {
        const char* label;
        const std::string& first;
        int32_t firstWidth;
        const Decoded& firstAlone;
        const std::string& second;
        const Decoded& secondAlone;
        bool leaveFirst;
    } cases[] = {
        {"palette and many colors", palette, 5, paletteAlone, many, manyAlone, false},
        {"many colors and many colors", many, 4, manyAlone, otherMany, otherAlone, false},
        {"palette and palette", palette, 5, paletteAlone, palette, paletteAlone, false},
        {"many colors left by SEH, palette goes on", many, 4, manyAlone, palette, paletteAlone,
         true},
        {"palette left by SEH, many colors goes on", palette, 5, paletteAlone, many, manyAlone,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const KernelHoldings before;
        Decoded first;
        Decoded second;
        bool firstLeft = false;
        LoadFiber a{[&] {
            if (c.leaveFirst) {
                plan.leaveAtRow = 2;
                firstLeft = leaves([&] {
                    loadThrough(c.first, c.firstWidth, c.firstAlone.bitsPerPixel,
                                leavingYieldingLoadRow);
                });
            } else {
                first = xpmtest::loadFile(c.first, yieldingLoadRow);
            }
        }};
        LoadFiber b{[&] { second = xpmtest::loadFile(c.second, yieldingLoadRow); }};
        a.fiber = CreateFiber(0, fiberEntry, &a);
        b.fiber = CreateFiber(0, fiberEntry, &b);
        ASSERT_NE(a.fiber, nullptr);
        ASSERT_NE(b.fiber, nullptr);
        yields = 0;
        while (!a.finished || !b.finished) {
            if (!a.finished) SwitchToFiber(a.fiber);
            if (!b.finished) SwitchToFiber(b.fiber);
        }
        DeleteFiber(a.fiber);
        DeleteFiber(b.fiber);
        EXPECT_EQ(second, c.secondAlone);
        if (c.leaveFirst) {
            EXPECT_TRUE(firstLeft);
            EXPECT_EQ(yields, 2 + 4) << "the loads did not take turns";
        } else {
            EXPECT_EQ(first, c.firstAlone);
            EXPECT_EQ(yields, 4 + 4) << "the loads did not take turns";
        }
        EXPECT_EQ(heap.liveBlocks(), 0);
        EXPECT_TRUE(xpm::spareIndexIsFree());
        reclaimKernelResourcesSince(before);
        heap.reset();
        plan = Plan{};
    }
    ConvertFiberToThread();
    expectLoadsExact();
}

}  // namespace

#endif
