// The load: values line, color lines and palette, then the pixel rows.
//
// Resources are held by guards constructed in the order they are acquired (file, symbol table,
// row buffer, entry array, palette block), so every way out, an exception from the row callback
// included, releases the palette, the entry array, the row buffer and the table, and closes the
// file last. A status is returned only after all of that has happened.
#include "reader/load.h"

#include <cstdint>
#include <cstring>

#include "color/color_parser.h"
#include "filter/kernel_guards.h"
#include "reader/char_reader.h"
#include "reader/probe.h"
#include "reader/symbol_table.h"

namespace xpm {
namespace {

// Largest width and height the load accepts. The pixel and row positions of the format are
// 16-bit quantities; with both sides held to this limit, the int32_t counters used below cover
// exactly the same range and width * bytesPerPixel stays far from overflow.
constexpr int32_t maxPictureSide = 32767;

// Longest palette symbol: the symbol field of SymbolEntry and its NUL.
constexpr int32_t maxSymbolLength = static_cast<int32_t>(sizeof(SymbolEntry::symbol)) - 1;

constexpr uint32_t maxPaletteColors = 256;
constexpr int32_t directColorLineCount = 256;
constexpr int32_t directSymbolLength = 2;
constexpr int32_t maxBytesPerPixel = 4;

constexpr int keyLimit = 2;
constexpr int valueLimit = 39;

// The working values fixed by the values line.
struct LoadLayout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t charsPerPixel = 0;
    bool directColor = false;
    int32_t bytesPerPixel = 0;
    int32_t colorLineCount = 0;
};

// The color of each color line by position; palette mode only. Slots start black, so a line
// that has only "s" pairs leaves a defined (0, 0, 0).
struct ColorArrays {
    uint8_t red[maxPaletteColors] = {};
    uint8_t green[maxPaletteColors] = {};
    uint8_t blue[maxPaletteColors] = {};
};

bool isBlank(int32_t c) { return c == ' ' || c == '\t'; }

// The next character that is neither a blank nor a tab (it may be endOfData).
int32_t nextNonBlank(int32_t file) {
    int32_t c;
    do {
        c = readChar(file);
    } while (isBlank(c));
    return c;
}

// Reads the values line and fixes the mode. Rejects, before anything is allocated, every line
// whose values the load cannot handle; the fields start at 0, so a line with fewer than four
// numbers leaves a 0 that one of the checks catches.
StatusCode readLayout(int32_t file, LoadLayout& layout) {
    char text[valuesTextLimit + 1];
    if (!readValuesText(file, text)) return FLT_ERR_REQUEST;
    ValuesLine values;
    parseValuesLine(text, values);

    if (values.colorCount == 0 || values.charsPerPixel <= 0) return FLT_ERR_UNSUPPORTED;
    if (values.width < 1 || values.width > maxPictureSide) return FLT_ERR_UNSUPPORTED;
    if (values.height < 1 || values.height > maxPictureSide) return FLT_ERR_UNSUPPORTED;

    layout.width = values.width;
    layout.height = values.height;
    layout.directColor = values.colorCount > maxPaletteColors;
    if (layout.directColor) {
        // The writer's own form: 256 two-character symbols standing for the byte values, and
        // every pixel written as one symbol per byte. The file's charsPerPixel is not used.
        layout.colorLineCount = directColorLineCount;
        layout.charsPerPixel = directSymbolLength;
        layout.bytesPerPixel = depthForColorCount(values.colorCount) / 8;
    } else {
        // A longer symbol would not fit the entry's symbol field.
        if (values.charsPerPixel > maxSymbolLength) return FLT_ERR_UNSUPPORTED;
        layout.colorLineCount = static_cast<int32_t>(values.colorCount);
        layout.charsPerPixel = values.charsPerPixel;
        layout.bytesPerPixel = 1;
    }
    return FLT_OK;
}

// The color of one value text: "None" as written has a color of its own, a value the parser
// rejects is gray.
void colorOfValue(const char* value, uint8_t& red, uint8_t& green, uint8_t& blue) {
    if (std::strcmp(value, "None") == 0) {
        red = 178;
        green = 192;
        blue = 220;
        return;
    }
    ParsedColor parsed{};
    if (parseColorSpec(value, parsed) == 1) {
        red = parsed.red;
        green = parsed.green;
        blue = parsed.blue;
    } else {
        red = green = blue = 128;
    }
}

// One color line at `position`: its symbol, then key and value pairs. Every pair whose key does
// not begin with "s" sets the color and stores the entry again; a key beginning with "c" ends the
// line, and the rest of it is skipped.
StatusCode readColorLine(int32_t file, const LoadLayout& layout, int32_t position,
                         SymbolEntry& entry, ColorArrays& colors) {
    if (!skipPastQuote(file)) return FLT_ERR_DATA;

    // The symbol is taken as it stands, blanks and quotes included. An end of the data inside
    // it shows up at the next check.
    for (int32_t k = 0; k < layout.charsPerPixel; ++k) {
        entry.symbol[k] = static_cast<char>(readChar(file));
    }
    entry.symbol[layout.charsPerPixel] = '\0';
    entry.colorIndex = static_cast<uint8_t>(position);
    entry.next = nullptr;

    int32_t c = nextNonBlank(file);
    if (c == endOfData) return FLT_ERR_DATA;

    for (;;) {
        char key[keyLimit + 1];
        int keyLength = 0;
        while (keyLength < keyLimit && c != endOfData && !isBlank(c)) {
            key[keyLength++] = static_cast<char>(c);
            c = readChar(file);
        }
        key[keyLength] = '\0';

        // The character behind the key (normally its blank, or the third character of a longer
        // key) is dropped unseen.
        c = nextNonBlank(file);
        if (c == endOfData) return FLT_ERR_DATA;

        char value[valueLimit + 1];
        int valueLength = 0;
        while (valueLength < valueLimit && c != endOfData && c != '"' && !isBlank(c)) {
            value[valueLength++] = static_cast<char>(c);
            c = readChar(file);
        }
        value[valueLength] = '\0';
        while (isBlank(c)) c = readChar(file);

        if (key[0] != 's') {
            uint8_t red = 0, green = 0, blue = 0;
            colorOfValue(value, red, green, blue);
            if (!layout.directColor) {
                colors.red[position] = red;
                colors.green[position] = green;
                colors.blue[position] = blue;
            }
            if (insertSymbol(entry) == 0) return FLT_ERR_MEMORY;

            if (key[0] == 'c') {
                while (c != '"' && c != endOfData) c = readChar(file);
                return FLT_OK;
            }
        }
        if (c == '"') return FLT_OK;
        // Anything else begins the next key.
    }
}

StatusCode readColorLines(int32_t file, const LoadLayout& layout, SymbolEntry* entries,
                          ColorArrays& colors) {
    for (int32_t i = 0; i < layout.colorLineCount; ++i) {
        const StatusCode status = readColorLine(file, layout, i, entries[i], colors);
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

void fillPalette(PaletteEntry* palette, int32_t count, const ColorArrays& colors) {
    for (int32_t i = 0; i < count; ++i) {
        palette[i] = PaletteEntry{colors.blue[i], colors.green[i], colors.red[i], 0};
    }
}

// Reads `length` characters into `symbol` and ends it with a NUL; false at the end of the data.
bool readSymbol(int32_t file, int32_t length, char* symbol) {
    for (int32_t k = 0; k < length; ++k) {
        const int32_t c = readChar(file);
        if (c == endOfData) return false;
        symbol[k] = static_cast<char>(c);
    }
    symbol[length] = '\0';
    return true;
}

// Decodes one pixel row into `row`: one palette index per pixel, or in direct-color mode one
// byte per symbol, the symbols of a pixel all read before they are looked up.
StatusCode readRow(int32_t file, const LoadLayout& layout, uint8_t* row) {
    if (!skipPastQuote(file)) return FLT_ERR_DATA;
    char symbols[maxBytesPerPixel][maxSymbolLength + 1];
    for (int32_t p = 0; p < layout.width; ++p) {
        for (int32_t j = 0; j < layout.bytesPerPixel; ++j) {
            if (!readSymbol(file, layout.charsPerPixel, symbols[j])) return FLT_ERR_DATA;
        }
        for (int32_t j = 0; j < layout.bytesPerPixel; ++j) {
            const SymbolEntry* entry = findSymbol(symbols[j]);
            if (entry == nullptr) return FLT_ERR_DATA;
            row[p * layout.bytesPerPixel + j] = entry->colorIndex;
        }
    }
    // Whatever follows the last pixel, the closing quote included, up to the comma; the last row
    // may end with the data.
    int32_t c;
    do {
        c = readChar(file);
    } while (c != ',' && c != endOfData);
    return FLT_OK;
}

int32_t rowFlags(int32_t rowIndex, int32_t height) {
    int32_t flags = FLT_ROW_ANY;
    if (rowIndex == 0) flags |= FLT_ROW_FIRST;
    if (rowIndex == height - 1) flags |= FLT_ROW_LAST;
    return flags;
}

// Decodes every row and hands it to the row callback; a callback result other than 1 ends the
// load with that value.
StatusCode deliverRows(int32_t file, const LoadLayout& layout, uint8_t* row,
                       const LoadRequest& request) {
    for (int32_t r = 0; r < layout.height; ++r) {
        const StatusCode status = readRow(file, layout, row);
        if (status != FLT_OK) return status;
        const StatusCode result =
            request.rowCallback(request.callbackContext, request.bitmap, row,
                                rowFlags(r, layout.height), r, 1, request.userData);
        if (result != FLT_OK) return result;
    }
    return FLT_OK;
}

}  // namespace

StatusCode loadXpm(LoadRequest* request) {
    KernelFile file(krnOpen(request->fileName, KRN_OPEN_READ, KRN_PERMISSION_DEFAULT));
    if (!file.isOpen()) return FLT_ERR_OPEN;
    krnSeek(file.get(), 0, 0);
    resetReader();

    LoadLayout layout;
    if (const StatusCode status = readLayout(file.get(), layout); status != FLT_OK) return status;

    SymbolTableScope table;
    if (!table.create()) return FLT_ERR_MEMORY;
    KernelBlock<uint8_t> rowBuffer;
    if (!rowBuffer.allocate(uint64_t{static_cast<uint32_t>(layout.width)} *
                            static_cast<uint32_t>(layout.bytesPerPixel))) {
        return FLT_ERR_MEMORY;
    }
    KernelBlock<SymbolEntry> entries;
    if (!entries.allocate(static_cast<uint32_t>(layout.colorLineCount))) return FLT_ERR_MEMORY;

    ColorArrays colors;
    if (const StatusCode status = readColorLines(file.get(), layout, entries.get(), colors);
        status != FLT_OK) {
        return status;
    }

    KernelBlock<PaletteEntry> palette;
    if (layout.directColor) {
        request->bitmap->palette = 0;
    } else {
        if (!palette.allocate(static_cast<uint32_t>(layout.colorLineCount))) return FLT_ERR_MEMORY;
        fillPalette(palette.get(), layout.colorLineCount, colors);
        krnSetBitmapPalette(request->bitmap, palette.get(), layout.colorLineCount);
    }

    return deliverRows(file.get(), layout, rowBuffer.get(), *request);
}

}  // namespace xpm
