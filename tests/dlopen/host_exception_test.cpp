// Exceptions at the boundary of the loaded module. The module lets no exception leave an entry
// point: an exception that reaches the load's guard becomes -9. Whether a host's exception can
// reach that guard depends on the runtimes: on Linux the module and the host share the C++
// runtime, so an exception thrown by a host callback unwinds into the module and is caught
// there. On Windows each DLL carries its own statically linked runtime, and an exception thrown
// in the host cannot unwind through the module's frames: the process ends. That is why hosts
// must not throw exceptions through callbacks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "filter/xpmfilter.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;

StatusCode throwingRowCallback(uint32_t, HostBitmap*, uint8_t*, int32_t, int32_t, int32_t,
                               uint32_t) {
    throw std::runtime_error("the host's row callback fails");
}

class HostExceptionTest : public KernelTest {
protected:
    LoadRequest throwingLoad() {
        path = dir.write("two.xpm", "/* XPM */\n\"2 2 1 1\",\n\"a c #FF0000\",\n\"aa\",\n\"aa\"\n");
        bitmap.reset(krnCreateBitmap(2, 2, 8));
        LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
        request.rowCallback = throwingRowCallback;
        return request;
    }

    std::string path;
    KernelBitmapPtr bitmap;
};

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
