// PNG files read and written with libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/picture.h"

namespace host {

// Reads any PNG: palette pictures keep their palette and indices; gray, 16-bit and low-depth
// pictures become 8-bit red, green, blue, with alpha from an alpha channel or a tRNS chunk.
// Throws HostError naming `name` when the file cannot be read, is no PNG or is broken.
//
// The file is read in pieces and the pixel rows are held only as libpng delivers them, so memory
// grows with the data decoded, not with the size that the header declares; libpng's limits are
// set to the largest picture the module handles (maxPictureSide) and 1 MB for one chunk.
// `fd` is read from its start, whatever its position.
Picture readPngFile(int fd, const std::string& name);

// The same for a PNG file held in memory; `name` is what messages call it.
Picture readPngBytes(const uint8_t* data, size_t size, const std::string& name);

// What a PNG file's header chunk (IHDR) says.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;   // bits per sample: 1, 2, 4, 8 or 16
    int colorType = 0;  // 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGBA
    bool interlaced = false;
};

// The header of the PNG file whose first bytes are `head` (its signature included). Throws
// HostError naming `name` when the header is missing, damaged or says what no PNG may.
PngHeader readPngHeader(const std::string& head, const std::string& name);

// The bit depth and color type in words: "8-bit RGBA", "1-bit gray", "16-bit gray+alpha",
// "4-bit palette".
std::string describePngHeader(const PngHeader& header);

enum class PngLayout {
    indexed,  // the picture's palette and indices
    rgb,      // red, green, blue; alpha dropped
    rgba,     // red, green, blue, alpha
};

// Writes the picture to `file` as a PNG of the given layout; `indexed` needs an indexed picture.
// Throws HostError naming `name` when libpng fails or the stream reports a write error.
void writePng(std::FILE* file, const Picture& picture, PngLayout layout, const std::string& name);

}  // namespace host
