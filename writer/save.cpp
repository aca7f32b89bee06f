// Saving a kernel bitmap as XPM text: the checks, the array name, the file, row access, and
// every line up to the "/* pixels */" comment. The pixel rows are written in save_pixels.cpp.
// The two forms written are those of filter/xpm_format.h.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "filter/xpm_format.h"
#include "module/kernel_guards.h"
#include "writer/row_access.h"
#include "writer/save.h"
#include "writer/save_internal.h"
#include "writer/save_pixels.h"

namespace xpm {
namespace {

bool isIdentifierByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Formats one line into the line buffer and writes it with one krnWrite of its length.
__attribute__((format(printf, 2, 3))) void writeLine(int32_t file, const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length <= 0) return;
    const int longest = static_cast<int>(sizeof line) - 1;
    krnWrite(file, line, length < longest ? length : longest);
}

// Reads the bitmap's shape and, in the palette form, its palette. Called once row access is
// open, since the preparation may have set up the bitmap.
StatusCode layoutFromBitmap(HostBitmap* bitmap, SaveLayout& layout) {
    const StatusCode status = checkBitmap(bitmap);
    if (status != FLT_OK) return status;
    layout.width = bitmap->width;
    layout.height = bitmap->height;
    layout.bitsPerPixel = bitmap->bitsPerPixel;
    layout.rowOrder = bitmap->rowOrder;
    layout.byteForm = layout.bitsPerPixel != 8;
    if (layout.byteForm) {
        layout.colorCount = byteFormColorLines;
        layout.charsPerPixel = byteFormSymbolLength;
        layout.bytesPerPixel = layout.bitsPerPixel / 8;
    } else {
        krnGetBitmapPalette(bitmap, 0, maxPaletteColors, layout.palette);
        layout.colorCount = bitmap->colorCount;
        layout.charsPerPixel = layout.colorCount <= 64 ? 1 : 2;
        layout.bytesPerPixel = 1;
    }
    return FLT_OK;
}

// The number of colors that the values line gives: the palette size, or every value of the
// depth in the byte form (65535, 16777215, 4294967295).
unsigned long valuesLineColors(const SaveLayout& layout) {
    if (!layout.byteForm) return static_cast<unsigned long>(layout.colorCount);
    const uint32_t allBits =
        layout.bitsPerPixel >= 32 ? UINT32_MAX : (uint32_t{1} << layout.bitsPerPixel) - 1;
    return static_cast<unsigned long>(allBits);
}

void writeHeader(int32_t file, const char* arrayName, const SaveLayout& layout) {
    writeLine(file, "/* XPM */\n");
    writeLine(file, "static char *%s[] = {\n", arrayName);
    writeLine(file, "/* width height num_colors chars_per_pixel */\n");
    writeLine(file, "\"   %3d   %3d   %lu            %1d\",\n", layout.width, layout.height,
              valuesLineColors(layout), static_cast<int>(layout.charsPerPixel));
    krnWrite(file, writtenColorsComment, static_cast<int32_t>(sizeof writtenColorsComment - 1));
}

// One color line per color, each with one krnWrite, in the form of filter/xpm_format.h.
void writeColorLines(int32_t file, const SaveLayout& layout, const char* symbols) {
    constexpr std::size_t keyLength = sizeof writtenColorKey - 1;
    char line[1 + byteFormSymbolLength + keyLength + writtenColorValueLength + 3];
    for (int32_t k = 0; k < layout.colorCount; ++k) {
        auto red = static_cast<uint8_t>(k);
        uint8_t green = red;
        uint8_t blue = red;
        if (!layout.byteForm) {
            red = layout.palette[k].red;
            green = layout.palette[k].green;
            blue = layout.palette[k].blue;
        }
        std::size_t length = 0;
        line[length++] = '"';
        if (symbols == nullptr) {
            line[length++] = symbolAlphabet[k];
        } else {
            const char* symbol = symbols + 2 * static_cast<std::size_t>(k);
            line[length++] = symbol[0];
            line[length++] = symbol[1];
        }
        std::memcpy(line + length, writtenColorKey, keyLength);
        length += keyLength;
        char value[writtenColorValueLength];
        writeColorValue(red, green, blue, value);
        std::memcpy(line + length, value, writtenColorValueLength);
        length += writtenColorValueLength;
        line[length++] = '"';
        line[length++] = ',';
        line[length++] = '\n';
        krnWrite(file, line, static_cast<int32_t>(length));
    }
}

}  // namespace

