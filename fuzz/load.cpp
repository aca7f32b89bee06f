// Any bytes as an XPM file: fltInfo, then fltLoad into a kernel bitmap. Nothing may crash, hang
// or leak, and every call must leave no file open and no block live.
#include <cstdint>

#include "filter/xpmfilter.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = xpmfuzz::scratchPath(".xpm");
    if (!xpmfuzz::writeScratch(path, data, size)) return 0;
    krnTestReset();

    ImageInfo info{};
    const StatusCode infoStatus = xpmfuzz::infoOfFile(path, info);

    // The bitmap has the width and depth that fltInfo reported and grows with the rows that
    // arrive, so long rows and many rows are reached; a file that fltInfo rejects is still loaded,
    // into a bitmap of one pixel.
    const bool sized = infoStatus == FLT_OK && info.width > 0;
    KernelBitmapPtr bitmap(
        krnCreateBitmap(sized ? info.width : 1, 0, sized ? info.bitsPerPixel : 8));
    if (!bitmap) return 0;
    LoadRequest load = krnMakeLoadRequest(path.c_str(), bitmap.get());
    fltLoad(&load);
    xpmfuzz::checkKernelClean("fltLoad");
    return 0;
}
