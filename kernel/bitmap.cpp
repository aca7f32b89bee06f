// Kernel bitmaps, their palettes, and the row callbacks that hosts place into requests.
#include <algorithm>
#include <cstring>

#include "kernel/kernel_state.h"

namespace {

// Largest pixel store a bitmap may own; keeps every size computation far from overflow.
constexpr uint64_t maxPixelBytes = uint64_t{1} << 31;

constexpr bool supportedDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return true;
        default: return false;
    }
}

// Rounds a row up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
// words, so 32 bytes, of which krnBitmapRowBytes counts 30 as pixels.
constexpr uint64_t paddedStride(int32_t width, int32_t bitsPerPixel) {
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31) / 32 * 4;
}

// Valid only for a descriptor that is the `desc` of a KernelBitmap, which is what the request
// makers below hand out.
KernelBitmap* asKernel(HostBitmap* bitmap) { return reinterpret_cast<KernelBitmap*>(bitmap); }

// Makes room for at least `rows` rows, keeping the rows already stored.
bool reserveRows(KernelBitmap* b, int32_t rows) {
    if (rows <= b->rowCapacity) return true;
    // Doubling keeps a load that adds one row at a time from copying the store for every row: with
    // room for 4 rows, a request for 5 makes room for 8. From 2^29 rows up it takes just `rows`,
    // so the doubling stays within int32_t.
    const int32_t capacity = std::max(rows, b->rowCapacity < 1 << 29 ? b->rowCapacity * 2 : rows);
    const uint64_t bytes = uint64_t{b->stride} * static_cast<uint64_t>(capacity);
    if (bytes > maxPixelBytes) return false;
    // Zeroed, so rows that are never delivered read as zeros. At least one byte is requested, so
    // that a bitmap of width 0 still gets a store and null means only that memory ran out.
    auto* grown = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (grown == nullptr) return false;
    if (b->pixels != nullptr) {
        std::memcpy(grown, b->pixels, uint64_t{b->stride} * static_cast<uint64_t>(b->rowCapacity));
        std::free(b->pixels);
    }
    // Growth moves the store, so row pointers obtained from krnBitmapRow before it are no longer
    // valid.
    b->pixels = grown;
    b->rowCapacity = capacity;
    return true;
}

}  // namespace

extern "C" KernelBitmap* krnCreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (width < 0 || height < 0 || !supportedDepth(bitsPerPixel)) return nullptr;
    const uint64_t stride = paddedStride(width, bitsPerPixel);
    if (stride * static_cast<uint64_t>(height) > maxPixelBytes) return nullptr;
    auto* b = static_cast<KernelBitmap*>(std::calloc(1, sizeof(KernelBitmap)));
    if (b == nullptr) return nullptr;
    b->desc.width = width;
    b->desc.height = height;
    b->desc.bitsPerPixel = bitsPerPixel;
    // Row order 1 stores file row n at row n and lets krnLoadRowCallback add rows; with another
    // value the height stays fixed and rows are stored bottom up.
    b->desc.rowOrder = 1;
    b->stride = static_cast<uint32_t>(stride);
    // Height 0 still reserves one row, while desc.height stays 0 so that the first row loaded
    // becomes row 0.
    if (!reserveRows(b, std::max(height, 1))) {
        std::free(b);
        return nullptr;
    }
    return b;
}

extern "C" void krnDestroyBitmap(KernelBitmap* bitmap) {
    if (bitmap == nullptr) return;
    std::free(bitmap->pixels);
    std::free(bitmap);
}

// Bounded by desc.height, not by the rows reserved: spare capacity yields null until the height is
// raised.
extern "C" uint8_t* krnBitmapRow(KernelBitmap* bitmap, int32_t y) {
    if (bitmap == nullptr || y < 0 || y >= bitmap->desc.height) return nullptr;
    return bitmap->pixels + uint64_t{bitmap->stride} * static_cast<uint64_t>(y);
}

