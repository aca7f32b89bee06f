// save_internal.h - the layout of one save's text, shared by the writer's sources (the pixel
// rows are in save_pixels.h): its symbols and the shape that the bitmap gives it.
#pragma once

#include <cstdint>

#include "filter/xpm_format.h"
#include "filter/xpmfilter.h"

namespace xpm {

// The 64 symbol characters. A one-character symbol of color k is symbolAlphabet[k]; a
// two-character symbol of color k is symbolAlphabet[k / 64] followed by symbolAlphabet[k % 64].
inline constexpr char symbolAlphabet[] =
    ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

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

}  // namespace xpm
