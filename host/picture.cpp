#include "host/picture.h"

#include <algorithm>
#include <memory>

#include "host/error.h"
#include "host/imagequant.h"

namespace host {

namespace {
uint64_t maxPixelsSet = defaultMaxPixels;
}  // namespace

const PixelBytes& rgbaOf(const Picture& picture, PixelBytes& scratch) {
    if (!picture.rgba.empty() || !picture.indexed()) return picture.rgba;
    scratch.resize(picture.indices.size() * 4);
    for (size_t i = 0; i < picture.indices.size(); ++i) pixelRgba(picture, i, &scratch[i * 4]);
    return scratch;
}

uint64_t maxPixels() { return maxPixelsSet; }
void setMaxPixels(uint64_t pixels) { maxPixelsSet = pixels; }

std::string beyondMaxPixels(int64_t width, int64_t height) {
    return "too large: " + std::to_string(width) + " x " + std::to_string(height) + " is " +
           std::to_string(width * height) + " pixels, more than " + std::to_string(maxPixels()) +
           " (--max-pixels raises the limit)";
}
namespace {

KernelBitmapPtr createBitmap(const Picture& picture, int32_t depth, const std::string& name) {
    KernelBitmapPtr bitmap(krnCreateBitmap(picture.width, picture.height, depth));
    if (!bitmap) throw HostError(name, "out of memory for a bitmap of this size");
    return bitmap;
}

// The key of transparent pixels in an 8-bit picture: apart from every color, an opaque pixel of
// the None color included, so that only the transparent pixels' entry is written as None.
constexpr uint32_t clearKey = uint32_t{1} << 24;

// The color that a pixel has in an 8-bit picture: its own, or clearKey when transparent.
uint32_t eightBitKey(const uint8_t* p) { return p[3] < opaqueAlpha ? clearKey : rgbKey(p); }

Rgb rgbOfKey(uint32_t key) {
    if (key == clearKey) return noneColor;
    return Rgb{static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
               static_cast<uint8_t>(key)};
}

// What an 8-bit picture keeps of a picture without a palette.
struct ColorCensus {
    size_t colors = 0;  // distinct colors, transparency counted as one
    bool partialAlpha = false;
};

// The colors are counted with one bit for each of the 2^24: a photograph's 2 million pixels
// take a few milliseconds, where a hash set takes a tenth of a second. The bits come from calloc,
// whose block of this size is fresh zero pages, so a small picture touches only a few of them.
ColorCensus takeCensus(const Picture& picture) {
    ColorCensus census;
    if (picture.rgba.empty() && picture.indexed()) {
        // Held as indices: partial alpha is that of an entry in use; the palette is kept, so its
        // colors need no count.
        std::vector<bool> used(picture.palette.size(), false);
        for (size_t i = 0; i < picture.indices.size(); ++i) used[picture.indices[i]] = true;
        for (size_t i = 0; i < picture.paletteAlpha.size() && i < used.size(); ++i)
            if (used[i] && picture.paletteAlpha[i] != 0 && picture.paletteAlpha[i] != 255)
                census.partialAlpha = true;
        census.colors = picture.palette.size();
        return census;
    }
    constexpr size_t words = (size_t{1} << 24) / 64;
    const std::unique_ptr<uint64_t, decltype(&std::free)> seen(
        static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t))), &std::free);
    if (!seen) throw std::bad_alloc();
    bool clear = false;
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const uint8_t* p = &picture.rgba[i];
        if (p[3] != 0 && p[3] != 255) census.partialAlpha = true;
        if (p[3] < opaqueAlpha) {
            clear = true;
            continue;
        }
        const uint32_t key = rgbKey(p);
        uint64_t& word = seen.get()[key / 64];
        const uint64_t bit = uint64_t{1} << (key % 64);
        census.colors += (word & bit) == 0 ? 1 : 0;
        word |= bit;
    }
    census.colors += clear ? 1 : 0;
    return census;
}

