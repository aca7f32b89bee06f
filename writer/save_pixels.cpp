// The pixel lines of a save: every row fetched through the request's row callback and written
// pixel by pixel, one krnWrite per pixel.
#include <cstddef>
#include <cstring>

#include "writer/save_internal.h"

namespace xpm {
namespace {

// Writes `text` with one krnWrite of its length.
void writeText(int32_t file, const char* text) {
    krnWrite(file, text, static_cast<int32_t>(std::strlen(text)));
}

// Writes the `layout.width` pixels of one row; a width of 0 or less writes none.
void writeRowPixels(int32_t file, const SaveLayout& layout, const char* symbols,
                    const uint8_t* row) {
    const auto bytesPerPixel = static_cast<std::size_t>(layout.bytesPerPixel);
    const auto colorCount = static_cast<unsigned>(layout.colorCount);
    char pixel[8];  // the longest pixel: 4 bytes of two characters each
    for (int32_t x = 0; x < layout.width; ++x) {
        if (layout.byteForm) {
            // Every byte of the pixel, in its order in the row, as the symbol of that value.
            const uint8_t* bytes = row + static_cast<std::size_t>(x) * bytesPerPixel;
            for (std::size_t b = 0; b < bytesPerPixel; ++b) {
                pixel[2 * b] = symbols[2 * bytes[b]];
                pixel[2 * b + 1] = symbols[2 * bytes[b] + 1];
            }
            krnWrite(file, pixel, static_cast<int32_t>(2 * bytesPerPixel));
        } else {
            // A byte beyond the palette wraps round to a color that has a line of its own.
            const unsigned color = row[x] % colorCount;
            if (symbols == nullptr) {
                krnWrite(file, &kSymbolAlphabet[color], 1);
            } else {
                krnWrite(file, symbols + 2 * color, 2);
            }
        }
    }
}

}  // namespace

StatusCode writePixelRows(int32_t file, const SaveLayout& layout, const char* symbols,
                          RowAccess& rows, SaveRowCallback fetchRow, uint32_t callbackArg1,
                          uint32_t callbackArg2) {
    const bool topDown = layout.rowOrder == 1;
    for (int32_t n = 0; n < layout.height; ++n) {
        const int32_t row = topDown ? n : layout.height - 1 - n;
        writeText(file, "\"");
        if (rows.fetch(fetchRow, row, callbackArg1, callbackArg2) != FLT_OK) {
            return FLT_ERR_FAILED;
        }
        // A row that is said to be there but has no buffer to read it from cannot be written.
        if (layout.width > 0 && rows.rowBuffer() == nullptr) return FLT_ERR_FAILED;
        writeRowPixels(file, layout, symbols, rows.rowBuffer());
        if (n != layout.height - 1) writeText(file, "\",\n");
    }
    return FLT_OK;
}

}  // namespace xpm
