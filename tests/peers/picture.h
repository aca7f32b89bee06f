// Decoded pictures, and the peers whose headers cannot stand beside the module's (ImageMagick's
// MagickCore declares an ImageInfo of its own) or need none of it (gdk-pixbuf).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace peers {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};
std::string describe(const Rgb& color);

// A decoded picture: every pixel's color, row 0 first, and whether it is transparent where the
// reader has transparency.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb> pixels;
    std::vector<bool> transparent;  // empty when the reader gives no alpha
    const Rgb& at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// ---- gdk-pixbuf and ImageMagick ---------------------------------------------------------------

// gdk_pixbuf_new_from_file; nothing when it refuses the file (`error` then says why).
std::optional<Picture> readWithGdkPixbuf(const std::string& path, std::string& error);

// ImageMagick's ReadImage, pixels exported as 8-bit components; nothing when it refuses the file.
std::optional<Picture> readWithMagick(const std::string& path, std::string& error);

// ImageMagick's WriteImage of `picture` as XPM (no transparency); false when it fails.
bool writeWithMagick(const Picture& picture, const std::string& path, std::string& error);

}  // namespace peers
