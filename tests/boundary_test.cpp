// The exported entry points as the kernel sees them: null requests and null fields, odd
// preparations, the load notification.
#include <gtest/gtest.h>

#include <functional>
#include <string>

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

// A preparation that says yes but hands out no row buffer, and one that turns the bitmap into one
// of a depth that has no written form; neither takes anything that a release would give back.
uint8_t rowBytes[8];
StatusCode prepareWithoutRowBuffer(HostBitmap*, uint32_t*, int32_t, uint32_t*, uint8_t** rowBuffer,
                                   int32_t, uint32_t, uint32_t, uint32_t*) {
    *rowBuffer = nullptr;
    return FLT_OK;
}
StatusCode prepareToTwelveBits(HostBitmap* bitmap, uint32_t*, int32_t, uint32_t*,
                               uint8_t** rowBuffer, int32_t, uint32_t, uint32_t, uint32_t*) {
    bitmap->bitsPerPixel = 12;
    *rowBuffer = rowBytes;
    return FLT_OK;
}
StatusCode releaseNothing(HostBitmap*, uint32_t*, uint32_t*, uint8_t**, uint32_t*) {
    return FLT_OK;
}

// Every null field of a request and every odd preparation gets its own status, crashes nothing
// and leaves the kernel clean. A probe without its info record and a load without its row
// callback are refused before anything is read or opened, as a null request is.
TEST_F(BoundaryTest, NullFieldsAndOddPreparationsGetTheirStatus) {
    const std::string picture =
        dir.write("p.xpm", "/* XPM */\n\"2 1 2 1\",\n\"a c #FF0000\",\n\"b c None\",\n\"ab\"\n");
    const std::string output = dir.file("out.xpm");
    KernelBitmapPtr loadBitmap(krnCreateBitmap(2, 0, 8));
    KernelBitmapPtr saveBitmap(krnCreateBitmap(2, 1, 24));
    const struct {
        const char* label;
        std::function<StatusCode()> call;
        StatusCode expected;
        bool touchesNothing;  // no kernel service is called at all
    } cases[] = {
        {"info without info record",
         [&] {
             InfoRequest request{};
             request.fileHandle = krnOpen(picture.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
             krnTestReset();
             const StatusCode status = fltInfo(&request);
             const bool quiet = krnTestStats().call(KrnService::krnRead) == 0 &&
                                krnTestStats().call(KrnService::krnSeek) == 0;
             krnClose(request.fileHandle);
             return quiet ? status : -1000;
         },
         FLT_ERR_REQUEST, false},
        {"load without row callback",
         [&] {
             LoadRequest request = krnMakeLoadRequest(picture.c_str(), loadBitmap.get());
             request.rowCallback = nullptr;
             return fltLoad(&request);
         },
         FLT_ERR_REQUEST, true},
        {"load without bitmap",
         [&] {
             LoadRequest request = krnMakeLoadRequest(picture.c_str(), nullptr);
             return fltLoad(&request);
         },
         FLT_ERR_UNSUPPORTED, false},
        {"load without file name",
         [&] {
             LoadRequest request = krnMakeLoadRequest(nullptr, loadBitmap.get());
             return fltLoad(&request);
         },
         FLT_ERR_OPEN, true},
        {"save without bitmap",
         [&] {
             SaveRequest request = krnMakeSaveRequest(output.c_str(), nullptr);
             return fltSave(&request);
         },
         FLT_ERR_UNSUPPORTED, true},
        {"save without preparation callback",
         [&] {
             SaveRequest request = krnMakeSaveRequest(output.c_str(), saveBitmap.get());
             request.prepareCallback = nullptr;
             return fltSave(&request);
         },
         FLT_ERR_FAILED, true},
        {"save without file name",
         [&] {
             SaveRequest request = krnMakeSaveRequest(nullptr, saveBitmap.get());
             return fltSave(&request);
         },
         FLT_ERR_OPEN, true},
        {"preparation without row buffer",
         [&] {
             SaveRequest request = krnMakeSaveRequest(output.c_str(), saveBitmap.get());
             request.prepareCallback = prepareWithoutRowBuffer;
             request.releaseCallback = releaseNothing;
             return fltSave(&request);
         },
         FLT_ERR_FAILED, false},
        {"preparation to a depth without a form",
         [&] {
             KernelBitmapPtr bitmap(krnCreateBitmap(2, 1, 24));
             SaveRequest request = krnMakeSaveRequest(output.c_str(), bitmap.get());
             request.prepareCallback = prepareToTwelveBits;
             request.releaseCallback = releaseNothing;
             const StatusCode status = fltSave(&request);
             bitmap->desc.bitsPerPixel = 24;  // as the kernel made it, so that it frees it whole
             return status;
         },
         FLT_ERR_UNSUPPORTED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        krnTestReset();
        EXPECT_EQ(c.call(), c.expected);
        if (c.touchesNothing) {
            for (uint64_t calls : krnTestStats().calls) EXPECT_EQ(calls, 0u);
        }
        expectKernelClean();
    }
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
