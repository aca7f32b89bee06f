// The load: values line, color lines and palette, then the pixel rows, each read as the tokens of
// reader/lexer.h. Its resources are held by guards, released in the order that
// module/kernel_guards.h gives.
#include "reader/load.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "color/color_parser.h"
#include "filter/xpm_format.h"
#include "module/kernel_guards.h"
#include "reader/char_reader.h"
#include "reader/color_symbols.h"
#include "reader/lexer.h"
#include "reader/load_session.h"
#include "reader/symbol_table.h"
#include "reader/values_line.h"

namespace xpm {
namespace {

// With both sides held to FLT_MAX_PICTURE_SIDE, the int32_t counters used below cannot
// overflow, and width * bytesPerPixel stays far from it.
constexpr int32_t maxPictureSide = FLT_MAX_PICTURE_SIDE;

// Longest palette symbol: the symbol field of SymbolEntry and its NUL.
static_assert(sizeof(SymbolEntry::symbol) == maxSymbolLength + 1);

constexpr int32_t maxBytesPerPixel = 4;

// The working values fixed by the values line. There are three forms: a palette picture (up to
// 256 colors), the writer's byte form, and an ordinary picture of more colors, whose pixels are
// delivered as their colors at 24 bits.
struct LoadLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t charsPerPixel = 0;
    bool byteForm = false;    // the writer's 16, 24 and 32-bit form
    bool manyColors = false;  // more than 256 colors in the ordinary form
    int32_t bytesPerPixel = 0;
    int32_t colorLineCount = 0;   // palette and byte form
    uint32_t declaredColors = 0;  // many colors: the color lines the values line announces
    int32_t bitsPerPixel = 0;     // the depth that the probe reports for the file
};

// The color of each color line by position; palette mode only. Slots start black, so a line
// that has only "s" pairs leaves a defined (0, 0, 0).
struct ColorArrays {
    uint8_t red[maxPaletteColors] = {};
    uint8_t green[maxPaletteColors] = {};
    uint8_t blue[maxPaletteColors] = {};
};

// Reads the values line and fixes the mode. Rejects, before anything is allocated, every line
// whose values the load cannot handle; the fields start at 0, so a line with fewer than four
// numbers leaves a 0 that one of the checks catches.
StatusCode layoutFromValuesLine(CharReader& reader, LoadLayout& layout) {
    ValuesLine values;
    if (!readValuesLine(reader, values)) return FLT_ERR_REQUEST;

    if (values.colorCount == 0 || values.charsPerPixel <= 0) return FLT_ERR_UNSUPPORTED;
    if (values.width < 1 || values.width > maxPictureSide) return FLT_ERR_UNSUPPORTED;
    if (values.height < 1 || values.height > maxPictureSide) return FLT_ERR_UNSUPPORTED;

    layout.width = values.width;
    layout.height = values.height;
    layout.bitsPerPixel = pictureDepth(values);
    layout.byteForm = byteFormDepth(values) != 0;
    if (layout.byteForm) {
        // The writer's own form: 256 two-character symbols standing for the byte values, and
        // every pixel written as one symbol per byte.
        layout.colorLineCount = byteFormColorLines;
        layout.charsPerPixel = byteFormSymbolLength;
        layout.bytesPerPixel = layout.bitsPerPixel / 8;
        return FLT_OK;
    }
    // A longer symbol would not fit the entry's symbol field.
    if (values.charsPerPixel > maxSymbolLength) return FLT_ERR_UNSUPPORTED;
    layout.charsPerPixel = values.charsPerPixel;
    layout.manyColors = values.colorCount > static_cast<uint32_t>(maxPaletteColors);
    if (layout.manyColors) {
        layout.declaredColors = values.colorCount;
        layout.bytesPerPixel = layout.bitsPerPixel / 8;
    } else {
        layout.colorLineCount = static_cast<int32_t>(values.colorCount);
        layout.bytesPerPixel = 1;
    }
    return FLT_OK;
}

// The color lines of a palette picture or of the byte form: entry i carries line i's symbol and
// position; the byte form's lines stand for byte values, so their colors are not kept.
StatusCode readColorLines(CharReader& reader, const LoadLayout& layout, SymbolTable& table,
                          SymbolEntry* entries, ColorArrays& colors) {
    for (int32_t i = 0; i < layout.colorLineCount; ++i) {
        SymbolEntry& entry = entries[i];
        entry.colorIndex = static_cast<uint8_t>(i);
        entry.next = nullptr;
        // Every pair that gives the line a color stores the line's symbol again, replacing what
        // the line stored before.
        const StatusCode status =
            readColorLine(reader, layout.charsPerPixel, entry.symbol, [&](const char* value) {
                const ParsedColor color = colorOfValue(value);
                if (!layout.byteForm) {
                    colors.red[i] = color.red;
                    colors.green[i] = color.green;
                    colors.blue[i] = color.blue;
                }
                return insertSymbol(table, entry) == 0 ? FLT_ERR_MEMORY : FLT_OK;
            });
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

// The color lines of a picture of many colors, each symbol stored with its color's pixel. A
// declared count beyond the lines present ends at the first missing one.
StatusCode readManyColorLines(CharReader& reader, const LoadLayout& layout,
                              ColorSymbolTable& table) {
    for (uint32_t i = 0; i < layout.declaredColors; ++i) {
        char symbol[maxSymbolLength + 1];
        const StatusCode status =
            readColorLine(reader, layout.charsPerPixel, symbol, [&](const char* value) {
                const ParsedColor color = colorOfValue(value);
                const uint32_t pixel = pixelOfColor(color.red, color.green, color.blue);
                return table.store(i, symbol, pixel) ? FLT_OK : FLT_ERR_MEMORY;
            });
        if (status != FLT_OK) return status;
    }
    table.seal();
    return FLT_OK;
}

void fillPalette(PaletteEntry* palette, int32_t count, const ColorArrays& colors) {
    for (int32_t i = 0; i < count; ++i) {
        palette[i] = PaletteEntry{colors.blue[i], colors.green[i], colors.red[i], 0};
    }
}

// One pixel of a palette picture (one palette index) or of the byte form (one byte per symbol,
// the symbols of a pixel all read before they are looked up) into `pixel`.
StatusCode readTablePixel(CharReader& reader, const LoadLayout& layout, SymbolTable& table,
                          uint8_t* pixel) {
    char symbols[maxBytesPerPixel][maxSymbolLength + 1];
    for (int32_t j = 0; j < layout.bytesPerPixel; ++j) {
        if (!readSymbol(reader, layout.charsPerPixel, symbols[j])) return FLT_ERR_DATA;
    }
    for (int32_t j = 0; j < layout.bytesPerPixel; ++j) {
        const SymbolEntry* entry = findSymbol(table, symbols[j]);
        if (entry == nullptr) return FLT_ERR_DATA;
        pixel[j] = entry->colorIndex;
    }
    return FLT_OK;
}

// readTablePixel for symbols of CharsPerPixel (1 or 2) characters and BytesPerPixel symbols per
// pixel: the same reads, the same order and the same results, with each symbol found by its
// bytes in the table's direct index `shortSymbols`.
template <int32_t CharsPerPixel, int32_t BytesPerPixel>
StatusCode readShortSymbolPixel(CharReader& reader, const uint16_t* shortSymbols, uint8_t* pixel) {
    static_assert(CharsPerPixel == 1 || CharsPerPixel == 2);
    static_assert(BytesPerPixel >= 1 && BytesPerPixel <= maxBytesPerPixel);
    int32_t first[maxBytesPerPixel];
    int32_t second[maxBytesPerPixel];
    // Unrolled, so that the bytes of a pixel stay in registers rather than in the arrays.
#pragma GCC unroll 4
    for (int32_t j = 0; j < BytesPerPixel; ++j) {
        first[j] = readChar(reader);
        if (first[j] == endOfData) return FLT_ERR_DATA;
        second[j] = 0;
        if constexpr (CharsPerPixel == 2) {
            second[j] = readChar(reader);
            if (second[j] == endOfData) return FLT_ERR_DATA;
        }
    }
#pragma GCC unroll 4
    for (int32_t j = 0; j < BytesPerPixel; ++j) {
        const int32_t colorIndex =
            findShortSymbol(shortSymbols, static_cast<unsigned char>(first[j]),
                            static_cast<unsigned char>(second[j]));
        if (colorIndex < 0) return FLT_ERR_DATA;
        pixel[j] = static_cast<uint8_t>(colorIndex);
    }
    return FLT_OK;
}

// The key of a symbol whose characters stand in `text`, character k in bits 8k to 8k + 7: cut at
// the first NUL among the first `length` characters, since a NUL ends the symbol as it ends the
// text that the table keeps, and laid out as the table's keys, character k as byte k in memory.
constexpr uint64_t symbolKey(uint64_t text, int32_t length) {
    constexpr uint64_t ones = 0x0101010101010101u;
    constexpr uint64_t highs = 0x8080808080808080u;
    // The lowest high bit set marks the first zero byte exactly.
    const uint64_t zeros = (text - ones) & ~text & highs & ((uint64_t{1} << (8 * length)) - 1);
    if (zeros != 0) text &= ((zeros & (~zeros + 1)) >> 7) - 1;
    if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
    return text;
}
static_assert(symbolKey(0x636261, 3) ==
              (std::endian::native == std::endian::little ? 0x636261u : 0x6162630000000000u));

// One pixel of a picture of many colors: one symbol, delivered as its color's three bytes.
// CharsPerPixel is the symbol length when it is fixed at compile time, 0 for the layout's.
template <int32_t CharsPerPixel>
StatusCode readColorPixel(CharReader& reader, const LoadLayout& layout,
                          const ColorSymbolTable& table, uint8_t* pixel) {
    const int32_t length = CharsPerPixel != 0 ? CharsPerPixel : layout.charsPerPixel;
    uint64_t text = 0;
    for (int32_t k = 0; k < length; ++k) {
        const int32_t c = readChar(reader);
        if (c == endOfData) return FLT_ERR_DATA;
        text |= uint64_t{static_cast<unsigned char>(c)} << (8 * k);
    }
    const uint64_t key = symbolKey(text, length);
    const ColorSymbol* entry = table.findKey(key);
    if (entry == nullptr) return FLT_ERR_DATA;
    static_assert(manyColorBitsPerPixel == 24);
    pixel[0] = static_cast<uint8_t>(entry->pixel);
    pixel[1] = static_cast<uint8_t>(entry->pixel >> 8);
    pixel[2] = static_cast<uint8_t>(entry->pixel >> 16);
    return FLT_OK;
}

// The pixels of one row into `row`, each pixel's bytes through `readPixel(reader, pixel)`.
template <typename ReadPixel>
StatusCode readPixels(CharReader& reader, const LoadLayout& layout, uint8_t* row,
                      ReadPixel readPixel) {
    const int32_t step = layout.bytesPerPixel;
    const uint8_t* const end = row + static_cast<std::ptrdiff_t>(layout.width) * step;
    for (; row != end; row += step) {
        const StatusCode status = readPixel(reader, row);
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

// Decodes one pixel row into `row`: its opening quote, its pixels through
// `readRowPixels(reader, row)`, and whatever follows them. The reader is handed to readRowPixels
// rather than captured by it, so that a caller's local reader never has its address taken and
// can live in registers.
template <typename ReadRowPixels>
StatusCode readRow(CharReader& reader, uint8_t* row, ReadRowPixels readRowPixels) {
    if (!skipPastQuote(reader)) return FLT_ERR_DATA;
    if (const StatusCode status = readRowPixels(reader, row); status != FLT_OK) return status;
    // Whatever follows the last pixel, up to and including the row's closing quote, is skipped.
    // The next row is found at its own opening quote, so a missing comma between two rows costs
    // nothing; the last row may end with the data.
    skipPastQuote(reader);
    return FLT_OK;
}

int32_t rowFlags(int32_t rowIndex, int32_t height) {
    int32_t flags = FLT_ROW_ANY;
    if (rowIndex == 0) flags |= FLT_ROW_FIRST;
    if (rowIndex == height - 1) flags |= FLT_ROW_LAST;
    return flags;
}

// Decodes every row, its pixels through `readRowPixels`, and hands it to the row callback; a
// callback result other than 1 ends the load with that value.
template <typename ReadRowPixels>
StatusCode deliverRows(CharReader& reader, const LoadLayout& layout, uint8_t* row,
                       const LoadRequest& request, ReadRowPixels readRowPixels) {
    for (int32_t r = 0; r < layout.height; ++r) {
        const StatusCode status = readRow(reader, row, readRowPixels);
        if (status != FLT_OK) return status;
        const StatusCode result =
            request.rowCallback(request.callbackContext, request.bitmap, row,
                                rowFlags(r, layout.height), r, 1, request.userData);
        if (result != FLT_OK) return result;
    }
    return FLT_OK;
}

// The pixels of one row of a palette picture or of the byte form whose symbols have
// CharsPerPixel (1 or 2) characters, BytesPerPixel symbols per pixel, each found through the
// direct index. Out of line, one function per shape, so that the pixel loop has the registers to
// itself: it reads through a copy of the reader that no call out of line sees, so that the
// handle, the slot and the flag stay in registers across every krnRead.
template <int32_t CharsPerPixel, int32_t BytesPerPixel>
[[gnu::noinline]] StatusCode readShortSymbolRow(CharReader& rowReader, const uint16_t* shortSymbols,
                                                uint8_t* row, int32_t width) {
    CharReader reader = rowReader;
    StatusCode status = FLT_OK;
    const uint8_t* const end = row + static_cast<std::ptrdiff_t>(width) * BytesPerPixel;
    for (; row != end; row += BytesPerPixel) {
        status = readShortSymbolPixel<CharsPerPixel, BytesPerPixel>(reader, shortSymbols, row);
        if (status != FLT_OK) break;
    }
    rowReader = reader;
    return status;
}

// The rows of such a picture, each through readShortSymbolRow.
template <int32_t CharsPerPixel, int32_t BytesPerPixel>
StatusCode deliverShortSymbolRows(LoadSession& session, const LoadLayout& layout, uint8_t* row,
                                  const LoadRequest& request) {
    const uint16_t* const shortSymbols = session.symbols.shortSymbols;
    const int32_t width = layout.width;
    return deliverRows(session.reader, layout, row, request,
                       [shortSymbols, width](CharReader& reader, uint8_t* pixels) {
                           return readShortSymbolRow<CharsPerPixel, BytesPerPixel>(
                               reader, shortSymbols, pixels, width);
                       });
}

// The rows of a palette picture or of the byte form: the common shapes through the direct index,
// any other through readTablePixel. Kept out of loadXpm, so that the pixel loops have the
// registers to themselves.
[[gnu::noinline]] StatusCode deliverTableRows(LoadSession& session, const LoadLayout& layout,
                                              uint8_t* row, const LoadRequest& request) {
    switch (layout.charsPerPixel * 8 + layout.bytesPerPixel) {
        case 1 * 8 + 1: return deliverShortSymbolRows<1, 1>(session, layout, row, request);
        case 2 * 8 + 1: return deliverShortSymbolRows<2, 1>(session, layout, row, request);
        case 2 * 8 + 2: return deliverShortSymbolRows<2, 2>(session, layout, row, request);
        case 2 * 8 + 3: return deliverShortSymbolRows<2, 3>(session, layout, row, request);
        case 2 * 8 + 4: return deliverShortSymbolRows<2, 4>(session, layout, row, request);
        default:
            return deliverRows(
                session.reader, layout, row, request, [&](CharReader& reader, uint8_t* pixels) {
                    return readPixels(reader, layout, pixels, [&](CharReader& r, uint8_t* p) {
                        return readTablePixel(r, layout, session.symbols, p);
                    });
                });
    }
}

// The buffer that one decoded row is built in: width * bytesPerPixel bytes.
bool allocateRowBuffer(const LoadLayout& layout, KernelBlock<uint8_t>& rowBuffer) {
    return rowBuffer.allocate(uint64_t{static_cast<uint32_t>(layout.width)} *
                              static_cast<uint32_t>(layout.bytesPerPixel));
}

// Makes the load's many-color table in its session for one scope and releases it when the scope
// ends. It lives in the session, like the symbol table, so that everything the load holds on the
// module's C heap hangs from the session (reader/load_session.h).
class ManyColorTableScope {
public:
    ManyColorTableScope(LoadSession& session, uint32_t declaredColors)
        : session_(session), table_(session.manyColors.emplace(declaredColors)) {}
    ~ManyColorTableScope() { session_.manyColors.reset(); }
    ManyColorTableScope(const ManyColorTableScope&) = delete;
    ManyColorTableScope& operator=(const ManyColorTableScope&) = delete;

    ColorSymbolTable& table() const { return table_; }

private:
    LoadSession& session_;
    ColorSymbolTable& table_;
};

// The rest of a load of many colors: the table of the colors present, no entry array and no
// palette. Kept out of loadXpm, so that the pixel loop has the registers to itself.
[[gnu::noinline]] StatusCode loadManyColors(LoadSession& session, const LoadLayout& layout,
                                            const LoadRequest& request) {
    const ManyColorTableScope tableScope(session, layout.declaredColors);
    ColorSymbolTable& table = tableScope.table();
    KernelBlock<uint8_t> rowBuffer;
    if (!allocateRowBuffer(layout, rowBuffer)) return FLT_ERR_MEMORY;
    if (const StatusCode status = readManyColorLines(session.reader, layout, table);
        status != FLT_OK)
        return status;
    request.bitmap->palette = 0;
    // The pixel loop's own copy of the reader, which no call out of line sees (as in
    // readShortSymbolRow).
    CharReader reader = session.reader;
    auto rows = [&](auto readPixel) {
        return deliverRows(reader, layout, rowBuffer.get(), request,
                           [&](CharReader& r, uint8_t* pixels) {
                               return readPixels(r, layout, pixels, readPixel);
                           });
    };
    // The symbol lengths of nearly every such picture, with their loops unrolled.
    switch (layout.charsPerPixel) {
        case 2:
            return rows(
                [&](CharReader& r, uint8_t* p) { return readColorPixel<2>(r, layout, table, p); });
        case 3:
            return rows(
                [&](CharReader& r, uint8_t* p) { return readColorPixel<3>(r, layout, table, p); });
        default:
            return rows(
                [&](CharReader& r, uint8_t* p) { return readColorPixel<0>(r, layout, table, p); });
    }
}

}  // namespace

StatusCode loadXpm(LoadRequest* request, LoadSession& session) {
    // No path, no file: the kernel is not asked to open a null path.
    if (request->fileName == nullptr) return FLT_ERR_OPEN;
    KernelFile file(krnOpen(request->fileName, KRN_OPEN_READ, KRN_PERMISSION_DEFAULT));
    if (!file.isOpen()) return FLT_ERR_OPEN;
    krnSeek(file.get(), 0, 0);
    CharReader& reader = session.reader;
    reader = CharReader{{file.get()}};

    LoadLayout layout;
    if (const StatusCode status = layoutFromValuesLine(reader, layout); status != FLT_OK)
        return status;

    // The kernel copies rows of its bitmap's length out of the row buffer, and the host made the
    // bitmap from what the probe reported; the file may have changed since. A bitmap of another
    // width or depth gets nothing, its palette included.
    const HostBitmap* bitmap = request->bitmap;
    if (bitmap == nullptr || bitmap->width != layout.width ||
        bitmap->bitsPerPixel != layout.bitsPerPixel) {
        return FLT_ERR_UNSUPPORTED;
    }
    if (layout.manyColors) return loadManyColors(session, layout, *request);

    SymbolTableScope table(session.symbols);
    if (!table.create(static_cast<uint32_t>(layout.colorLineCount))) return FLT_ERR_MEMORY;
    KernelBlock<uint8_t> rowBuffer;
    if (!allocateRowBuffer(layout, rowBuffer)) return FLT_ERR_MEMORY;
    KernelBlock<SymbolEntry> entries;
    if (!entries.allocate(static_cast<uint32_t>(layout.colorLineCount))) return FLT_ERR_MEMORY;

    ColorArrays colors;
    if (const StatusCode status =
            readColorLines(reader, layout, session.symbols, entries.get(), colors);
        status != FLT_OK) {
        return status;
    }

    KernelBlock<PaletteEntry> palette;
    if (layout.byteForm) {
        request->bitmap->palette = 0;
    } else {
        if (!palette.allocate(static_cast<uint32_t>(layout.colorLineCount))) return FLT_ERR_MEMORY;
        fillPalette(palette.get(), layout.colorLineCount, colors);
        krnSetBitmapPalette(request->bitmap, palette.get(), layout.colorLineCount);
    }

    return deliverTableRows(session, layout, rowBuffer.get(), *request);
}

}  // namespace xpm
