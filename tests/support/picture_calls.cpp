/*
 * Makes small pictures and runs them through whole load and save calls. A text from picture() goes
 * to disk in the test, and loadFile() probes it, loads it and copies the result into a Decoded,
 * which owns its data and can be compared after the bitmap is gone. paletteBitmap() supplies input
 * for saveBitmap() in the other direction. Contents depend on the arguments alone, so a repeated
 * call can be checked for equality.
 */
#include "support/picture_calls.h"

#include <cstring>

#include "support/probe_file.h"
#include "support/test_support.h"

namespace xpmtest {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Less one for the terminating NUL: 62 letters, hence 62 * 62 = 3844 symbols.
constexpr int letters = sizeof alphabet - 1;

std::string symbolOf(int k) {
    // Position 63 gives "BB"; 3844 wraps to "AA" again. Positions must not be negative.
    k %= letters * letters;
    return {alphabet[k / letters], alphabet[k % letters]};
}

bool samePalette(const std::vector<PaletteEntry>& a, const std::vector<PaletteEntry>& b) {
    // Equal sizes are established first, so memcmp stays inside both arrays.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

}  // namespace

std::string picture(int colors, int width, int height, int offset) {
    std::string text = "/* XPM */\nstatic char *p[] = {\n\"" + std::to_string(width) + " " +
                       std::to_string(height) + " " + std::to_string(colors) + " 2\",\n";
    for (int k = 0; k < colors; ++k) {
        // Decimal digits read as hexadecimal ones: a color of its own for each line.
        text += "\"" + symbolOf(offset + k) + " c #" + std::to_string(100000 + 37 * k) + "\",\n";
    }
    for (int y = 0; y < height; ++y) {
        text += "\"";
        for (int x = 0; x < width; ++x) text += symbolOf(offset + (3 * y + x) % colors);
        text += y + 1 < height ? "\",\n" : "\"\n};\n";
    }
    return text;
}

bool Decoded::operator==(const Decoded& other) const {
    return status == other.status && bitsPerPixel == other.bitsPerPixel && rows == other.rows &&
           samePalette(palette, other.palette);
}

Decoded loadFile(const std::string& path, LoadRowCallback rowCallback) {
    Decoded decoded;
    ImageInfo info{};
    decoded.status = probeFile(path, info);
    if (decoded.status != FLT_OK) return decoded;
    decoded.bitsPerPixel = info.bitsPerPixel;
    // Created with no rows; the height is read back only after the load.
    KernelBitmapPtr bitmap(krnCreateBitmap(info.width, 0, info.bitsPerPixel));
    LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
    request.rowCallback = rowCallback;
    decoded.status = fltLoad(&request);
    const uint32_t rowBytes = krnBitmapRowBytes(&bitmap->desc);
    // Rows are copied whatever fltLoad returned, so a comparison also covers what a failed load
    // delivered.
    for (int32_t y = 0; y < bitmap->desc.height; ++y) {
        const uint8_t* row = krnBitmapRow(bitmap.get(), y);
        decoded.rows.emplace_back(row, row + rowBytes);
    }
    if (bitmap->desc.bitsPerPixel == 8) {
        decoded.palette.assign(bitmap->paletteEntries,
                               bitmap->paletteEntries + bitmap->desc.colorCount);
    }
    return decoded;
}

KernelBitmapPtr paletteBitmap(int32_t width, int32_t height, int32_t colors, int seed) {
    KernelBitmapPtr bitmap(krnCreateBitmap(width, height, 8));
    std::vector<PaletteEntry> entries(static_cast<size_t>(colors));
    for (int32_t k = 0; k < colors; ++k) {
        // The first component wraps at 256 (k = 100, seed = 3 gives 44); the second keeps up to
        // 256 entries distinct.
        entries[static_cast<size_t>(k)] = {static_cast<uint8_t>(k * seed), static_cast<uint8_t>(k),
                                           static_cast<uint8_t>(255 - k), 0};
    }
    krnSetBitmapPalette(&bitmap->desc, entries.data(), colors);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = krnBitmapRow(bitmap.get(), y);
        for (int32_t x = 0; x < width; ++x)
            row[x] = static_cast<uint8_t>((x * 7 + y * 13 + seed) % colors);
    }
    return bitmap;
}

StatusCode saveBitmap(KernelBitmap* bitmap, const std::string& path, SavePrepareCallback prepare,
                      SaveRowCallback row, SaveReleaseCallback release) {
    SaveRequest request = krnMakeSaveRequest(path.c_str(), bitmap);
    request.prepareCallback = prepare;
    request.rowCallback = row;
    request.releaseCallback = release;
    return fltSave(&request);
}

}  // namespace xpmtest
