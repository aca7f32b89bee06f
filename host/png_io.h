// PNG files read and written with libpng.
#pragma once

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

enum class PngLayout {
    indexed,  // the picture's palette and indices
    rgb,      // red, green, blue; alpha dropped
    rgba,     // red, green, blue, alpha
};

// Writes the picture to `file` as a PNG of the given layout; `indexed` needs an indexed picture.
// Throws HostError naming `name` when libpng fails or the stream reports a write error.
void writePng(std::FILE* file, const Picture& picture, PngLayout layout, const std::string& name);

}  // namespace host