// The palette slots of at most 256 colors: open addressing in a table four times that size, so
// that a probe mostly ends at once (a hash map took most of the time of a 4096 x 4096 picture).
class ColorSlots {
public:
    // The slot of `key`; `add` gives the slot of a key not seen before.
    template <typename Add>
    uint8_t find(uint32_t key, Add add) {
        size_t at = (key * 2654435761u) >> (32 - bits) & (size - 1);
        while (keys_[at] != key) {
            if (keys_[at] == empty) {
                keys_[at] = key;
                slots_[at] = add();
                break;
            }
            at = (at + 1) & (size - 1);
        }
        return slots_[at];
    }

private:
    static constexpr int bits = 10;
    static constexpr size_t size = size_t{1} << bits;
    static_assert(size >= 4 * 256, "room for 256 colors at a quarter full");
    static constexpr uint32_t empty = UINT32_MAX;  // no color key and not clearKey
    std::vector<uint32_t> keys_ = std::vector<uint32_t>(size, empty);
    std::vector<uint8_t> slots_ = std::vector<uint8_t>(size);
};

// Palette and indices for depth 8 from the colors of a picture that has no palette and at most
// 256 colors, in order of first appearance.
void indexColors(const Picture& picture, std::vector<Rgb>& palette, PixelBytes& indices,
                 std::vector<int32_t>& clearEntries) {
    ColorSlots slots;
    indices.resize(pixelCount(picture));
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint32_t key = eightBitKey(&picture.rgba[i * 4]);
        indices[i] = slots.find(key, [&] {
            if (key == clearKey) clearEntries.push_back(static_cast<int32_t>(palette.size()));
            palette.push_back(rgbOfKey(key));
            return static_cast<uint8_t>(palette.size() - 1);
        });
    }
}

// The quantizer may give transparency several entries: every transparent pixel takes the first,
// which alone is written as None (netpbm refuses a file of two None lines), and the others stay
// unused.
void mergeClearEntries(size_t paletteSize, PixelBytes& indices,
                       std::vector<int32_t>& clearEntries) {
    std::vector<bool> clear(paletteSize, false);
    for (const int32_t entry : clearEntries) clear[static_cast<size_t>(entry)] = true;
    const auto first = static_cast<uint8_t>(clearEntries.front());
    for (size_t i = 0; i < indices.size(); ++i)
        if (clear[indices[i]]) indices[i] = first;
    clearEntries.resize(1);
}

// libimagequant's objects, released in the reverse order of their making.
struct Quantizer {
    const ImageQuant& liq;
    liq_attr* attr = nullptr;
    liq_image* image = nullptr;
    liq_result* result = nullptr;
    ~Quantizer() {
        if (result != nullptr) liq.resultDestroy(result);
        if (image != nullptr) liq.imageDestroy(image);
        if (attr != nullptr) liq.attrDestroy(attr);
    }
};

// At most 256 colors chosen by libimagequant and every pixel mapped to one of them. Pixels are
// first made opaque or fully transparent, since that is all an 8-bit picture holds; a palette
// entry for transparent pixels becomes the None color.
void quantizeColors(const Picture& picture, const std::string& name, const DepthOptions& options,
                    std::vector<Rgb>& palette, PixelBytes& indices,
                    std::vector<int32_t>& clearEntries) {
    PixelBytes flat;
    flat.resize(picture.rgba.size());
    for (size_t i = 0; i < flat.size(); i += 4) {
        const bool clear = picture.rgba[i + 3] < opaqueAlpha;
        for (size_t c = 0; c < 3; ++c) flat[i + c] = clear ? 0 : picture.rgba[i + c];
        flat[i + 3] = clear ? 0 : 255;
    }
    Quantizer q{imageQuant(name)};
    q.attr = q.liq.attrCreate();
    if (q.attr == nullptr || q.liq.setMaxColors(q.attr, 256) != LIQ_OK ||
        q.liq.setSpeed(q.attr, options.speedToUse()) != LIQ_OK ||
        q.liq.setQuality(q.attr, 0, options.quality) != LIQ_OK)
        throw HostError(name, "out of memory");
    q.image = q.liq.imageCreateRgba(q.attr, flat.data(), picture.width, picture.height, 0);
    if (q.image == nullptr)
        throw HostError(name, "cannot reduce the colors: the quantizer refused the picture");
    if (q.liq.imageQuantize(q.image, q.attr, &q.result) != LIQ_OK)
        throw HostError(name, "cannot reduce the colors to 256");
    q.liq.setDitheringLevel(q.result, options.ditherLevel);
    indices.resize(pixelCount(picture));
    if (q.liq.writeRemappedImage(q.result, q.image, indices.data(), indices.size()) != LIQ_OK)
        throw HostError(name, "cannot reduce the colors to 256");
    const liq_palette* colors = q.liq.getPalette(q.result);
    for (unsigned i = 0; i < colors->count; ++i) {
        const liq_color& c = colors->entries[i];
        if (c.a < opaqueAlpha) clearEntries.push_back(static_cast<int32_t>(i));
        palette.push_back(c.a < opaqueAlpha ? noneColor : Rgb{c.r, c.g, c.b});
    }
    if (clearEntries.size() > 1) mergeClearEntries(palette.size(), indices, clearEntries);
}