// Bytes of a row without the stride's padding: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes,
// though the stride is 4. Rows are exchanged with the module packed at this size.
extern "C" uint32_t krnBitmapRowBytes(const HostBitmap* bitmap) {
    if (bitmap == nullptr || bitmap->width < 0 || bitmap->bitsPerPixel < 0) return 0;
    return static_cast<uint32_t>(
        (static_cast<uint64_t>(bitmap->width) * static_cast<uint64_t>(bitmap->bitsPerPixel) + 7) /
        8);
}

extern "C" void krnSetBitmapPalette(HostBitmap* bitmap, const PaletteEntry* entries,
                                    int32_t count) {
    krn::count(KrnService::krnSetBitmapPalette);
    if (bitmap == nullptr || entries == nullptr) return;
    KernelBitmap* b = asKernel(bitmap);
    const int32_t n = std::clamp(count, 0, 256);
    // Clears all 256 entries first, so a shorter palette leaves nothing of a longer one behind it.
    std::memset(b->paletteEntries, 0, sizeof b->paletteEntries);
    std::memcpy(b->paletteEntries, entries, sizeof(PaletteEntry) * static_cast<size_t>(n));
    b->desc.colorCount = n;
    b->desc.palette = n > 0 ? 1 : 0;  // nonzero: the bitmap carries a palette
}

extern "C" void krnGetBitmapPalette(HostBitmap* bitmap, int32_t first, int32_t count,
                                    PaletteEntry* entries) {
    krn::count(KrnService::krnGetBitmapPalette);
    if (bitmap == nullptr || entries == nullptr || count <= 0) return;
    const KernelBitmap* b = asKernel(bitmap);
    for (int32_t i = 0; i < count; ++i) {
        // Added in 64 bits, since `first` + i could pass the int32_t range; an index outside 0 to
        // 255 yields a zeroed entry.
        const int64_t index = int64_t{first} + i;
        entries[i] = index >= 0 && index < 256 ? b->paletteEntries[index] : PaletteEntry{};
    }
}

// Stores `rowCount` packed rows, the first being file row `rowIndex`. Returns 1, or 0 at the first
// row that cannot be stored; rows before it stay in the bitmap.
extern "C" StatusCode krnLoadRowCallback(uint32_t, HostBitmap* bitmap, uint8_t* row, int32_t,
                                         int32_t rowIndex, int32_t rowCount, uint32_t) {
    if (bitmap == nullptr || row == nullptr || rowIndex < 0 || rowCount < 1) return 0;
    KernelBitmap* b = asKernel(bitmap);
    const uint32_t rowBytes = krnBitmapRowBytes(bitmap);
    // The stride was fixed at creation, so a descriptor whose width or depth has grown since would
    // make the copy run past its row.
    if (rowBytes > b->stride) return 0;
    for (int32_t i = 0; i < rowCount; ++i) {
        const int64_t fileRow = int64_t{rowIndex} + i;
        int64_t y;
        if (b->desc.rowOrder == 1) {
            if (fileRow >= INT32_MAX) return 0;
            if (!reserveRows(b, static_cast<int32_t>(fileRow + 1))) return 0;
            // Raised only after the room exists, and before krnBitmapRow, which refuses rows
            // beyond the height. The maximum keeps a row that arrives late or twice from shrinking
            // the bitmap.
            b->desc.height = std::max<int32_t>(b->desc.height, static_cast<int32_t>(fileRow + 1));
            y = fileRow;
        } else {
            // With height 10, file row 0 goes to row 9 and file row 9 to row 0; file row 10 gives
            // -1 and is refused.
            y = int64_t{b->desc.height} - 1 - fileRow;  // the last stored row is the top one
            if (y < 0) return 0;
        }
        std::memcpy(krnBitmapRow(b, static_cast<int32_t>(y)), row + uint64_t{rowBytes} * i,
                    rowBytes);
    }
    return 1;
}

