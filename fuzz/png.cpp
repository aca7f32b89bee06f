// Any bytes as a PNG file for the host's reader. It either throws HostError or returns a picture
// whose buffers match its size; a picture it returns is written to a PNG file, which must read
// back equal.
// libFuzzer's memory limit catches a reader that allocates what a header declares instead of
// what the data holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/error.h"
#include "host/png_io.h"

namespace {

// Pictures up to this size are written and read back; larger ones only checked for their size.
constexpr size_t maxRoundTripPixels = size_t{1} << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Picture picture;
    try {
        picture = host::readPngBytes(data, size, "input");
    } catch (const host::HostError&) {
        return 0;
    }
    const size_t pixels = size_t(picture.width) * size_t(picture.height);
    if (picture.width <= 0 || picture.height <= 0 || picture.rgba.size() != pixels * 4 ||
        (picture.indexed() && picture.indices.size() != pixels))
        std::abort();
    if (pixels > maxRoundTripPixels) return 0;

    const std::string copyPath = xpmfuzz::scratchPath("-copy.png");
    std::FILE* out = std::fopen(copyPath.c_str(), "wb");
    if (out == nullptr) return 0;
    try {
        host::writePng(out, picture, host::PngLayout::rgba, copyPath);
    } catch (const host::HostError&) {
        std::fclose(out);
        std::abort();  // every picture that the reader gives is one that the writer takes
    }
    std::fclose(out);
    const host::Picture back = host::readPng(copyPath);
    if (back.rgba.size() != picture.rgba.size() ||
        std::memcmp(back.rgba.data(), picture.rgba.data(), picture.rgba.size()) != 0)
        std::abort();
    return 0;
}