// Indices of an indexed picture with several transparent palette entries in which every
// transparent pixel takes the first of them, which alone stays in `result.clearEntries`: netpbm
// refuses a file of two None lines ("multiple NONE entries"). The others stay unused.
void keepOneClearEntry(const Picture& picture, PixelBytes& indices, BitmapToSave& result) {
    const auto first = static_cast<uint8_t>(result.clearEntries.front());
    indices.resize(picture.indices.size());
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint8_t index = picture.indices[i];
        const bool clear =
            index < picture.paletteAlpha.size() && picture.paletteAlpha[index] < opaqueAlpha;
        indices[i] = clear ? first : index;
    }
    result.clearEntries.resize(1);
}

// The depth-8 form of a picture: its palette (the None color for transparent entries), indices
// and what was lost on the way.
BitmapToSave eightBitBitmap(const Picture& picture, const std::string& name,
                            const DepthOptions& options) {
    BitmapToSave result;
    std::vector<Rgb> palette;
    PixelBytes builtIndices;
    const ColorCensus census = takeCensus(picture);
    result.alphaFlattened = census.partialAlpha;
    if (picture.indexed()) {
        palette = picture.palette;
        for (size_t i = 0; i < picture.paletteAlpha.size(); ++i) {
            if (picture.paletteAlpha[i] >= opaqueAlpha) continue;
            palette[i] = noneColor;
            result.clearEntries.push_back(static_cast<int32_t>(i));
        }
        if (result.clearEntries.size() > 1) keepOneClearEntry(picture, builtIndices, result);
    } else if (census.colors <= 256) {
        indexColors(picture, palette, builtIndices, result.clearEntries);
    } else {
        result.reducedFrom = census.colors;
        quantizeColors(picture, name, options, palette, builtIndices, result.clearEntries);
    }
    const PixelBytes& indices = builtIndices.empty() ? picture.indices : builtIndices;
    result.bitmap = createBitmap(picture, 8, name);
    PaletteEntry entries[256] = {};
    for (size_t i = 0; i < palette.size(); ++i)
        entries[i] = PaletteEntry{palette[i].blue, palette[i].green, palette[i].red, 0};
    krnSetBitmapPalette(&result.bitmap->desc, entries, static_cast<int32_t>(palette.size()));
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* source = &indices[static_cast<size_t>(y) * picture.width];
        std::copy(source, source + picture.width, krnBitmapRow(result.bitmap.get(), y));
    }
    return result;
}

// The palette of an 8-bit bitmap; entries of the None color that `clear` marks are transparent.
void takeBitmapPalette(const KernelBitmap& bitmap, Picture& picture, const std::string& name,
                       const ClearPixels& clear) {
    const int32_t colors = bitmap.desc.colorCount;
    if (colors < 1 || colors > 256) throw HostError(name, "the picture has no palette");
    for (int32_t i = 0; i < colors; ++i) {
        const PaletteEntry& e = bitmap.paletteEntries[i];
        picture.palette.push_back(Rgb{e.red, e.green, e.blue});
        const auto entry = static_cast<size_t>(i);
        if (entry < clear.entries.size() && clear.entries[entry] &&
            picture.palette.back() == noneColor) {
            picture.paletteAlpha.resize(static_cast<size_t>(colors), 255);
            picture.paletteAlpha[entry] = 0;
        }
    }
}

