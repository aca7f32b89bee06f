// Any bytes as a bitmap: the first bytes choose depth, size, row order and color count, the rest
// are pixels. fltSave writes it, fltLoad reads it back, and every pixel must come back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/xpmfilter.h"
#include "fuzz/fuzz_support.h"

namespace {

// Indexed by the first input byte modulo 4, while bit 2 of that same byte picks the row order: a
// first byte of 6 gives 24 bits per pixel with row 0 first.
constexpr int32_t depths[] = {8, 16, 24, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The four header bytes must exist before they are read; an input of exactly four bytes still
    // runs, with every pixel byte 0.
    if (size < 4) return 0;
    const int32_t depth = depths[data[0] % 4];
    const int32_t width = 1 + data[1] % 40;
    const int32_t height = 1 + data[2] % 20;
    // Ranges from 1 to 256, so the modulo below never divides by zero and every index fits a byte.
    const int32_t colors = 1 + data[3];
    const bool topDown = (data[0] & 4) != 0;
    data += 4;
    size -= 4;

    KernelBitmapPtr source(krnCreateBitmap(width, height, depth));
    if (!source) return 0;
    source->desc.rowOrder = topDown ? 1 : 0;
    const uint32_t rowBytes = krnBitmapRowBytes(&source->desc);
    size_t at = 0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = krnBitmapRow(source.get(), y);
        for (uint32_t x = 0; x < rowBytes; ++x, ++at) {
            // Input shorter than the picture repeats, and the position runs on across rows instead
            // of restarting at each one.
            uint8_t v = size != 0 ? data[at % size] : 0;
            // Keeps each index inside the palette: with 3 colors, byte 200 becomes index 2.
            row[x] = depth == 8 ? static_cast<uint8_t>(v % colors) : v;
        }
    }
    if (depth == 8) {
        std::vector<PaletteEntry> palette(colors);
        // The products wrap at 256, so entry 40 is blue 24, green 8, red 136. Since 7 is odd, no
        // two entries share a blue value, so all colors are distinct.
        for (int32_t i = 0; i < colors; ++i)
            palette[i] = PaletteEntry{uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29), 0};
        krnSetBitmapPalette(&source->desc, palette.data(), colors);
    }

    const std::string path = xpmfuzz::scratchPath("-rt.xpm");
    krnTestReset();
    SaveRequest save = krnMakeSaveRequest(path.c_str(), source.get());
    if (fltSave(&save) != FLT_OK) std::abort();
    xpmfuzz::checkKernelClean("fltSave");

    KernelBitmapPtr back(krnCreateBitmap(width, height, depth));
    // Set before the load, because the rows of both bitmaps are compared under the same index.
    back->desc.rowOrder = source->desc.rowOrder;
    LoadRequest load = krnMakeLoadRequest(path.c_str(), back.get());
    if (fltLoad(&load) != FLT_OK) std::abort();
    xpmfuzz::checkKernelClean("fltLoad");
    for (int32_t y = 0; y < height; ++y) {
        if (std::memcmp(krnBitmapRow(source.get(), y), krnBitmapRow(back.get(), y), rowBytes) != 0)
            std::abort();
    }
    // The whole palette must return, including entries that no pixel uses.
    if (depth == 8 && (back->desc.colorCount != colors ||
                       std::memcmp(back->paletteEntries, source->paletteEntries,
                                   sizeof(PaletteEntry) * colors) != 0))
        std::abort();
    return 0;
}
