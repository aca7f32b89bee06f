#include "host/picture.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "host/error.h"

namespace host {
namespace {

// The red, green and blue bytes at `p` as one number, for sets and maps of colors.
constexpr uint32_t rgbKey(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

size_t pixelCount(const Picture& picture) {
    return static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
}

KernelBitmapPtr createBitmap(const Picture& picture, int32_t depth, const std::string& name) {
    KernelBitmapPtr bitmap(krnCreateBitmap(picture.width, picture.height, depth));
    if (!bitmap) throw HostError(name, "out of memory for a bitmap of this size");
    return bitmap;
}

// Palette and indices for depth 8, built from the colors of a picture that has none.
void indexColors(const Picture& picture, const std::string& name, std::vector<Rgb>& palette,
                 PixelBytes& indices) {
    std::unordered_map<uint32_t, uint8_t> slots;
    indices.resize(pixelCount(picture));
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint8_t* p = &picture.rgba[i * 4];
        auto [slot, added] = slots.try_emplace(rgbKey(p), static_cast<uint8_t>(palette.size()));
        if (added) {
            if (palette.size() == 256)
                throw HostError(name, "more than 256 colors: depth 8 holds at most 256");
            palette.push_back(Rgb{p[0], p[1], p[2]});
        }
        indices[i] = slot->second;
    }
}

}  // namespace

bool Picture::hasTransparency() const {
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255) return true;
    return false;
}

Picture pictureFromBitmap(KernelBitmap& bitmap, const std::string& name) {
    const HostBitmap& desc = bitmap.desc;
    const int32_t depth = desc.bitsPerPixel;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        throw HostError(name, "unsupported bitmap depth " + std::to_string(depth));

    Picture picture;
    picture.width = desc.width;
    picture.height = desc.height;
    picture.sourceDepth = depth;
    picture.rgba.resize(pixelCount(picture) * 4);

    if (depth == 8) {
        const int32_t colors = desc.colorCount;
        if (colors < 1 || colors > 256) throw HostError(name, "the picture has no palette");
        for (int32_t i = 0; i < colors; ++i) {
            const PaletteEntry& e = bitmap.paletteEntries[i];
            picture.palette.push_back(Rgb{e.red, e.green, e.blue});
        }
        picture.indices.resize(pixelCount(picture));
    }

    uint8_t* out = picture.rgba.data();
    for (int32_t y = 0; y < desc.height; ++y) {
        const uint8_t* row = krnBitmapRow(&bitmap, y);
        for (int32_t x = 0; x < desc.width; ++x, out += 4) {
            out[3] = 255;
            switch (depth) {
                case 8: {
                    const uint8_t index = row[x];
                    if (index >= picture.palette.size())
                        throw HostError(name, "a pixel refers to palette entry " +
                                                  std::to_string(index) + " of " +
                                                  std::to_string(picture.palette.size()));
                    picture.indices[static_cast<size_t>(y) * desc.width + x] = index;
                    const Rgb& c = picture.palette[index];
                    out[0] = c.red, out[1] = c.green, out[2] = c.blue;
                    break;
                }
                case 16: {
                    const unsigned word = row[x * 2] | unsigned{row[x * 2 + 1]} << 8;
                    out[0] = expand5(word >> 10 & 31);
                    out[1] = expand5(word >> 5 & 31);
                    out[2] = expand5(word & 31);
                    break;
                }
                case 24: {
                    const uint8_t* p = row + x * 3;
                    out[0] = p[2], out[1] = p[1], out[2] = p[0];
                    break;
                }
                case 32: {
                    const uint8_t* p = row + x * 4;
                    out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
                    break;
                }
            }
        }
    }
    return picture;
}

int32_t chooseDepth(const Picture& picture) {
    if (picture.sourceDepth != 0) return picture.sourceDepth;
    const bool transparent = picture.hasTransparency();
    if (transparent) return 32;
    if (picture.indexed()) return 8;
    std::unordered_set<uint32_t> colors;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        colors.insert(rgbKey(&picture.rgba[i]));
        if (colors.size() > 256) return 24;
    }
    return 8;
}

KernelBitmapPtr bitmapFromPicture(const Picture& picture, int32_t depth, const std::string& name) {
    if (depth == 8) {
        std::vector<Rgb> builtPalette;
        PixelBytes builtIndices;
        if (!picture.indexed()) indexColors(picture, name, builtPalette, builtIndices);
        const std::vector<Rgb>& palette = picture.indexed() ? picture.palette : builtPalette;
        const PixelBytes& indices = picture.indexed() ? picture.indices : builtIndices;
        KernelBitmapPtr bitmap = createBitmap(picture, 8, name);
        PaletteEntry entries[256] = {};
        for (size_t i = 0; i < palette.size(); ++i)
            entries[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
        krnSetBitmapPalette(&bitmap->desc, entries, static_cast<int32_t>(palette.size()));
        for (int32_t y = 0; y < picture.height; ++y) {
            const uint8_t* source = &indices[static_cast<size_t>(y) * picture.width];
            std::copy(source, source + picture.width, krnBitmapRow(bitmap.get(), y));
        }
        return bitmap;
    }
    if (depth != 16 && depth != 24 && depth != 32)
        throw HostError(name, "unsupported bitmap depth " + std::to_string(depth));

    KernelBitmapPtr bitmap = createBitmap(picture, depth, name);
    const uint8_t* in = picture.rgba.data();
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* out = krnBitmapRow(bitmap.get(), y);
        for (int32_t x = 0; x < picture.width; ++x, in += 4) {
            switch (depth) {
                case 16: {
                    const unsigned word = (in[0] >> 3u) << 10 | (in[1] >> 3u) << 5 | in[2] >> 3u;
                    *out++ = static_cast<uint8_t>(word & 0xFF);
                    *out++ = static_cast<uint8_t>(word >> 8);
                    break;
                }
                case 24: *out++ = in[2], *out++ = in[1], *out++ = in[0]; break;
                case 32: *out++ = in[2], *out++ = in[1], *out++ = in[0], *out++ = in[3]; break;
            }
        }
    }
    return bitmap;
}

}  // namespace host