void makeArrayName(const char* fileName, char (&name)[arrayNameSize]) {
    std::size_t length = 0;
    if (fileName != nullptr) {
        while (length < arrayNameLimit && fileName[length] != '\0' && fileName[length] != '.')
            ++length;
    }
    // A name that would be empty or begin with a digit is no C identifier: prefix '_'.
    const bool prefix = length == 0 || (fileName[0] >= '0' && fileName[0] <= '9');
    std::size_t out = 0;
    if (prefix) name[out++] = '_';
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(fileName[i]);
        name[out++] = isIdentifierByte(c) ? static_cast<char>(c) : '_';
    }
    name[out] = '\0';
}

StatusCode checkBitmap(const HostBitmap* bitmap) {
    if (bitmap == nullptr) return FLT_ERR_UNSUPPORTED;
    switch (bitmap->bitsPerPixel) {
        case 8:
            // The palette holds 256 entries and every pixel byte is taken mod colorCount.
            return bitmap->colorCount >= 1 && bitmap->colorCount <= maxPaletteColors
                       ? FLT_OK
                       : FLT_ERR_UNSUPPORTED;
        case 16:
        case 24:
        case 32: return FLT_OK;
        default: return FLT_ERR_UNSUPPORTED;
    }
}

SymbolList makeSymbolList(int32_t colorCount) {
    if (colorCount < 0 || colorCount > maxPaletteColors) return nullptr;
    const auto count = static_cast<std::size_t>(colorCount);
    SymbolList list(static_cast<char*>(moduleAllocate(2 * count + 1)));
    if (!list) return nullptr;
    char* symbols = list.get();
    for (std::size_t k = 0; k < count; ++k) {
        symbols[2 * k] = symbolAlphabet[k / 64];
        symbols[2 * k + 1] = symbolAlphabet[k % 64];
    }
    symbols[2 * count] = '\0';
    return list;
}

StatusCode saveXpm(SaveRequest* request, SaveSession& session) {
    // The record is packed: its fields are copied out rather than used through references.
    HostBitmap* const bitmap = request->bitmap;
    const char* const fileName = request->fileName;

    StatusCode status = checkBitmap(bitmap);
    if (status != FLT_OK) return status;
    // Without its callbacks no row can be fetched; nothing is created then.
    if (request->prepareCallback == nullptr || request->releaseCallback == nullptr ||
        request->rowCallback == nullptr) {
        return FLT_ERR_FAILED;
    }

    char arrayName[arrayNameSize];
    makeArrayName(fileName, arrayName);

    // No path, no file: the kernel is not asked to open a null path.
    if (fileName == nullptr) return FLT_ERR_OPEN;
    // The guards, in the order of module/kernel_guards.h.
    KernelFile file(krnOpen(fileName, KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT));
    if (!file.isOpen()) return FLT_ERR_OPEN;
    // The session's symbol list goes when this scope ends, before the file is closed.
    struct SymbolListScope {
        SaveSession& session;
        ~SymbolListScope() { session.release(); }
    } symbolScope{session};
    SymbolList& symbols = session.symbols;
    RowAccess rows(*request);

    status = rows.prepare();
    request->callbackState = rows.callbackState();
    if (status != FLT_OK) return status;

    SaveLayout layout;
    status = layoutFromBitmap(bitmap, layout);
    if (status != FLT_OK) return status;

    writeHeader(file.get(), arrayName, layout);
    if (layout.charsPerPixel == 2) {
        symbols = makeSymbolList(layout.colorCount);
        if (!symbols) return FLT_ERR_MEMORY;
    }
    writeColorLines(file.get(), layout, symbols.get());
    writeLine(file.get(), "/* pixels */\n");

    status = writePixelRows(file.get(), layout, symbols.get(), rows);
    if (status != FLT_OK) return status;

    // Released before the array is closed, in the order of module/kernel_guards.h.
    rows.end();
    symbols.reset();
    writeLine(file.get(), "\"\n};\n");
    return FLT_OK;
}

}  // namespace xpm
