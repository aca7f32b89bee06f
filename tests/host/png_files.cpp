/*
 * Turns in-memory RGBA pixel arrays into PNG files and back through libpng, and builds single PNG
 * chunks as byte strings. Whole pictures go through the simplified png_image calls; the interlaced
 * writer uses the lower-level write struct, where errors come back by a jump. The chunk builders
 * check none of their arguments, so a caller can join chunks that contradict each other. The
 * picture generators are deterministic, so equal arguments give equal pixels.
 */
#include "png_files.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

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
                // Without alpha the low byte is fixed at 255, so pixels that differ only in alpha
                // share one palette slot.
                const uint32_t key = uint32_t{p.r} << 24 | uint32_t{p.g} << 16 |
                                     uint32_t{p.b} << 8 | (alpha ? p.a : 255u);
                // The size is taken before the insertion, so a new color gets the count of earlier
                // ones: the third distinct color gets index 2. A known color keeps its first
                // index.
                auto [it, added] = slots.try_emplace(key, static_cast<uint8_t>(slots.size()));
                if (added) {
                    colormap.insert(colormap.end(), {p.r, p.g, p.b});
                    if (alpha) colormap.push_back(p.a);
                }
                bytes.push_back(it->second);
            }
            // Past 256 colors the 8-bit index has wrapped (the 257th color got 0), so the
            // collected bytes are useless and nothing is written.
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
    // The first 0 leaves the 8-bit data unconverted, the second is a row stride meaning tightly
    // packed rows. The color map is null for the kinds that have no palette.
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
    // These flags describe the file only until the format is overwritten below with the layout
    // wanted for decoding.
    result.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    result.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    result.color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    image.format = PNG_FORMAT_RGBA;
    result.picture.width = image.width;
    result.picture.height = image.height;
    // Rgba is four single bytes in r, g, b, a order, so libpng can decode straight into the
    // vector. The cast makes the product size_t instead of 32 bits.
    result.picture.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (png_image_finish_read(&image, nullptr, result.picture.pixels.data(), 0, nullptr) == 0) {
        result.error = image.message;
        png_image_free(&image);
        return result;
    }
    result.ok = true;
    return result;
}

namespace {

// libpng reports an error by jumping back to the setjmp, which then returns nonzero. The function
// holds only plain pointers, so the jump skips no destructor; the rows and the file belong to the
// caller.
bool writeRows(png_structp png, png_infop info, std::FILE* file, const PngPicture* picture,
               png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, picture->width, picture->height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);  // interlaces by itself
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool writeInterlacedTestPng(const std::string& path, const PngPicture& picture) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         std::fclose);
    if (!file) return false;
    std::vector<png_bytep> rows(picture.height);
    for (uint32_t y = 0; y < picture.height; ++y)
        rows[y] =
            reinterpret_cast<png_bytep>(const_cast<Rgba*>(&picture.pixels[y * picture.width]));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool ok = info != nullptr && writeRows(png, info, file.get(), &picture, rows.data());
    // Reached after success and failure alike; either pointer may still be null here. The file
    // closes later, when its unique_ptr goes out of scope.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return ok;
}

// Steps a linear congruential generator modulo 2^32 from a fixed seed. The lowest byte is left out
// because its bits repeat soonest. The first state is 0x41C67EA6, so the first pixel is 126, 198,
// 65.
void writeNoisePng(const std::string& path, uint32_t side) {
    PngPicture picture{side, side, {}};
    uint32_t random = 1;
    for (uint32_t i = 0; i < side * side; ++i) {
        random = random * 1103515245u + 12345u;
        picture.pixels.push_back({static_cast<uint8_t>(random >> 8),
                                  static_cast<uint8_t>(random >> 16),
                                  static_cast<uint8_t>(random >> 24), 255});
    }
    ASSERT_TRUE(writeTestPng(path, picture, PngKind::rgb));
}

// The big-endian length counts `data` alone, while the checksum covers type and data. For 13 data
// bytes the chunk starts 0, 0, 0, 13 and is 25 bytes long with a four-letter type.
std::string pngChunk(const std::string& type, const std::string& data) {
    std::string chunk;
    const auto be32 = [&chunk](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(v >> shift & 0xFF);
    };
    be32(static_cast<uint32_t>(data.size()));
    chunk += type + data;
    const std::string crcInput = type + data;
    be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(crcInput.data()),
                                     static_cast<uInt>(crcInput.size()))));
    return chunk;
}

std::string ihdr(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colorType,
                 uint8_t interlace) {
    std::string data;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>(v >> shift & 0xFF);
    data += static_cast<char>(bitDepth);
    data += static_cast<char>(colorType);
    // The compression and filter methods, both 0, the only values the PNG standard defines.
    data += std::string(2, '\0');
    data += static_cast<char>(interlace);
    return pngChunk("IHDR", data);
}

std::string idat(const std::string& rows) {
    std::string packed(compressBound(static_cast<uLong>(rows.size())), '\0');
    // Holds the buffer's capacity going in and the compressed length coming out; the resize then
    // drops the unused tail, which would otherwise end up in the chunk.
    uLongf size = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
    packed.resize(size);
    return pngChunk("IDAT", packed);
}

PngPicture makePicture(uint32_t width, uint32_t height,
                       const std::function<Rgba(uint32_t, uint32_t)>& pixel) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) picture.pixels.push_back(pixel(x, y));
    return picture;
}

PngPicture distinctColors(uint32_t width, uint32_t height, uint32_t n) {
    return makePicture(width, height, [=](uint32_t x, uint32_t y) {
        // Red and green together identify i, which keeps the colors distinct: red repeats every
        // 256 and green then steps by 50. Color 300 is 44, 60, 92. Green reaches 210 at i = 1279
        // and would exceed a byte at 1280.
        const uint32_t i = (y * width + x) < n ? y * width + x : 0;
        return Rgba{static_cast<uint8_t>(i % 256), static_cast<uint8_t>(i / 256 * 50 + 10),
                    static_cast<uint8_t>(i * 37 % 256), 255};
    });
}

}  // namespace hosttest
