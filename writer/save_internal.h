// save_internal.h - the working values and steps of one save, shared by the writer's sources
// (the pixel rows are in save_pixels.h).
//
// A save runs in this order: check the bitmap, derive the array name, create the file, open row
// access through the request's preparation callback, write the header and the color lines, then
// fetch and write every pixel row, end row access and close the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "filter/xpm_format.h"
#include "filter/xpmfilter.h"
#include "module/module_heap.h"

namespace xpm {

// The 64 symbol characters. A one-character symbol of color k is symbolAlphabet[k]; a
// two-character symbol of color k is symbolAlphabet[k / 64] followed by symbolAlphabet[k % 64].
inline constexpr char symbolAlphabet[] =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// At most this many characters of the file name go into the array name; one leading '_' may
// come on top when the name would otherwise be empty or begin with a digit.
inline constexpr std::size_t arrayNameLimit = 40;
inline constexpr std::size_t arrayNameSize = arrayNameLimit + 2;  // leading '_' and NUL

// Writes the C identifier that names the array: `fileName` up to its first '.', at most 40
// characters, with every byte outside A-Z, a-z, 0-9 and '_' turned into '_', and a leading '_'
// when the result is empty or begins with a digit. A null `fileName` counts as empty.
void makeArrayName(const char* fileName, char (&name)[arrayNameSize]);

// 1 when the bitmap is one this writer can save: 8 bits with 1 to 256 palette colors, or 16, 24
// or 32 bits; otherwise -27. A null bitmap counts as one of no writable depth.
StatusCode checkBitmap(const HostBitmap* bitmap);

// The shape of the text, taken from the bitmap once row access is open.
struct SaveLayout {
    bool byteForm = false;      // 16, 24 or 32 bits: every pixel byte gets a symbol of its own
    int32_t colorCount = 0;     // palette colors, or 256 in the byte form
    int32_t charsPerPixel = 1;  // characters of one symbol: 1 or 2
    int32_t bytesPerPixel = 1;  // bytes of one pixel in the row buffer (1 in the palette form)
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t rowOrder = 1;
    PaletteEntry palette[maxPaletteColors] = {};  // palette form only
};

// The two characters of every two-character symbol, color after color, plus a NUL; it comes
// from moduleAllocate.
struct ModuleHeapDeleter {
    void operator()(char* block) const { moduleRelease(block); }
};
using SymbolList = std::unique_ptr<char, ModuleHeapDeleter>;

// Allocates and fills the symbol list for `colorCount` colors; null when memory is short.
SymbolList makeSymbolList(int32_t colorCount);

}  // namespace xpm
