// The pixel lines of a save: every row fetched through the request's row callback and written
// pixel by pixel, one krnWrite per pixel.
#include <cstddef>
#include <cstring>

#include "writer/save_pixels.h"

namespace xpm {
namespace {

// Writes `text` with one krnWrite of its length.
void writeText(int32_t file, const char* text) {
    krnWrite(file, text, static_cast<int32_t>(std::strlen(text)));
}

// The text of every byte value of a row, made once per save: in the palette form the symbol of
// color v mod colorCount (a byte beyond the palette wraps round to a color that has a line of
// its own), in the byte form the two characters of the symbol of value v.
struct PixelSymbols {
    char text[256][2];
};

PixelSymbols preparePixelSymbols(const SaveLayout& layout, const char* symbols) {
    PixelSymbols prepared{};
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned color = layout.byteForm ? v : v % static_cast<unsigned>(layout.colorCount);
        if (symbols == nullptr) {
            prepared.text[v][0] = symbolAlphabet[color];
        } else {
            const char* symbol = symbols + 2 * std::size_t{color};
            prepared.text[v][0] = symbol[0];
            prepared.text[v][1] = symbol[1];
        }
    }
    return prepared;
}

// One krnWrite per pixel of a palette row: the prepared symbol of its byte. Out of line, so that
// the loop keeps its few values in registers across the krnWrite calls instead of sharing them
// with the row loop (inlined, it reloaded one from the stack per pixel).
[[gnu::noinline]] void writePaletteRow(int32_t file, const PixelSymbols& prepared,
                                       int32_t charsPerPixel, const uint8_t* row, int32_t width) {
    for (int32_t x = 0; x < width; ++x) krnWrite(file, prepared.text[row[x]], charsPerPixel);
}

// One krnWrite per pixel of a byte-form row: the symbols of its BytesPerPixel bytes in their
// order in the row.
template <int32_t BytesPerPixel>
void writeByteFormRow(int32_t file, const PixelSymbols& prepared, const uint8_t* row,
                      int32_t width) {
    static_assert(BytesPerPixel >= 2 && BytesPerPixel <= 4);
    char pixel[8];  // the longest pixel: 4 bytes of two characters each
    for (int32_t x = 0; x < width; ++x, row += BytesPerPixel) {
        for (int32_t b = 0; b < BytesPerPixel; ++b)
            std::memcpy(pixel + 2 * b, prepared.text[row[b]], 2);
        krnWrite(file, pixel, 2 * BytesPerPixel);
    }
}

// Writes the `layout.width` pixels of one row; a width of 0 or less writes none.
void writeRowPixels(int32_t file, const SaveLayout& layout, const PixelSymbols& prepared,
                    const uint8_t* row) {
    if (!layout.byteForm) {
        writePaletteRow(file, prepared, layout.charsPerPixel, row, layout.width);
        return;
    }
    switch (layout.bytesPerPixel) {
        case 2: writeByteFormRow<2>(file, prepared, row, layout.width); break;
        case 3: writeByteFormRow<3>(file, prepared, row, layout.width); break;
        default: writeByteFormRow<4>(file, prepared, row, layout.width); break;
    }
}

}  // namespace

StatusCode writePixelRows(int32_t file, const SaveLayout& layout, const char* symbols,
                          RowAccess& rows) {
    const bool topDown = layout.rowOrder == 1;
    const PixelSymbols prepared = preparePixelSymbols(layout, symbols);
    for (int32_t n = 0; n < layout.height; ++n) {
        const int32_t row = topDown ? n : layout.height - 1 - n;
        writeText(file, "\"");
        if (rows.fetch(row) != FLT_OK) return FLT_ERR_FAILED;
        // A row that is said to be there but has no buffer to read it from cannot be written.
        if (layout.width > 0 && rows.rowBuffer() == nullptr) return FLT_ERR_FAILED;
        writeRowPixels(file, layout, prepared, rows.rowBuffer());
        if (n != layout.height - 1) writeText(file, "\",\n");
    }
    return FLT_OK;
}

}  // namespace xpm
