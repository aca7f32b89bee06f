// A file that changes between fltInfo and fltLoad. The input is split at the first "\n--load--\n":
// the bytes before it are the file that fltInfo probes, the bytes after it the file that fltLoad
// then opens by the same name (without the marker both calls see the whole input). The bitmap is
// created from what fltInfo reported, as a host does, and the kernel's row callback copies rows
// of the bitmap's width out of the module's buffer: any row that the module delivers must be at
// least that long, and nothing may crash or leak.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "filter/xpmfilter.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr std::string_view marker = "\n--load--\n";

// Pictures up to this many bytes of pixels get a bitmap of their own size; larger ones a bitmap
// of one pixel, so that a lying values line cannot exhaust the fuzzer's memory.
constexpr int64_t maxBitmapBytes = int64_t{64} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(marker);
    const std::string_view probed = input.substr(0, split);
    const std::string_view loaded =
        split == std::string_view::npos ? input : input.substr(split + marker.size());

    const std::string path = xpmfuzz::scratchPath("-change.xpm");
    auto bytes = [](std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    if (!xpmfuzz::writeScratch(path, bytes(probed), probed.size())) return 0;
    krnTestReset();

    ImageInfo info{};
    const StatusCode infoStatus = xpmfuzz::infoOfFile(path, info);

    const int64_t pixelBytes =
        int64_t{info.width} * std::max(info.height, 1) * std::max(info.bitsPerPixel, 0) / 8;
    const bool sized =
        infoStatus == FLT_OK && info.width > 0 && info.height >= 0 && pixelBytes <= maxBitmapBytes;
    KernelBitmapPtr bitmap(sized ? krnCreateBitmap(info.width, info.height, info.bitsPerPixel)
                                 : krnCreateBitmap(1, 1, 8));
    if (!bitmap) return 0;

    if (!xpmfuzz::writeScratch(path, bytes(loaded), loaded.size())) return 0;
    LoadRequest load = krnMakeLoadRequest(path.c_str(), bitmap.get());
    fltLoad(&load);
    xpmfuzz::checkKernelClean("fltLoad");
    return 0;
}
