// Any bytes as a PNG file for the host's reader. It either throws HostError or returns a picture
// whose buffers match its size (an indexed one, palette or gray, held as its indices alone); a
// picture it returns is written to a PNG file in every layout that it fits, which must read back
// with the same colors (and alpha, where the layout has it). libFuzzer's memory limit catches a
// reader that allocates what a header declares instead of what the data holds.
//
// Before the reader sees the bytes, every complete chunk gets the CRC of its type and data, as a
// writer would compute it: otherwise nearly every mutation of a chunk ends at libpng's CRC check
// and never reaches what the chunk says.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/error.h"
#include "host/png_io.h"

namespace {

// Pictures up to this size are written and read back; larger ones only checked for their size.
constexpr size_t maxRoundTripPixels = size_t{1} << 18;
constexpr size_t signatureSize = 8;

uint32_t bigEndian(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Rewrites the CRC of every chunk that is complete in `bytes`.
void fixChunkCrcs(std::vector<uint8_t>& bytes) {
    size_t at = signatureSize;
    while (bytes.size() - at >= 12 && bigEndian(&bytes[at]) <= bytes.size() - at - 12) {
        const uint32_t length = bigEndian(&bytes[at]);
        const uint8_t* typeAndData = &bytes[at + 4];
        const auto crc = static_cast<uint32_t>(crc32(0, typeAndData, 4 + length));
        uint8_t* out = &bytes[at + 8 + length];
        out[0] = uint8_t(crc >> 24), out[1] = uint8_t(crc >> 16), out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        at += 12 + size_t{length};
    }
}

// Writes the picture in `layout` and reads it back; the colors must be equal, and alpha too
// unless the layout drops it.
void roundTrip(const host::Picture& picture, host::PngLayout layout) {
    std::FILE* out = std::tmpfile();  // gone when closed
    if (out == nullptr) return;
    try {
        host::writePng(out, picture, layout, "copy");
    } catch (const host::HostError&) {
        std::fclose(out);
        std::abort();  // every picture that the reader gives is one that the writer takes
    }
    std::fflush(out);
    const host::Picture back = host::readPngFile(fileno(out), "copy");
    std::fclose(out);
    host::PixelBytes scratch, backScratch;
    const host::PixelBytes& pixels = host::rgbaOf(picture, scratch);
    const host::PixelBytes& backPixels = host::rgbaOf(back, backScratch);
    if (backPixels.size() != pixels.size()) std::abort();
    const bool keepsAlpha = layout != host::PngLayout::rgb;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (backPixels[i] != (i % 4 == 3 && !keepsAlpha ? 255 : pixels[i])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() > signatureSize) fixChunkCrcs(bytes);
    host::Picture picture;
    try {
        picture = host::readPngBytes(bytes.data(), bytes.size(), "input");
    } catch (const host::HostError&) {
        return 0;
    }
    const size_t pixels = size_t(picture.width) * size_t(picture.height);
    // An indexed picture is held as its indices alone, any other as RGBA.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != (picture.indexed() ? 0 : pixels * 4) ||
        (picture.indexed() && picture.indices.size() != pixels))
        std::abort();
    if (pixels > maxRoundTripPixels) return 0;

    roundTrip(picture, host::PngLayout::rgba);
    roundTrip(picture, host::PngLayout::rgb);
    if (picture.indexed()) roundTrip(picture, host::PngLayout::indexed);
    return 0;
}