// Row `y` of an 8-bit bitmap: its indices, and their colors in 8-bit RGBA.
void takeIndexedRow(const uint8_t* row, size_t y, Picture& picture, const std::string& name) {
    const auto width = static_cast<size_t>(picture.width);
    uint8_t* indices = picture.indices.data() + y * width;
    uint8_t* out = picture.rgba.data() + y * width * 4;
    for (size_t x = 0; x < width; ++x, out += 4) {
        const uint8_t index = row[x];
        if (index >= picture.palette.size())
            throw HostError(name, "a pixel refers to palette entry " + std::to_string(index) +
                                      " of " + std::to_string(picture.palette.size()));
        indices[x] = index;
        const Rgb& c = picture.palette[index];
        out[0] = c.red, out[1] = c.green, out[2] = c.blue;
        out[3] = index < picture.paletteAlpha.size() ? picture.paletteAlpha[index] : 255;
    }
}

// Pixels of exactly the None color made transparent: those that `mask` marks, or every one when
// it is empty.
void clearNonePixels(Picture& picture, const std::vector<bool>& mask) {
    const bool masked = mask.size() == pixelCount(picture);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        uint8_t* p = &picture.rgba[i];
        if (Rgb{p[0], p[1], p[2]} == noneColor && (!masked || mask[i / 4])) p[3] = 0;
    }
}

// A row of 16, 24 or 32 bits per pixel in 8-bit RGBA.
void takeTrueColorRow(const uint8_t* row, int32_t depth, size_t width, uint8_t* out) {
    for (size_t x = 0; x < width; ++x, out += 4) {
        if (depth == 16) {
            const unsigned word = row[x * 2] | unsigned{row[x * 2 + 1]} << 8;
            out[0] = expand5(word >> 10 & 31);
            out[1] = expand5(word >> 5 & 31);
            out[2] = expand5(word & 31);
            out[3] = 255;
        } else {
            const uint8_t* p = row + x * static_cast<size_t>(depth / 8);
            out[0] = p[2], out[1] = p[1], out[2] = p[0];
            out[3] = depth == 32 ? p[3] : 255;
        }
    }
}

}  // namespace

Picture pictureFromBitmap(KernelBitmap& bitmap, const std::string& name, const ClearPixels& clear) {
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
        takeBitmapPalette(bitmap, picture, name, clear);
        picture.indices.resize(pixelCount(picture));
    }
    const auto width = static_cast<size_t>(desc.width);
    for (int32_t y = 0; y < desc.height; ++y) {
        const uint8_t* row = krnBitmapRow(&bitmap, y);
        if (depth == 8)
            takeIndexedRow(row, static_cast<size_t>(y), picture, name);
        else
            takeTrueColorRow(row, depth, width,
                             picture.rgba.data() + static_cast<size_t>(y) * width * 4);
    }
    // An ordinary XPM file of more than 256 colors arrives at 24 bits, its None pixels in the None
    // color (the byte form's 24 bits are the caller's to keep opaque).
    if (depth == 24 && clear.noneColor) clearNonePixels(picture, clear.pixels);
    return picture;
}

BitmapToSave bitmapFromPicture(const Picture& picture, int32_t depth, const std::string& name,
                               const DepthOptions& options) {
    if (depth == 8) return eightBitBitmap(picture, name, options);
    if (depth != 16 && depth != 24 && depth != 32)
        throw HostError(name, "unsupported bitmap depth " + std::to_string(depth));

    BitmapToSave result;
    result.bitmap = createBitmap(picture, depth, name);
    KernelBitmap* bitmap = result.bitmap.get();
    PixelBytes scratch;
    const uint8_t* in = rgbaOf(picture, scratch).data();
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* out = krnBitmapRow(bitmap, y);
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
    return result;
}

}  // namespace host
