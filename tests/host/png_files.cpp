#include "png_files.h"

#include <png.h>

#include <map>

namespace hosttest {

bool writeTestPng(const std::string& path, const PngPicture& picture, PngKind kind) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> colormap;

    switch (kind) {
        case PngKind::indexed:
        case PngKind::indexedAlpha: {
            const bool alpha = kind == PngKind::indexedAlpha;
            std::map<uint32_t, uint8_t> slots;
            for (const Rgba& p : picture.pixels) {
                const uint32_t key = uint32_t{p.r} << 24 | uint32_t{p.g} << 16 |
                                     uint32_t{p.b} << 8 | (alpha ? p.a : 255u);
                auto [it, added] = slots.try_emplace(key, static_cast<uint8_t>(slots.size()));
                if (added) {
                    colormap.insert(colormap.end(), {p.r, p.g, p.b});
                    if (alpha) colormap.push_back(p.a);
                }
                bytes.push_back(it->second);
            }
            if (slots.size() > 256) return false;
            image.format = alpha ? PNG_FORMAT_RGBA_COLORMAP : PNG_FORMAT_RGB_COLORMAP;
            image.colormap_entries = static_cast<png_uint_32>(slots.size());
            break;
        }
        case PngKind::gray:
            image.format = PNG_FORMAT_GRAY;
            for (const Rgba& p : picture.pixels) bytes.push_back(p.r);
            break;
        case PngKind::rgb:
            image.format = PNG_FORMAT_RGB;
            for (const Rgba& p : picture.pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b});
            break;
        case PngKind::rgba:
            image.format = PNG_FORMAT_RGBA;
            for (const Rgba& p : picture.pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
            break;
    }
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0,
                                           colormap.empty() ? nullptr : colormap.data());
    png_image_free(&image);
    return ok != 0;
}

PngReadResult readTestPng(const std::string& path) {
    PngReadResult result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        result.error = image.message;
        png_image_free(&image);
        return result;
    }
    result.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    result.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    result.color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = PNG_FORMAT_RGBA;
    result.picture.width = image.width;
    result.picture.height = image.height;
    result.picture.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (png_image_finish_read(&image, nullptr, result.picture.pixels.data(), 0, nullptr) == 0) {
        result.error = image.message;
        png_image_free(&image);
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace hosttest
