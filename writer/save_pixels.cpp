// The pixel lines of a save: every row fetched through the request's row callback and written
// pixel by pixel, one krnWrite per pixel.
#include <bit>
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

// Calls writePixel(x) for every x from 0 to width - 1 in order, four to a turn of the loop: the
// loop's own steps then cost a quarter per pixel, and the calls come as closely as in a loop of
// bare krnWrite calls.
template <typename WritePixel>
inline void forEachPixel(int32_t width, WritePixel writePixel) {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        writePixel(x);
        writePixel(x + 1);
        writePixel(x + 2);
        writePixel(x + 3);
    }
    for (; x < width; ++x) writePixel(x);
}

// One krnWrite per pixel of a palette row: the prepared symbol of its byte. Out of line, so that
// the loop keeps its few values in registers across the krnWrite calls instead of sharing them
// with the row loop (inlined, it reloaded one from the stack per pixel).
[[gnu::noinline]] void writePaletteRow(int32_t file, const PixelSymbols& prepared,
                                       int32_t charsPerPixel, const uint8_t* row, int32_t width) {
    forEachPixel(width, [&](int32_t x) { krnWrite(file, prepared.text[row[x]], charsPerPixel); });
}

// The two characters of every byte value's symbol as one 16-bit value, in the byte order of
// their text, so that a pixel's symbols are put together in a register.
struct ByteFormCodes {
    uint16_t code[256];
};

ByteFormCodes prepareByteFormCodes(const PixelSymbols& prepared) {
    ByteFormCodes codes{};
    for (unsigned v = 0; v < 256; ++v) std::memcpy(&codes.code[v], prepared.text[v], 2);
    return codes;
}

// One krnWrite per pixel of a byte-form row: the symbols of its BytesPerPixel bytes in their
// order in the row. The pixel's text goes into its buffer with one 8-byte store, which the
// kernel's reads of it (one or two loads within those 8 bytes) take straight from the store;
// a store per symbol made each of those loads wait for the stores to reach the cache first.
template <int32_t BytesPerPixel>
[[gnu::noinline]] void writeByteFormRow(int32_t file, const ByteFormCodes& codes,
                                        const uint8_t* row, int32_t width) {
    static_assert(BytesPerPixel >= 2 && BytesPerPixel <= 4);
    static_assert(std::endian::native == std::endian::little, "the codes are shifted into place");
    forEachPixel(width, [&](int32_t x) {
        const uint8_t* bytes = row + BytesPerPixel * x;
        uint64_t text = 0;
        for (int32_t b = 0; b < BytesPerPixel; ++b)
            text |= uint64_t{codes.code[bytes[b]]} << (16 * b);
        char pixel[8];  // the longest pixel: 4 bytes of two characters each
        std::memcpy(pixel, &text, sizeof pixel);
        krnWrite(file, pixel, 2 * BytesPerPixel);
    });
}

// Writes the `layout.width` pixels of one row; a width of 0 or less writes none.
void writeRowPixels(int32_t file, const SaveLayout& layout, const PixelSymbols& prepared,
                    const ByteFormCodes& codes, const uint8_t* row) {
    if (!layout.byteForm) {
        writePaletteRow(file, prepared, layout.charsPerPixel, row, layout.width);
        return;
    }
    switch (layout.bytesPerPixel) {
        case 2: writeByteFormRow<2>(file, codes, row, layout.width); break;
        case 3: writeByteFormRow<3>(file, codes, row, layout.width); break;
        default: writeByteFormRow<4>(file, codes, row, layout.width); break;
    }
}

}  // namespace

StatusCode writePixelRows(int32_t file, const SaveLayout& layout, const char* symbols,
                          RowAccess& rows) {
    const bool topDown = layout.rowOrder == 1;
    const PixelSymbols prepared = preparePixelSymbols(layout, symbols);
    const ByteFormCodes codes = prepareByteFormCodes(prepared);
    for (int32_t n = 0; n < layout.height; ++n) {
        const int32_t row = topDown ? n : layout.height - 1 - n;
        writeText(file, "\"");
        if (rows.fetch(row) != FLT_OK) return FLT_ERR_FAILED;
        // A row that is said to be there but has no buffer to read it from cannot be written.
        if (layout.width > 0 && rows.rowBuffer() == nullptr) return FLT_ERR_FAILED;
        writeRowPixels(file, layout, prepared, codes, rows.rowBuffer());
        if (n != layout.height - 1) writeText(file, "\",\n");
    }
    return FLT_OK;
}

}  // namespace xpm
