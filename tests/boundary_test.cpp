// The exported entry points as the kernel sees them: null requests, the load notification.
#include <gtest/gtest.h>

#include "filter/xpmfilter.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;

class BoundaryTest : public KernelTest {};

TEST_F(BoundaryTest, NullRequestsAreRejectedWithoutTouchingTheKernel) {
    EXPECT_EQ(fltInfo(nullptr), FLT_ERR_REQUEST);
    EXPECT_EQ(fltLoad(nullptr), FLT_ERR_REQUEST);
    EXPECT_EQ(fltSave(nullptr), FLT_ERR_REQUEST);
    const KrnStats& stats = krnTestStats();
    for (uint64_t calls : stats.calls) EXPECT_EQ(calls, 0u);
}

TEST_F(BoundaryTest, LoadNotificationDoesNothingAndSucceeds) {
    for (uint32_t reason : {0u, 1u, 2u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
    for (uint64_t calls : krnTestStats().calls) EXPECT_EQ(calls, 0u);
}

TEST(BoundaryLayout, RecordsHaveTheirFixedSizes) {
    // The offsets are checked at compile time in the header; the sizes of the records the kernel
    // allocates follow from them.
    EXPECT_EQ(sizeof(PaletteEntry), 4u);
    EXPECT_EQ(sizeof(HostBitmap), 0x34u);
    EXPECT_EQ(sizeof(ImageInfo), 0x48u);
    if (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(LoadRequest), 0x5Cu);
        EXPECT_EQ(sizeof(SaveRequest), 0x6AAu);
    } else {
        EXPECT_EQ(sizeof(SaveRequest), 0x6BEu);
    }
}

}  // namespace
