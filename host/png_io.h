// PNG files read and written with libpng.
#pragma once

#include <cstdio>
#include <string>

#include "host/picture.h"

namespace host {

// Reads any PNG: palette pictures keep their palette and indices; gray, 16-bit and low-depth
// pictures become 8-bit red, green, blue, with alpha from an alpha channel or a tRNS chunk.
// Throws HostError naming `path` when the file cannot be read, is no PNG or is broken.
Picture readPng(const std::string& path);

enum class PngLayout {
    indexed,  // the picture's palette and indices
    rgb,      // red, green, blue; alpha dropped
    rgba,     // red, green, blue, alpha
};

// Writes the picture to `file` as a PNG of the given layout; `indexed` needs an indexed picture.
// Throws HostError naming `name` when libpng fails or the stream reports a write error.
void writePng(std::FILE* file, const Picture& picture, PngLayout layout, const std::string& name);

}  // namespace host
