// Exceptions at the boundary of the loaded module. The module lets no exception leave an entry
// point: an exception that reaches the load's guard becomes -9. Whether a host's exception can
// reach that guard depends on the runtimes: on Linux the module and the host share the C++
// runtime, so an exception thrown by a host callback unwinds into the module and is caught
// there. On Windows each DLL carries its own statically linked runtime, and an exception thrown
// in the host cannot unwind through the module's frames: the process ends. That is why hosts
// must not throw exceptions through callbacks.
//
// A host can still leave a load from a callback without returning: by longjmp, or on Windows by
// an SEH exception that it catches itself. The module's frames are then left as they stand; every
// later call works, since each call keeps its state to itself.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "filter/xpmfilter.h"
#include "support/host_unwind.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;

StatusCode throwingRowCallback(uint32_t, HostBitmap*, uint8_t*, int32_t, int32_t, int32_t,
                               uint32_t) {
    throw std::runtime_error("the host's row callback fails");
}

// Leaves the save to the host at its first row, after a nested load that runs as any other call:
// it has no bitmap, so it gets -27.
std::string leftPath;
StatusCode nestedResult = 0;
StatusCode leavingRowCallback(HostBitmap*, uint32_t, uint8_t*, int32_t, int32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t) {
    LoadRequest nested = krnMakeLoadRequest(leftPath.c_str(), nullptr);
    nestedResult = fltLoad(&nested);
    xpmtest::leaveToHost();
}

class HostExceptionTest : public KernelTest {
protected:
    LoadRequest loadWith(LoadRowCallback callback) {
        path = dir.write("two.xpm",
                         "/* XPM */\n\"2 2 2 1\",\n\"a c #FF0000\",\n\"b c #0000FF\",\n"
                         "\"ab\",\n\"ba\"\n");
        bitmap.reset(krnCreateBitmap(2, 2, 8));
        LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
        request.rowCallback = callback;
        return request;
    }
    LoadRequest throwingLoad() { return loadWith(throwingRowCallback); }

    std::string path;
    KernelBitmapPtr bitmap;
};

// A save of a few palette colors holds nothing on the module's own heap, so this one leaves nothing
// behind that a leak checker would see; what a left load keeps there is counted by the module's
// own tests (tests/call_state_test.cpp).
TEST_F(HostExceptionTest, ACallLeftByTheHostsUnwindDoesNotLockTheModule) {
    LoadRequest again = loadWith(krnLoadRowCallback);
    leftPath = path;
    KernelBitmapPtr saved(krnCreateBitmap(2, 2, 8));
    const PaletteEntry colors[2] = {{0, 0, 255, 0}, {255, 0, 0, 0}};
    krnSetBitmapPalette(&saved->desc, colors, 2);
    const std::string savedPath = dir.file("left.xpm");
    SaveRequest left = krnMakeSaveRequest(savedPath.c_str(), saved.get());
    left.rowCallback = leavingRowCallback;
    auto leftSave = [&] { fltSave(&left); };
    ASSERT_TRUE(xpmtest::callLeavable(leftSave));
    EXPECT_EQ(nestedResult, FLT_ERR_UNSUPPORTED);
    // The left save's file and blocks are the host's to reclaim.
    for (const int32_t handle : krnTestOpenHandles()) krnClose(handle);
    for (void* block : krnTestLiveBlocks()) krnFree(block);

    ImageInfo info{};
    EXPECT_EQ(xpmtest::probeFile(path, info), FLT_OK);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(fltLoad(&again), FLT_OK);
    EXPECT_EQ(krnBitmapRow(bitmap.get(), 1)[0], 1);
}

#ifdef _WIN32

TEST_F(HostExceptionTest, AHostExceptionThroughACallbackEndsTheProcessOnWindows) {
    LoadRequest request = throwingLoad();
    EXPECT_DEATH(fltLoad(&request), "");
}

#else

TEST_F(HostExceptionTest, AHostExceptionThroughACallbackEndsTheLoadWithMinusNine) {
    LoadRequest request = throwingLoad();
    StatusCode status = 0;
    EXPECT_NO_THROW(status = fltLoad(&request));
    EXPECT_EQ(status, FLT_ERR_FAILED);
    // The load's guards released the blocks and closed the file while the exception unwound;
    // the fixture checks that the kernel is clean.
}

#endif

}  // namespace
