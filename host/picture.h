// A picture as the host handles it between the module's kernel bitmaps and PNG files, and the
// conversions between the two.
//
// Kernel bitmaps carry the kernel's byte order (the module only moves bytes):
//   8 bits   one palette index per pixel; palette entries blue, green, red, 0
//   16 bits  RGB 5-5-5 in a little-endian word: bits 10-14 red, 5-9 green, 0-4 blue
//   24 bits  blue, green, red
//   32 bits  blue, green, red, alpha
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "filter/xpmfilter.h"
#include "host/color_lines.h"
#include "kernel/kernel.h"

namespace host {

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// Pixel bytes that grow in place: a large block is extended with realloc, which moves its pages
// instead of copying them, so that a picture decoded row by row never holds two copies.
class PixelBytes {
public:
    PixelBytes() = default;
    ~PixelBytes() { std::free(data_); }
    PixelBytes(PixelBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    PixelBytes& operator=(PixelBytes&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    PixelBytes(const PixelBytes&) = delete;
    PixelBytes& operator=(const PixelBytes&) = delete;

    // Grows or shrinks to `size` bytes, the new ones zero. False, and nothing changed, when
    // memory is short.
    bool tryResize(size_t size) noexcept {
        if (size == 0) {
            std::free(data_);
            data_ = nullptr;
            size_ = 0;
            return true;
        }
        void* grown = std::realloc(data_, size);
        if (grown == nullptr) return false;
        data_ = static_cast<uint8_t*>(grown);
        if (size > size_) std::fill(data_ + size_, data_ + size, uint8_t{0});
        size_ = size;
        return true;
    }
    void resize(size_t size) {
        if (!tryResize(size)) throw std::bad_alloc();
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    // Red, green, blue, alpha for every pixel, row after row from the top; alpha is 255 where
    // the source has none. Empty for an indexed picture read from a PNG (palette or gray), which
    // is held as its indices alone: rgbaOf gives its pixels where they are needed.
    PixelBytes rgba;
    // An indexed source keeps its palette and its indices (one byte per pixel) beside `rgba`;
    // `paletteAlpha` holds the alpha of each palette entry, or nothing when all are opaque.
    std::vector<Rgb> palette;
    std::vector<uint8_t> paletteAlpha;
    PixelBytes indices;
    // The depth of the kernel bitmap that the picture came from; 0 for a PNG.
    int32_t sourceDepth = 0;
    // What the color lines of an XPM source say; empty for a PNG.
    ColorLines colorLines;
    // The frames of an animated PNG, of which the picture is the first; 0 for a still one.
    uint32_t frames = 0;

    bool indexed() const { return !palette.empty(); }
};

// The RGBA bytes of the picture: its own, or those of an indexed picture held as indices alone,
// made from its palette (and palette alpha) into `scratch`.
const PixelBytes& rgbaOf(const Picture& picture, PixelBytes& scratch);

// The red, green, blue and alpha of pixel `i` (row after row) into `out`, from the RGBA bytes or
// from the palette of a picture held as indices alone.
inline void pixelRgba(const Picture& picture, size_t i, uint8_t* out) {
    if (picture.rgba.empty() && picture.indexed()) {
        const uint8_t index = picture.indices[i];
        const Rgb& c = picture.palette[index];
        out[0] = c.red, out[1] = c.green, out[2] = c.blue;
        out[3] = index < picture.paletteAlpha.size() ? picture.paletteAlpha[index] : 255;
        return;
    }
    std::copy_n(&picture.rgba[i * 4], 4, out);
}

// The color that the module gives to "None" in an XPM file. In files whose color lines say None,
// the host takes exactly this color for transparent (palette entries of 8-bit pictures, pixels of
// 24-bit ones); it writes transparent pixels as this color into 8-bit pictures and their color
// lines as None.
inline constexpr Rgb noneColor{FLT_NONE_RED, FLT_NONE_GREEN, FLT_NONE_BLUE};

// Below this alpha a pixel counts as transparent where only opaque and transparent exist (8-bit
// XPM pictures, the terminal).
inline constexpr uint8_t opaqueAlpha = 128;

// The largest width and height that the module loads.
constexpr int32_t maxPictureSide = FLT_MAX_PICTURE_SIDE;

// The most pixels that a picture read may have (--max-pixels), checked from its header before
// anything of its size is allocated: 128 million, 512 MB as RGBA.
inline constexpr uint64_t defaultMaxPixels = 128'000'000;
uint64_t maxPixels();
void setMaxPixels(uint64_t pixels);

// The message for a picture of more pixels than maxPixels().
std::string beyondMaxPixels(int64_t width, int64_t height);

// The red, green and blue bytes at `p` as one number, for sets and maps of colors.
constexpr uint32_t rgbKey(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

inline size_t pixelCount(const Picture& picture) {
    return static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
}

// 5-bit channel to 8 bits, so that 0 stays 0 and 31 becomes 255.
constexpr uint8_t expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// How palette entries of the None color in an 8-bit bitmap are taken.
enum class NoneColor { transparent, opaque };

// Which pixels of a kernel bitmap loaded from an XPM file are transparent. Only pixels of the None
// color are: in an 8-bit bitmap those of the palette entries marked in `entries`; in a 24-bit one,
// when `noneColor` is set, those marked in `pixels` (row after row) or, without such a mask, all
// of them.
struct ClearPixels {
    std::vector<bool> entries;
    bool noneColor = false;
    std::vector<bool> pixels;
};

// The picture held by a kernel bitmap of 8, 16, 24 or 32 bits, its pixels of `clear` transparent.
// `name` is the file that the bitmap was loaded from, for messages. Throws HostError for another
// depth or an index beyond the palette.
Picture pictureFromBitmap(KernelBitmap& bitmap, const std::string& name,
                          const ClearPixels& clear = {});

// How a picture of more than 256 colors is reduced with libimagequant. The defaults were chosen on
// four photographs of 1680 x 1050 to 2560 x 1600 pixels (bench/reduce_colors.sh). Dithered, the
// remapping runs on one core and costs as much as choosing the palette, so the palette is chosen
// at speed 7, still with the library's dither map, and the error is diffused at 0.6 of its
// strength: 0.1 to 0.9 dB closer to the photograph than full diffusion at speed 4, in less time.
// Without dithering the remapping is cheap and speed 3 chooses a slightly better palette.
struct DepthOptions {
    float ditherLevel = 0.6f;  // 0 (none, --no-dither) to 1 (full Floyd-Steinberg diffusion)
    int speed = 0;             // libimagequant's speed, 1 (slowest) to 10; 0 for the default
    int quality = 100;         // the most quality, 0 to 100, that libimagequant aims for

    int speedToUse() const { return speed != 0 ? speed : ditherLevel > 0 ? 7 : 3; }
};

// A kernel bitmap to be saved, and what the conversion to its depth changed.
struct BitmapToSave {
    KernelBitmapPtr bitmap;
    // Depth 8: the palette entries that stand for transparent pixels. They hold the None color,
    // which the module writes as a color; the host writes their color lines as None.
    std::vector<int32_t> clearEntries;
    // Depth 8: the distinct colors of a picture that had more than 256 (transparency counted as
    // one), reduced to 256; 0 when every color was kept.
    size_t reducedFrom = 0;
    // Depth 8: some pixel was neither opaque nor fully transparent and became one of the two.
    bool alphaFlattened = false;
};

// A kernel bitmap of `depth` bits holding the picture. Depth 8 keeps an indexed picture's palette
// and otherwise builds one from the colors in order of their first appearance; a picture of more
// than 256 colors is reduced to 256 with libimagequant (dithered unless options say not). In
// depth 8 a pixel whose alpha is below 128 is transparent (one palette entry of the None color
// for all such pixels) and the others are opaque; depths 16 and 24 drop alpha; 16 keeps the top
// 5 bits of each channel. Throws HostError naming `name`.
BitmapToSave bitmapFromPicture(const Picture& picture, int32_t depth, const std::string& name,
                               const DepthOptions& options = {});

}  // namespace host
