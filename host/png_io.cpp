#include "host/png_io.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "host/error.h"

namespace host {
namespace {

// libpng reports an error by calling onPngError, which records the message and jumps back to
// the setjmp of the function that called libpng. Those functions below hold plain data only, so
// that the jump skips no destructor; everything that owns memory lives in their callers.
struct PngErrorState {
    char message[256];
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}  // ancillary trouble is not worth a word

// Reads from the FILE that is the io pointer; a short read is the end of the file, which
// libpng's own reader reports only as "Read Error".
void readFromFile(png_structp png, png_bytep data, size_t length) {
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) != length)
        png_error(png, std::ferror(file) != 0 ? "read error" : "the file ends too early");
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    int colorType;
    int paletteSize;
    png_color palette[256];
    int alphaSize;  // tRNS entries of a palette picture
    png_byte alpha[256];
    size_t rowBytes;
};

// Reads the chunks before the pixels and sets up the transformations: palette pictures deliver
// one index byte per pixel, all others 8-bit red, green, blue, alpha.
bool readHeader(png_structp png, png_infop info, std::FILE* file, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, file, readFromFile);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->colorType = png_get_color_type(png, info);
    if (header->colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) != 0 && count > 0 && count <= 256) {
            std::memcpy(header->palette, palette, sizeof(png_color) * static_cast<size_t>(count));
            header->paletteSize = count;
        }
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_color_16p ignored = nullptr;
        if (png_get_tRNS(png, info, &alpha, &alphaCount, &ignored) != 0 && alpha != nullptr &&
            alphaCount > 0) {
            if (alphaCount > 256) alphaCount = 256;
            std::memcpy(header->alpha, alpha, static_cast<size_t>(alphaCount));
            header->alphaSize = alphaCount;
        }
        png_set_packing(png);
    } else {
        png_set_expand(png);  // gray below 8 bits to 8, tRNS to an alpha channel
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

struct WriteLayout {
    png_uint_32 width;
    png_uint_32 height;
    int colorType;
    int bitDepth;
    const png_color* palette;
    int paletteSize;
};

bool writeAll(png_structp png, png_infop info, std::FILE* file, const WriteLayout* layout,
              png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, layout->width, layout->height, layout->bitDepth, layout->colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, layout->palette, layout->paletteSize);
    png_write_info(png, info);
    if (layout->bitDepth < 8) png_set_packing(png);  // one index byte per pixel in, packed out
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

Picture readPng(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw HostError(path, "is a directory");
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) throw HostError(path, std::string("cannot open file: ") + std::strerror(errno));
    unsigned char signature[8];
    errno = 0;
    const size_t got = std::fread(signature, 1, sizeof signature, file.get());
    if (got != sizeof signature && std::ferror(file.get()) != 0)
        throw HostError(path, std::string("cannot read file: ") + std::strerror(errno));
    if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0)
        throw HostError(path, "not a PNG file");

    PngErrorState errors{};
    ReadStructs png;
    png.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
    if (png.png != nullptr) png.info = png_create_info_struct(png.png);
    if (png.info == nullptr) throw HostError(path, "out of memory");

    auto header = std::make_unique<PngHeader>();
    if (!readHeader(png.png, png.info, file.get(), header.get()))
        throw HostError(path, std::string("broken PNG: ") + errors.message);
    if (header->width > static_cast<png_uint_32>(maxPictureSide) ||
        header->height > static_cast<png_uint_32>(maxPictureSide))
        throw HostError(
            path, "too large: at most " + std::to_string(maxPictureSide) + " pixels wide and high");
    const bool indexed = header->colorType == PNG_COLOR_TYPE_PALETTE;
    if (indexed && header->paletteSize == 0) throw HostError(path, "broken PNG: no palette");
    const size_t width = header->width;
    const size_t height = header->height;
    if (header->rowBytes != width * (indexed ? 1 : 4))
        throw HostError(path, "broken PNG: unexpected row layout");

    std::vector<uint8_t> pixels(header->rowBytes * height);
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * header->rowBytes;
    if (!readRows(png.png, rows.data()))
        throw HostError(path, std::string("broken PNG: ") + errors.message);

    Picture picture;
    picture.width = static_cast<int32_t>(width);
    picture.height = static_cast<int32_t>(height);
    if (!indexed) {
        picture.rgba = std::move(pixels);
        return picture;
    }
    for (int i = 0; i < header->paletteSize; ++i) {
        const png_color& c = header->palette[i];
        picture.palette.push_back(Rgb{c.red, c.green, c.blue});
    }
    picture.rgba.resize(width * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t index = pixels[i];
        if (index >= picture.palette.size())
            throw HostError(path, "broken PNG: a pixel refers to palette entry " +
                                      std::to_string(index) + " of " +
                                      std::to_string(picture.palette.size()));
        const Rgb& c = picture.palette[index];
        uint8_t* out = &picture.rgba[i * 4];
        out[0] = c.red, out[1] = c.green, out[2] = c.blue;
        out[3] = index < header->alphaSize ? header->alpha[index] : 255;
    }
    picture.indices = std::move(pixels);
    return picture;
}

void writePng(std::FILE* file, const Picture& picture, PngLayout layout, const std::string& name) {
    const size_t width = static_cast<size_t>(picture.width);
    const size_t height = static_cast<size_t>(picture.height);
    WriteLayout shape{
        static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 0, 8, nullptr, 0};
    std::vector<png_color> palette;
    std::vector<uint8_t> rgb;
    std::vector<png_bytep> rows(height);
    uint8_t* pixels = nullptr;
    size_t rowBytes = 0;

    switch (layout) {
        case PngLayout::indexed: {
            if (!picture.indexed() || picture.palette.size() > 256)
                throw HostError(name, "the picture has no palette of at most 256 colors");
            for (const Rgb& c : picture.palette)
                palette.push_back(png_color{c.red, c.green, c.blue});
            const size_t n = palette.size();
            shape.colorType = PNG_COLOR_TYPE_PALETTE;
            shape.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
            shape.palette = palette.data();
            shape.paletteSize = static_cast<int>(n);
            // libpng copies every row before packing it, so the indices are only read.
            pixels = const_cast<uint8_t*>(picture.indices.data());
            rowBytes = width;
            break;
        }
        case PngLayout::rgb:
            shape.colorType = PNG_COLOR_TYPE_RGB;
            rgb.resize(width * height * 3);
            for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
                rgb[j] = picture.rgba[i], rgb[j + 1] = picture.rgba[i + 1];
                rgb[j + 2] = picture.rgba[i + 2];
            }
            pixels = rgb.data();
            rowBytes = width * 3;
            break;
        case PngLayout::rgba:
            shape.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
            pixels = const_cast<uint8_t*>(picture.rgba.data());
            rowBytes = width * 4;
            break;
    }
    for (size_t y = 0; y < height; ++y) rows[y] = pixels + y * rowBytes;

    PngErrorState errors{};
    WriteStructs png;
    png.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
    if (png.png != nullptr) png.info = png_create_info_struct(png.png);
    if (png.info == nullptr) throw HostError(name, "out of memory");
    if (!writeAll(png.png, png.info, file, &shape, rows.data()))
        throw HostError(name, std::string("cannot write PNG: ") + errors.message);
    if (std::fflush(file) != 0 || std::ferror(file) != 0)
        throw HostError(name, std::string("cannot write file: ") + std::strerror(errno));
}

}  // namespace host
