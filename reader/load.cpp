// The load: values line, color lines and palette, then the pixel rows. Its resources are held by
// guards, released in the order that filter/kernel_guards.h gives.
#include "reader/load.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "color/color_parser.h"
#include "filter/kernel_guards.h"
#include "filter/xpm_format.h"
#include "reader/char_reader.h"
#include "reader/color_symbols.h"
#include "reader/probe.h"
#include "reader/symbol_table.h"

namespace xpm {
namespace {

// With both sides held to FLT_MAX_PICTURE_SIDE, the int32_t counters used below cannot
// overflow, and width * bytesPerPixel stays far from it.
constexpr int32_t maxPictureSide = FLT_MAX_PICTURE_SIDE;

// Longest palette symbol: the symbol field of SymbolEntry and its NUL.
constexpr int32_t maxSymbolLength = static_cast<int32_t>(sizeof(SymbolEntry::symbol)) - 1;

constexpr int32_t maxBytesPerPixel = 4;

constexpr int keyLimit = 2;
constexpr int valueLimit = 39;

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
StatusCode layoutFromValuesLine(int32_t file, LoadLayout& layout) {
    char text[valuesTextLimit + 1];
    if (!readValuesText(file, text)) return FLT_ERR_REQUEST;
    ValuesLine values;
    parseValuesLine(text, values);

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

// The colors of values that the parser does not give: "None" in any case, and a value that the
// parser rejects.
constexpr ParsedColor noneColor{FLT_NONE_RED, FLT_NONE_GREEN, FLT_NONE_BLUE};
constexpr ParsedColor rejectedValueGray{128, 128, 128};

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// "None", "none", "NONE" and every other mix of cases: real files write all of them.
constexpr bool isNoneValue(const char* value) {
    const char* none = "none";
    for (; *none != '\0'; ++value, ++none) {
        if (asciiLower(*value) != *none) return false;
    }
    return *value == '\0';
}
static_assert(isNoneValue("None") && isNoneValue("none") && isNoneValue("NONE"));
static_assert(!isNoneValue("Non") && !isNoneValue("Nonet") && !isNoneValue(""));

ParsedColor colorOfValue(const char* value) {
    if (isNoneValue(value)) return noneColor;
    ParsedColor parsed{};
    return parseColorValue(value, parsed) == 1 ? parsed : rejectedValueGray;
}

// The symbol at the start of a color line: charsPerPixel characters taken as they stand, blanks
// and quotes included. An end of the data inside it shows up at the next check.
void readLineSymbol(int32_t file, int32_t charsPerPixel, char* symbol) {
    for (int32_t k = 0; k < charsPerPixel; ++k) symbol[k] = static_cast<char>(readChar(file));
    symbol[charsPerPixel] = '\0';
}

// Reads up to `limit` characters, `c` first, into `word` and ends it with a NUL. The word ends
// before a blank, the end of the data and, when `quoteEnds`, a double quote; `c` is left at the
// character behind it.
void readWord(int32_t file, int32_t& c, int limit, bool quoteEnds, char* word) {
    int length = 0;
    while (length < limit && c != endOfData && !isBlank(c) && !(quoteEnds && c == '"')) {
        word[length++] = static_cast<char>(c);
        c = readChar(file);
    }
    word[length] = '\0';
}

// One key and its value.
struct ColorPair {
    char key[keyLimit + 1];
    char value[valueLimit + 1];
};

// The keys of a color line. A word of a value that reads as one of them begins the next pair.
bool isKey(const char* word) {
    return std::strcmp(word, "c") == 0 || std::strcmp(word, "m") == 0 ||
           std::strcmp(word, "g") == 0 || std::strcmp(word, "g4") == 0 ||
           std::strcmp(word, "s") == 0;
}

// The key, `c` first: up to two characters before a blank; or the key that readValue has already
// read, with `c` behind it. The character behind the key (normally its blank, or the third
// character of a longer key) is dropped unseen, and the blanks behind that are skipped. False when
// the data ends before the value.
bool readKey(int32_t file, int32_t& c, const char (&pendingKey)[keyLimit + 1], ColorPair& pair) {
    if (pendingKey[0] != '\0') {
        std::memcpy(pair.key, pendingKey, sizeof pair.key);
    } else {
        readWord(file, c, keyLimit, false, pair.key);
    }
    c = nextNonBlank(file);
    return c != endOfData;
}

// The value, `c` first: its first word, then every following word that is not a key, joined by
// one blank ("dark slate grey"), up to 39 characters in all; the words behind the limit are read
// and dropped. A first word longer than the limit is cut as it stands, and its rest begins the
// next key. The word that ends the value as a key is left in `pendingKey` (empty otherwise), and
// `c` at the character behind it, the closing quote or the end of the data.
void readValue(int32_t file, int32_t& c, ColorPair& pair, char (&pendingKey)[keyLimit + 1]) {
    pendingKey[0] = '\0';
    readWord(file, c, valueLimit, true, pair.value);
    const bool firstWordCut = c != '"' && c != endOfData && !isBlank(c);
    if (firstWordCut) return;
    int length = static_cast<int>(std::strlen(pair.value));
    for (;;) {
        while (isBlank(c)) c = readChar(file);
        if (c == '"' || c == endOfData) return;
        char word[valueLimit + 1];
        readWord(file, c, valueLimit, true, word);
        while (c != '"' && c != endOfData && !isBlank(c)) c = readChar(file);  // beyond the limit
        if (isKey(word)) {
            // A key has at most keyLimit characters, so it and its NUL fit.
            std::memcpy(pendingKey, word, sizeof pendingKey);
            return;
        }
        if (length < valueLimit) pair.value[length++] = ' ';
        for (const char* w = word; *w != '\0' && length < valueLimit; ++w)
            pair.value[length++] = *w;
        pair.value[length] = '\0';
    }
}

// One color line: its symbol, read into `symbol`, then key and value pairs. Every pair whose key
// does not begin with "s" hands its color to `storeColor` (which stores the line's symbol
// again, replacing what the line stored before); a key beginning with "c" ends the line, and the
// rest of it is skipped.
template <typename StoreColor>
StatusCode readColorLine(int32_t file, int32_t charsPerPixel, char* symbol, StoreColor storeColor) {
    if (!skipPastQuote(file)) return FLT_ERR_DATA;
    readLineSymbol(file, charsPerPixel, symbol);
    int32_t c = nextNonBlank(file);
    if (c == endOfData) return FLT_ERR_DATA;
    char pendingKey[keyLimit + 1] = "";
    for (;;) {
        ColorPair pair;
        if (!readKey(file, c, pendingKey, pair)) return FLT_ERR_DATA;
        readValue(file, c, pair, pendingKey);
        if (pair.key[0] != 's') {
            const StatusCode status = storeColor(colorOfValue(pair.value));
            if (status != FLT_OK) return status;
            if (pair.key[0] == 'c') {
                // The end of the line: everything up to its closing quote is skipped.
                if (c != '"') skipPastQuote(file);
                return FLT_OK;
            }
        }
        // A key that readValue found goes on as the next pair even at the closing quote, as a
        // key read here would; otherwise the quote ends the line and anything else begins the
        // next key.
        if (c == '"' && pendingKey[0] == '\0') return FLT_OK;
    }
}

// The color lines of a palette picture or of the byte form: entry i carries line i's symbol and
// position; the byte form's lines stand for byte values, so their colors are not kept.
StatusCode readColorLines(int32_t file, const LoadLayout& layout, SymbolEntry* entries,
                          ColorArrays& colors) {
    for (int32_t i = 0; i < layout.colorLineCount; ++i) {
        SymbolEntry& entry = entries[i];
        entry.colorIndex = static_cast<uint8_t>(i);
        entry.next = nullptr;
        const StatusCode status =
            readColorLine(file, layout.charsPerPixel, entry.symbol, [&](const ParsedColor& color) {
                if (!layout.byteForm) {
                    colors.red[i] = color.red;
                    colors.green[i] = color.green;
                    colors.blue[i] = color.blue;
                }
                return insertSymbol(entry) == 0 ? FLT_ERR_MEMORY : FLT_OK;
            });
        if (status != FLT_OK) return status;
    }
    return FLT_OK;
}

// The color lines of a picture of many colors, each symbol stored with its color's pixel. A
// declared count beyond the lines present ends at the first missing one.
StatusCode readManyColorLines(int32_t file, const LoadLayout& layout, ColorSymbolTable& table) {
    for (uint32_t i = 0; i < layout.declaredColors; ++i) {
        char symbol[maxSymbolLength + 1];
        const StatusCode status =
            readColorLine(file, layout.charsPerPixel, symbol, [&](const ParsedColor& color) {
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

// One pixel of a palette picture (one palette index) or of the byte form (one byte per symbol,
// the symbols of a pixel all read before they are looked up) into `pixel`.
StatusCode readTablePixel(int32_t file, const LoadLayout& layout, uint8_t* pixel) {
    char symbols[maxBytesPerPixel][maxSymbolLength + 1];
    for (int32_t j = 0; j < layout.bytesPerPixel; ++j) {
        if (!readSymbol(file, layout.charsPerPixel, symbols[j])) return FLT_ERR_DATA;
    }
    for (int32_t j = 0; j < layout.bytesPerPixel; ++j) {
        const SymbolEntry* entry = findSymbol(symbols[j]);
        if (entry == nullptr) return FLT_ERR_DATA;
        pixel[j] = entry->colorIndex;
    }
    return FLT_OK;
}

// readTablePixel for symbols of CharsPerPixel (1 or 2) characters and BytesPerPixel symbols per
// pixel: the same reads, the same order and the same results, with each symbol found by its
// bytes in the table's direct index.
template <int32_t CharsPerPixel, int32_t BytesPerPixel>
StatusCode readShortSymbolPixel(int32_t file, uint8_t* pixel) {
    static_assert(CharsPerPixel == 1 || CharsPerPixel == 2);
    static_assert(BytesPerPixel >= 1 && BytesPerPixel <= maxBytesPerPixel);
    int32_t first[maxBytesPerPixel];
    int32_t second[maxBytesPerPixel];
    for (int32_t j = 0; j < BytesPerPixel; ++j) {
        first[j] = readChar(file);
        if (first[j] == endOfData) return FLT_ERR_DATA;
        second[j] = 0;
        if constexpr (CharsPerPixel == 2) {
            second[j] = readChar(file);
            if (second[j] == endOfData) return FLT_ERR_DATA;
        }
    }
    for (int32_t j = 0; j < BytesPerPixel; ++j) {
        const int32_t colorIndex = findShortSymbol(static_cast<unsigned char>(first[j]),
                                                   static_cast<unsigned char>(second[j]));
        if (colorIndex < 0) return FLT_ERR_DATA;
        pixel[j] = static_cast<uint8_t>(colorIndex);
    }
    return FLT_OK;
}

// One pixel of a picture of many colors: one symbol, delivered as its color's bytes.
StatusCode readColorPixel(int32_t file, const LoadLayout& layout, const ColorSymbolTable& table,
                          uint8_t* pixel) {
    char symbol[maxSymbolLength + 1];
    if (!readSymbol(file, layout.charsPerPixel, symbol)) return FLT_ERR_DATA;
    const ColorSymbol* entry = table.find(symbol);
    if (entry == nullptr) return FLT_ERR_DATA;
    for (int32_t j = 0; j < layout.bytesPerPixel; ++j) {
        pixel[j] = static_cast<uint8_t>(entry->pixel >> (8 * j));
    }
    return FLT_OK;
}

// Decodes one pixel row into `row`, each pixel's bytes through `readPixel`.
template <typename ReadPixel>
StatusCode readRow(int32_t file, const LoadLayout& layout, uint8_t* row, ReadPixel readPixel) {
    if (!skipPastQuote(file)) return FLT_ERR_DATA;
    const int32_t width = layout.width;
    const int32_t step = layout.bytesPerPixel;
    for (int32_t p = 0; p < width; ++p, row += step) {
        const StatusCode status = readPixel(row);
        if (status != FLT_OK) return status;
    }
    // Whatever follows the last pixel, up to and including the row's closing quote, is skipped.
    // The next row is found at its own opening quote, so a missing comma between two rows costs
    // nothing; the last row may end with the data.
    skipPastQuote(file);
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
template <typename ReadPixel>
StatusCode deliverRows(int32_t file, const LoadLayout& layout, uint8_t* row,
                       const LoadRequest& request, ReadPixel readPixel) {
    for (int32_t r = 0; r < layout.height; ++r) {
        const StatusCode status = readRow(file, layout, row, readPixel);
        if (status != FLT_OK) return status;
        const StatusCode result =
            request.rowCallback(request.callbackContext, request.bitmap, row,
                                rowFlags(r, layout.height), r, 1, request.userData);
        if (result != FLT_OK) return result;
    }
    return FLT_OK;
}

// The rows of a palette picture or of the byte form: the common shapes through the direct index,
// any other through readTablePixel.
StatusCode deliverTableRows(int32_t file, const LoadLayout& layout, uint8_t* row,
                            const LoadRequest& request) {
    auto rows = [&](auto readPixel) { return deliverRows(file, layout, row, request, readPixel); };
    switch (layout.charsPerPixel * 8 + layout.bytesPerPixel) {
        case 1 * 8 + 1:
            return rows([&](uint8_t* p) { return readShortSymbolPixel<1, 1>(file, p); });
        case 2 * 8 + 1:
            return rows([&](uint8_t* p) { return readShortSymbolPixel<2, 1>(file, p); });
        case 2 * 8 + 2:
            return rows([&](uint8_t* p) { return readShortSymbolPixel<2, 2>(file, p); });
        case 2 * 8 + 3:
            return rows([&](uint8_t* p) { return readShortSymbolPixel<2, 3>(file, p); });
        case 2 * 8 + 4:
            return rows([&](uint8_t* p) { return readShortSymbolPixel<2, 4>(file, p); });
        default: return rows([&](uint8_t* p) { return readTablePixel(file, layout, p); });
    }
}

// The buffer that one decoded row is built in: width * bytesPerPixel bytes.
bool allocateRowBuffer(const LoadLayout& layout, KernelBlock<uint8_t>& rowBuffer) {
    return rowBuffer.allocate(uint64_t{static_cast<uint32_t>(layout.width)} *
                              static_cast<uint32_t>(layout.bytesPerPixel));
}

// The many-color table of the running load. It lives with the module rather than in the load's
// frame, like the symbol table, so that a call taking over from a load that its host left can
// still release it.
std::optional<ColorSymbolTable> manyColorTable;

// Makes the running load's many-color table for one scope and releases it when the scope ends.
class ManyColorTableScope {
public:
    explicit ManyColorTableScope(uint32_t lineCount) : table_(manyColorTable.emplace(lineCount)) {}
    ~ManyColorTableScope() { manyColorTable.reset(); }
    ManyColorTableScope(const ManyColorTableScope&) = delete;
    ManyColorTableScope& operator=(const ManyColorTableScope&) = delete;

    ColorSymbolTable& table() const { return table_; }

private:
    ColorSymbolTable& table_;
};

// The rest of a load of many colors: the table of the colors present, no entry array and no
// palette. The row buffer is taken after the table, so it goes back first.
StatusCode loadManyColors(int32_t file, const LoadLayout& layout, const LoadRequest& request) {
    const ManyColorTableScope tableScope(layout.declaredColors);
    ColorSymbolTable& table = tableScope.table();
    KernelBlock<uint8_t> rowBuffer;
    if (!allocateRowBuffer(layout, rowBuffer)) return FLT_ERR_MEMORY;
    if (const StatusCode status = readManyColorLines(file, layout, table); status != FLT_OK)
        return status;
    request.bitmap->palette = 0;
    return deliverRows(file, layout, rowBuffer.get(), request,
                       [&](uint8_t* pixel) { return readColorPixel(file, layout, table, pixel); });
}

}  // namespace

StatusCode loadXpm(LoadRequest* request) {
    KernelFile file(krnOpen(request->fileName, KRN_OPEN_READ, KRN_PERMISSION_DEFAULT));
    if (!file.isOpen()) return FLT_ERR_OPEN;
    krnSeek(file.get(), 0, 0);
    resetReader();

    LoadLayout layout;
    if (const StatusCode status = layoutFromValuesLine(file.get(), layout); status != FLT_OK)
        return status;

    // The kernel copies rows of its bitmap's length out of the row buffer, and the host made the
    // bitmap from what the probe reported; the file may have changed since. A bitmap of another
    // width or depth gets nothing, its palette included.
    const HostBitmap* bitmap = request->bitmap;
    if (bitmap == nullptr || bitmap->width != layout.width ||
        bitmap->bitsPerPixel != layout.bitsPerPixel) {
        return FLT_ERR_UNSUPPORTED;
    }
    if (layout.manyColors) return loadManyColors(file.get(), layout, *request);

    SymbolTableScope table;
    if (!table.create()) return FLT_ERR_MEMORY;
    KernelBlock<uint8_t> rowBuffer;
    if (!allocateRowBuffer(layout, rowBuffer)) return FLT_ERR_MEMORY;
    KernelBlock<SymbolEntry> entries;
    if (!entries.allocate(static_cast<uint32_t>(layout.colorLineCount))) return FLT_ERR_MEMORY;

    ColorArrays colors;
    if (const StatusCode status = readColorLines(file.get(), layout, entries.get(), colors);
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

    return deliverTableRows(file.get(), layout, rowBuffer.get(), *request);
}

void releaseLeftLoad() {
    manyColorTable.reset();
    freeSymbolTable();
}

}  // namespace xpm
