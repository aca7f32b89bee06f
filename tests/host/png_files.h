// PNG files for the tests, written and read with libpng's simplified interface, independently
// of the host's own PNG code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hosttest {

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Rgba> pixels;  // row after row from the top
    Rgba at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

enum class PngKind {
    indexed,       // palette of the distinct colors, alpha ignored
    indexedAlpha,  // palette of the distinct colors with their alpha (a tRNS chunk)
    gray,          // 8-bit gray from the red channel
    rgb,
    rgba,
};

// A picture whose pixel at (x, y) is pixel(x, y).
PngPicture makePicture(uint32_t width, uint32_t height,
                       const std::function<Rgba(uint32_t, uint32_t)>& pixel);

// n distinct opaque colors (n <= 1280), one per pixel of a row-major w x h picture, the pixels
// beyond the n-th repeating the first.
PngPicture distinctColors(uint32_t width, uint32_t height, uint32_t n);

// Writes `picture` as a PNG of the given kind; returns false when libpng refuses.
bool writeTestPng(const std::string& path, const PngPicture& picture, PngKind kind);

struct PngReadResult {
    bool ok = false;
    std::string error;
    bool indexed = false;   // the file holds a palette picture
    bool hasAlpha = false;  // the file holds an alpha channel or tRNS
    bool color = false;     // the file is not gray
    PngPicture picture;     // every pixel as 8-bit red, green, blue, alpha
};

PngReadResult readTestPng(const std::string& path);

// Writes a side x side RGB PNG of pseudo-random pixels, whose XPM text at 24 bits is six bytes
// per pixel; a failed write fails the test.
void writeNoisePng(const std::string& path, uint32_t side);

// Writes `picture` as an interlaced (Adam7) 8-bit RGBA PNG with libpng's own interlacing.
bool writeInterlacedTestPng(const std::string& path, const PngPicture& picture);

// PNG files of raw chunks, for damaged and lying files.
inline const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);
// A chunk with its length and checksum.
std::string pngChunk(const std::string& type, const std::string& data);
std::string ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                 uint8_t interlace = 0);
// An IDAT chunk holding `rows` (filter bytes included) compressed with zlib.
std::string idat(const std::string& rows);

}  // namespace hosttest
