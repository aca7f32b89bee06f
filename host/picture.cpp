#include "host/picture.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "host/error.h"

namespace host {
namespace {

KernelBitmapPtr createBitmap(const Picture& picture, int32_t depth, const std::string& name) {
    KernelBitmapPtr bitmap(krnCreateBitmap(picture.width, picture.height, depth));
    if (!bitmap) throw HostError(name, "out of memory for a bitmap of this size");
    return bitmap;
}

constexpr uint32_t noneKey =
    uint32_t{noneColor.red} << 16 | uint32_t{noneColor.green} << 8 | noneColor.blue;
static_assert(noneKey == 0xB2C0DC);

// The color that a pixel has in an 8-bit picture: its own, or the None color when transparent.
uint32_t eightBitKey(const uint8_t* p) { return p[3] < opaqueAlpha ? noneKey : rgbKey(p); }

Rgb rgbOfKey(uint32_t key) {
    return Rgb{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
               static_cast<uint8_t>(key)};
}

// Palette and indices for depth 8 from the colors of a picture that has no palette, in order of
// first appearance. False when there are more than 256.
bool indexColors(const Picture& picture, std::vector<Rgb>& palette, PixelBytes& indices) {
    std::unordered_map<uint32_t, uint8_t> slots;
    indices.resize(pixelCount(picture));
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint32_t key = eightBitKey(&picture.rgba[i * 4]);
        auto [slot, added] = slots.try_emplace(key, static_cast<uint8_t>(palette.size()));
        if (added) {
            if (palette.size() == 256) return false;
            palette.push_back(rgbOfKey(key));
        }
        indices[i] = slot->second;
    }
    return true;
}

// libimagequant's speed, 1 (slowest) to 10. Its default, 4, took 16 s for a 1024 x 1024 picture
// of many colors; 8 takes 1.4 s there for an error (RMSE) of 3.0 % against 2.6 %.
constexpr int quantizerSpeed = 8;

// libimagequant's objects, released in the reverse order of their making.
struct Quantizer {
    liq_attr* attr = nullptr;
    liq_image* image = nullptr;
    liq_result* result = nullptr;
    ~Quantizer() {
        if (result != nullptr) liq_result_destroy(result);
        if (image != nullptr) liq_image_destroy(image);
        if (attr != nullptr) liq_attr_destroy(attr);
    }
};

// At most 256 colors chosen by libimagequant and every pixel mapped to one of them. Pixels are
// first made opaque or fully transparent, since that is all an 8-bit picture holds; a palette
// entry for transparent pixels becomes the None color.
void quantizeColors(const Picture& picture, const std::string& name, bool dither,
                    std::vector<Rgb>& palette, PixelBytes& indices) {
    PixelBytes flat;
    flat.resize(picture.rgba.size());
    for (size_t i = 0; i < flat.size(); i += 4) {
        const bool clear = picture.rgba[i + 3] < opaqueAlpha;
        for (size_t c = 0; c < 3; ++c) flat[i + c] = clear ? 0 : picture.rgba[i + c];
        flat[i + 3] = clear ? 0 : 255;
    }
    Quantizer q;
    q.attr = liq_attr_create();
    if (q.attr == nullptr || liq_set_max_colors(q.attr, 256) != LIQ_OK ||
        liq_set_speed(q.attr, quantizerSpeed) != LIQ_OK)
        throw HostError(name, "out of memory");
    q.image = liq_image_create_rgba(q.attr, flat.data(), picture.width, picture.height, 0);
    if (q.image == nullptr)
        throw HostError(name, "cannot reduce the colors: the quantizer refused the picture");
    if (liq_image_quantize(q.image, q.attr, &q.result) != LIQ_OK)
        throw HostError(name, "cannot reduce the colors to 256");
    liq_set_dithering_level(q.result, dither ? 1.0f : 0.0f);
    indices.resize(pixelCount(picture));
    if (liq_write_remapped_image(q.result, q.image, indices.data(), indices.size()) != LIQ_OK)
        throw HostError(name, "cannot reduce the colors to 256");
    const liq_palette* colors = liq_get_palette(q.result);
    for (unsigned i = 0; i < colors->count; ++i) {
        const liq_color& c = colors->entries[i];
        palette.push_back(c.a < opaqueAlpha ? noneColor : Rgb{c.r, c.g, c.b});
    }
}

}  // namespace

Picture pictureFromBitmap(KernelBitmap& bitmap, const std::string& name, NoneColor none) {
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
            if (none == NoneColor::transparent && picture.palette.back() == noneColor) {
                picture.paletteAlpha.resize(static_cast<size_t>(colors), 255);
                picture.paletteAlpha[static_cast<size_t>(i)] = 0;
            }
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
                    if (index < picture.paletteAlpha.size()) out[3] = picture.paletteAlpha[index];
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
    bool partlyTransparent = false;
    bool transparent = false;
    std::unordered_set<uint32_t> colors;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const uint8_t alpha = picture.rgba[i + 3];
        if (alpha != 0 && alpha != 255) partlyTransparent = true;
        if (alpha != 255) transparent = true;
        if (colors.size() <= 256) colors.insert(eightBitKey(&picture.rgba[i]));
    }
    if (!partlyTransparent && colors.size() <= 256) return 8;
    return transparent ? 32 : 24;
}

KernelBitmapPtr bitmapFromPicture(const Picture& picture, int32_t depth, const std::string& name,
                                  const DepthOptions& options) {
    if (depth == 8) {
        std::vector<Rgb> palette;
        PixelBytes builtIndices;
        if (picture.indexed()) {
            palette = picture.palette;
            for (size_t i = 0; i < picture.paletteAlpha.size(); ++i)
                if (picture.paletteAlpha[i] < opaqueAlpha) palette[i] = noneColor;
        } else if (!indexColors(picture, palette, builtIndices)) {
            palette.clear();
            quantizeColors(picture, name, options.dither, palette, builtIndices);
        }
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