// Allocates the buffer that krnSaveRowCallback fills and krnSaveReleaseCallback frees, and passes
// its capacity in rows on through `rowExtra`.
extern "C" StatusCode krnSavePrepareCallback(HostBitmap* bitmap, uint32_t* rowSource,
                                             int32_t bitsPerPixel, uint32_t*, uint8_t** rowBuffer,
                                             int32_t rowCount, uint32_t, uint32_t,
                                             uint32_t* rowExtra) {
    if (bitmap == nullptr || rowSource == nullptr || rowBuffer == nullptr || rowExtra == nullptr)
        return 0;
    // Rows are copied as they are stored, without conversion, so the depth asked for must be the
    // bitmap's own.
    if (bitsPerPixel != bitmap->bitsPerPixel || rowCount < 1) return 0;
    const uint64_t bytes = uint64_t{krnBitmapRowBytes(bitmap)} * static_cast<uint64_t>(rowCount);
    if (bytes > maxPixelBytes) return 0;
    *rowBuffer = static_cast<uint8_t*>(krn::trackedAlloc(bytes));
    if (*rowBuffer == nullptr) return 0;
    *rowSource = 1;  // rows come from the bitmap's own store
    *rowExtra = static_cast<uint32_t>(rowCount);
    return 1;
}

extern "C" StatusCode krnSaveRowCallback(HostBitmap* bitmap, uint32_t, uint8_t* rowBuffer,
                                         int32_t row, int32_t rowCount, uint32_t, uint32_t,
                                         uint32_t, uint32_t rowExtra) {
    if (bitmap == nullptr || rowBuffer == nullptr || rowCount < 1) return 0;
    if (static_cast<uint32_t>(rowCount) > rowExtra) return 0;  // more than the buffer holds
    KernelBitmap* b = asKernel(bitmap);
    const uint32_t rowBytes = krnBitmapRowBytes(bitmap);
    for (int32_t i = 0; i < rowCount; ++i) {
        // Null for a row outside the bitmap, which ends the save callback with 0 instead of
        // reading beyond the store.
        const uint8_t* source = krnBitmapRow(b, row + i);
        if (source == nullptr) return 0;
        std::memcpy(rowBuffer + uint64_t{rowBytes} * i, source, rowBytes);
    }
    return 1;
}

extern "C" StatusCode krnSaveReleaseCallback(HostBitmap*, uint32_t*, uint32_t*, uint8_t** rowBuffer,
                                             uint32_t*) {
    if (rowBuffer != nullptr) {
        krn::trackedFree(*rowBuffer);
        *rowBuffer = nullptr;
    }
    return 1;
}

extern "C" InfoRequest krnMakeInfoRequest(int32_t fileHandle, ImageInfo* info) {
    InfoRequest request{};
    request.fileHandle = fileHandle;
    request.info = info;
    return request;
}

// The request refers to the bitmap's descriptor without owning it, so the bitmap must outlive the
// load.
extern "C" LoadRequest krnMakeLoadRequest(const char* fileName, KernelBitmap* bitmap) {
    LoadRequest request{};
    request.fileName = fileName;
    request.bitmap = bitmap != nullptr ? &bitmap->desc : nullptr;
    request.rowCallback = krnLoadRowCallback;
    return request;
}

// The three callbacks belong together: the row callback relies on the buffer and row count from
// prepare, and release gives that buffer back.
extern "C" SaveRequest krnMakeSaveRequest(const char* fileName, KernelBitmap* bitmap) {
    SaveRequest request{};
    request.fileName = fileName;
    request.bitmap = bitmap != nullptr ? &bitmap->desc : nullptr;
    request.prepareCallback = krnSavePrepareCallback;
    request.releaseCallback = krnSaveReleaseCallback;
    request.rowCallback = krnSaveRowCallback;
    return request;
}
