// Whole calls of the module on small pictures, for tests that run many of them (nested, on other
// stacks and threads, after calls left by the host): picture texts, a load into a fresh bitmap
// with what it delivered, a save of a bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.h"

namespace xpmtest {

// An XPM text of `colors` color lines of two-character symbols, `width` x `height` pixels. The
// symbols are those of positions offset, offset + 1 ... in one fixed list of 3844, so that
// pictures of different offsets share none; the pixel (x, y) takes the color line
// (3 * y + x) % colors.
std::string picture(int colors, int width, int height, int offset);

// What a load gave: its status, and the rows, depth and palette of the bitmap it filled.
struct Decoded {
    StatusCode status = 0;
    int32_t bitsPerPixel = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<PaletteEntry> palette;

    bool operator==(const Decoded& other) const;
};

// Probes `path` and loads it into a bitmap of the width and depth that the probe reported,
// through `rowCallback` (which must store the rows as krnLoadRowCallback does).
Decoded loadFile(const std::string& path, LoadRowCallback rowCallback = krnLoadRowCallback);

// An 8-bit bitmap of `colors` palette colors whose pixels and colors follow from `seed`.
KernelBitmapPtr paletteBitmap(int32_t width, int32_t height, int32_t colors, int seed);

// Saves `bitmap` to `path` through the given callbacks.
StatusCode saveBitmap(KernelBitmap* bitmap, const std::string& path,
                      SavePrepareCallback prepare = krnSavePrepareCallback,
                      SaveRowCallback row = krnSaveRowCallback,
                      SaveReleaseCallback release = krnSaveReleaseCallback);

}  // namespace xpmtest
