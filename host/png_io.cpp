#include "host/png_io.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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
    bool beyondLimits;     // libpng refused a size beyond the limits that the reader sets
    bool beyondMaxPixels;  // the header declares more pixels than maxPixels()
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// Ancillary trouble is not worth a word; a size beyond the user limits is (libpng warns of it
// and then fails with a general "Invalid IHDR data").
void onPngWarning(png_structp png, png_const_charp message) {
    if (std::strstr(message, "exceeds user limit") != nullptr)
        static_cast<PngErrorState*>(png_get_error_ptr(png))->beyondLimits = true;
}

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

// The largest block that libpng may allocate for one chunk (text, profiles, palettes). The
// pixels are never one block: they arrive through the row callback.
constexpr png_alloc_size_t chunkMallocMax = 1 << 20;
// The most ancillary chunks of the kinds that libpng keeps (text, sPLT, unknown).
constexpr png_uint_32 chunkCacheMax = 256;
static_assert(maxPictureSide <= PNG_UINT_31_MAX);

// What the progressive reader has learnt and decoded so far. libpng's callbacks fill it; they
// grow the pixel rows only as rows arrive, so that a file that declares a large picture and
// then ends holds memory in proportion to the rows it delivered.
struct DecodeState {
    PngErrorState errors;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool indexed = false;
    bool gray = false;  // 8-bit gray levels, one byte a pixel
    int paletteSize = 0;
    png_color palette[256];
    int alphaSize = 0;  // tRNS entries of a palette picture
    png_byte alpha[256];
    size_t rowBytes = 0;
    bool ended = false;
    PixelBytes pixels;  // rowsHeld rows of rowBytes bytes
    size_t rowsHeld = 0;
    // The picture is complete when the last row of the last pass has arrived.
    int lastPass = 0;
    png_uint_32 lastRow = 0;
    bool complete = false;
    // The frames that an animated PNG's acTL chunk declares; 0 for a still picture.
    uint32_t frames = 0;
};

DecodeState& stateOf(png_structp png) {
    return *static_cast<DecodeState*>(png_get_progressive_ptr(png));
}

// A palette picture's palette and its tRNS entries, if any.
void readPalette(png_structp png, png_infop info, DecodeState& state) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) != 0 && count > 0 && count <= 256) {
        std::memcpy(state.palette, palette, sizeof(png_color) * static_cast<size_t>(count));
        state.paletteSize = count;
    }
    if (state.paletteSize == 0) png_error(png, "no palette");
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p ignored = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &ignored) == 0 || alpha == nullptr ||
        alphaCount <= 0)
        return;
    state.alphaSize = std::min(alphaCount, 256);
    std::memcpy(state.alpha, alpha, static_cast<size_t>(state.alphaSize));
}

// Where the picture is complete: the last row, of the last pass that has pixels when the file
// is interlaced. libpng takes pixel data that ends before it for a warning and then calls the
// end callback, so the reader looks for that row itself.
void findLastRow(png_structp png, png_infop info, DecodeState& state) {
    state.lastRow = state.height - 1;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) return;
    for (int pass = 0; pass < 7; ++pass) {
        if (PNG_PASS_COLS(state.width, pass) == 0 || PNG_PASS_ROWS(state.height, pass) == 0)
            continue;
        state.lastPass = pass;
        state.lastRow = PNG_ROW_FROM_PASS_ROW(PNG_PASS_ROWS(state.height, pass) - 1, pass);
    }
}

// The chunks before the pixels have been read: note the header and set up the transformations.
// Palette pictures deliver one index byte per pixel, all others 8-bit red, green, blue, alpha.
void onHeader(png_structp png, png_infop info) {
    DecodeState& state = stateOf(png);
    state.width = png_get_image_width(png, info);
    state.height = png_get_image_height(png, info);
    if (uint64_t{state.width} * state.height > maxPixels()) {
        state.errors.beyondMaxPixels = true;
        png_error(png, "too many pixels");
    }
    const int colorType = png_get_color_type(png, info);
    state.indexed = colorType == PNG_COLOR_TYPE_PALETTE;
    // Gray without transparency: one byte a pixel, which becomes an index into its gray levels.
    state.gray = colorType == PNG_COLOR_TYPE_GRAY && png_get_valid(png, info, PNG_INFO_tRNS) == 0;
    if (state.indexed) {
        readPalette(png, info, state);
        png_set_packing(png);
    } else if (state.gray) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_scale_16(png);
    } else {
        png_set_expand(png);  // gray below 8 bits to 8, tRNS to an alpha channel
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    state.rowBytes = png_get_rowbytes(png, info);
    if (state.rowBytes != size_t{state.width} * (state.indexed || state.gray ? 1 : 4))
        png_error(png, "unexpected row layout");
    findLastRow(png, info, state);
}

// A row, or for an interlaced file the pixels of one pass in a row, has been decoded. Rows are
// held from the top down to the lowest one delivered so far, grown by a quarter at a time. (The
// first passes of an interlaced file deliver each row of theirs to the rows below it too, so
// there the rows held run ahead of the data by up to 64 times.)
void onRow(png_structp png, png_bytep newRow, png_uint_32 rowNumber, int pass) {
    DecodeState& state = stateOf(png);
    if (newRow == nullptr || rowNumber >= state.height) return;
    if (rowNumber >= state.rowsHeld) {
        const size_t wanted = std::max<size_t>(rowNumber + 1, state.rowsHeld + state.rowsHeld / 4);
        const size_t rows = std::min<size_t>(wanted, state.height);
        if (!state.pixels.tryResize(rows * state.rowBytes)) png_error(png, "out of memory");
        state.rowsHeld = rows;
    }
    png_progressive_combine_row(png, state.pixels.data() + rowNumber * state.rowBytes, newRow);
    if (pass == state.lastPass && rowNumber >= state.lastRow) state.complete = true;
}

void onEnd(png_structp png, png_infop) { stateOf(png).ended = true; }

// Chunks that libpng does not know. An animated PNG's acTL says how many frames it has; the
// picture read is its default image, the first frame, and the frames after it (fcTL and fdAT
// chunks) are left unread. Everything else is left to libpng, which drops ancillary chunks.
int onUnknownChunk(png_structp png, png_unknown_chunkp chunk) {
    if (std::memcmp(chunk->name, "acTL", 4) != 0 || chunk->size < 4) return 0;
    const png_byte* d = chunk->data;
    static_cast<DecodeState*>(png_get_user_chunk_ptr(png))->frames =
        uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | d[3];
    return 1;
}

void startReading(png_structp png, DecodeState* state) {
    png_set_user_limits(png, maxPictureSide, maxPictureSide);
    png_set_chunk_malloc_max(png, chunkMallocMax);
    png_set_chunk_cache_max(png, chunkCacheMax);
    png_set_read_user_chunk_fn(png, state, onUnknownChunk);
    png_set_progressive_read_fn(png, state, onHeader, onRow, onEnd);
}

bool feed(png_structp png, png_infop info, const uint8_t* data, size_t size) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_process_data(png, info, const_cast<png_bytep>(data), size);
    return true;
}

// The first piece of a PNG handed over in pieces, at least its signature long unless the data
// ends before; the signature may arrive in more than one piece from a pipe.
template <typename NextPiece>
size_t readFirstPiece(std::vector<uint8_t>& buffer, NextPiece& next) {
    size_t got = next(buffer.data(), buffer.size());
    while (got < 8) {
        const size_t more = next(buffer.data() + got, buffer.size() - got);
        if (more == 0) break;
        got += more;
    }
    return got;
}

// The message for a failure that libpng reported.
HostError decodeFailure(const std::string& name, const PngErrorState& errors,
                        const DecodeState& state) {
    if (errors.beyondMaxPixels) return HostError(name, beyondMaxPixels(state.width, state.height));
    if (errors.beyondLimits)
        return HostError(
            name, "too large: at most " + std::to_string(maxPictureSide) + " pixels wide and high");
    if (std::strcmp(errors.message, "out of memory") == 0) return HostError(name, "out of memory");
    return HostError(name, std::string("broken PNG: ") + errors.message);
}

// A complete palette picture's palette, alpha and indices into `picture`, one byte a pixel: its
// RGBA pixels are not made (rgbaOf makes them where they are needed).
void takePalette(DecodeState& state, Picture& picture, const std::string& name) {
    for (int i = 0; i < state.paletteSize; ++i) {
        const png_color& c = state.palette[i];
        picture.palette.push_back(Rgb{c.red, c.green, c.blue});
    }
    if (state.alphaSize > 0) {
        picture.paletteAlpha.assign(picture.palette.size(), 255);
        const size_t n = std::min(picture.palette.size(), size_t(state.alphaSize));
        std::copy(state.alpha, state.alpha + n, picture.paletteAlpha.begin());
    }
    const PixelBytes& indices = state.pixels;
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint8_t index = indices[i];
        if (index >= picture.palette.size())
            throw HostError(name, "broken PNG: a pixel refers to palette entry " +
                                      std::to_string(index) + " of " +
                                      std::to_string(picture.palette.size()));
    }
    picture.indices = std::move(state.pixels);
}

// A complete gray picture as an indexed one: a palette of the gray levels that occur, in order
// of their first appearance (as a picture of those colors would be numbered), and the indices in
// place of the levels.
void takeGrayLevels(DecodeState& state, Picture& picture) {
    int entryOf[256];
    std::fill(std::begin(entryOf), std::end(entryOf), -1);
    PixelBytes& levels = state.pixels;
    for (size_t i = 0; i < levels.size(); ++i) {
        int& entry = entryOf[levels[i]];
        if (entry < 0) {
            entry = static_cast<int>(picture.palette.size());
            picture.palette.push_back(Rgb{levels[i], levels[i], levels[i]});
        }
        levels[i] = static_cast<uint8_t>(entry);
    }
    picture.indices = std::move(levels);
}

// Decodes a PNG handed over in pieces: `next` fills a buffer and returns the number of bytes,
// 0 at the end of the data; it throws HostError for a read error.
template <typename NextPiece>
Picture decodePng(const std::string& name, NextPiece next) {
    std::vector<uint8_t> buffer(64 * 1024);
    size_t got = readFirstPiece(buffer, next);
    if (got < 8 || png_sig_cmp(buffer.data(), 0, 8) != 0) throw HostError(name, "not a PNG file");

    auto state = std::make_unique<DecodeState>();
    ReadStructs png;
    png.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &state->errors, onPngError, onPngWarning);
    if (png.png != nullptr) png.info = png_create_info_struct(png.png);
    if (png.info == nullptr) throw HostError(name, "out of memory");
    startReading(png.png, state.get());
    while (got > 0 && !state->ended) {
        if (!feed(png.png, png.info, buffer.data(), got))
            throw decodeFailure(name, state->errors, *state);
        if (!state->ended) got = next(buffer.data(), buffer.size());
    }
    if (!state->ended) throw HostError(name, "broken PNG: the file ends too early");
    if (!state->complete)
        throw HostError(name, "broken PNG: the pixel data ends before the last row");

    Picture picture;
    picture.width = static_cast<int32_t>(state->width);
    picture.height = static_cast<int32_t>(state->height);
    picture.frames = state->frames;
    // Every row has arrived once the end is reached; the pixels held are the whole picture.
    state->pixels.resize(state->rowBytes * state->height);
    if (state->indexed)
        takePalette(*state, picture, name);
    else if (state->gray)
        takeGrayLevels(*state, picture);
    else
        picture.rgba = std::move(state->pixels);
    return picture;
}

// What libpng writes: the PNG's color type and depth, its palette and tRNS entries, and the rows,
// which point into the picture or into `copy`.
struct WriteSource {
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    std::vector<png_color> palette;
    const png_byte* paletteAlpha = nullptr;  // tRNS entries, or null
    int paletteAlphaSize = 0;
    std::vector<uint8_t> copy;
    std::vector<png_bytep> rows;
};

// The rows of `pixels`, `rowBytes` apart. libpng only reads them (it copies every row before
// packing or filtering it).
void pointRows(WriteSource& source, const Picture& picture, const uint8_t* pixels,
               size_t rowBytes) {
    source.rows.resize(static_cast<size_t>(picture.height));
    for (size_t y = 0; y < source.rows.size(); ++y)
        source.rows[y] = const_cast<uint8_t*>(pixels) + y * rowBytes;
}

WriteSource indexedSource(const Picture& picture, const std::string& name) {
    if (!picture.indexed() || picture.palette.size() > 256)
        throw HostError(name, "the picture has no palette of at most 256 colors");
    WriteSource source;
    for (const Rgb& c : picture.palette)
        source.palette.push_back(png_color{c.red, c.green, c.blue});
    const size_t n = source.palette.size();
    source.colorType = PNG_COLOR_TYPE_PALETTE;
    source.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    // tRNS up to the last entry that is not opaque.
    for (size_t i = 0; i < picture.paletteAlpha.size() && i < n; ++i)
        if (picture.paletteAlpha[i] != 255) source.paletteAlphaSize = static_cast<int>(i + 1);
    if (source.paletteAlphaSize > 0) source.paletteAlpha = picture.paletteAlpha.data();
    pointRows(source, picture, picture.indices.data(), static_cast<size_t>(picture.width));
    return source;
}

WriteSource rgbSource(const Picture& picture) {
    WriteSource source;
    PixelBytes scratch;
    const PixelBytes& rgba = rgbaOf(picture, scratch);
    source.copy.resize(rgba.size() / 4 * 3);
    for (size_t i = 0, j = 0; j < source.copy.size(); i += 4, j += 3) {
        source.copy[j] = rgba[i], source.copy[j + 1] = rgba[i + 1];
        source.copy[j + 2] = rgba[i + 2];
    }
    pointRows(source, picture, source.copy.data(), static_cast<size_t>(picture.width) * 3);
    return source;
}

WriteSource rgbaSource(const Picture& picture) {
    WriteSource source;
    source.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    if (picture.rgba.empty()) {
        PixelBytes expanded;
        rgbaOf(picture, expanded);
        source.copy.assign(expanded.data(), expanded.data() + expanded.size());
        pointRows(source, picture, source.copy.data(), static_cast<size_t>(picture.width) * 4);
        return source;
    }
    pointRows(source, picture, picture.rgba.data(), static_cast<size_t>(picture.width) * 4);
    return source;
}

bool writeAll(png_structp png, png_infop info, std::FILE* file, const Picture* picture,
              WriteSource* source) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture->width),
                 static_cast<png_uint_32>(picture->height), source->bitDepth, source->colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (source->colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, source->palette.data(), static_cast<int>(source->palette.size()));
    if (source->paletteAlpha != nullptr)
        png_set_tRNS(png, info, source->paletteAlpha, source->paletteAlphaSize, nullptr);
    png_write_info(png, info);
    if (source->bitDepth < 8) png_set_packing(png);  // one index byte per pixel in, packed out
    png_write_image(png, source->rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

Picture readPngFile(int fd, const std::string& name) {
    off_t at = 0;  // pread leaves the descriptor's own position alone
    return decodePng(name, [&](uint8_t* data, size_t size) {
        for (;;) {
            const ssize_t got = pread(fd, data, size, at);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0)
                throw HostError(name, std::string("cannot read file: ") + std::strerror(errno));
            at += got;
            return static_cast<size_t>(got);
        }
    });
}

Picture readPngBytes(const uint8_t* data, size_t size, const std::string& name) {
    size_t at = 0;
    return decodePng(name, [&](uint8_t* piece, size_t room) {
        const size_t n = std::min(room, size - at);
        if (n > 0) std::memcpy(piece, data + at, n);
        at += n;
        return n;
    });
}

void writePng(std::FILE* file, const Picture& picture, PngLayout layout, const std::string& name) {
    WriteSource source = layout == PngLayout::indexed ? indexedSource(picture, name)
                         : layout == PngLayout::rgb   ? rgbSource(picture)
                                                      : rgbaSource(picture);
    PngErrorState errors{};
    WriteStructs png;
    png.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, onPngError, onPngWarning);
    if (png.png != nullptr) png.info = png_create_info_struct(png.png);
    if (png.info == nullptr) throw HostError(name, "out of memory");
    if (!writeAll(png.png, png.info, file, &picture, &source)) {
        // A write that the stream refused (a full disk, the file-size limit) says why.
        if (std::ferror(file) != 0)
            throw HostError(name, std::string("cannot write file: ") + std::strerror(errno));
        throw HostError(name, std::string("cannot write PNG: ") + errors.message);
    }
    if (std::fflush(file) != 0 || std::ferror(file) != 0)
        throw HostError(name, std::string("cannot write file: ") + std::strerror(errno));
}

namespace {

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The bit depths that each color type allows.
bool validDepth(int colorType, int bitDepth) {
    switch (colorType) {
        case 0:
            return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 ||
                   bitDepth == 16;
        case 3: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case 2:
        case 4:
        case 6: return bitDepth == 8 || bitDepth == 16;
        default: return false;
    }
}

}  // namespace

PngHeader readPngHeader(const std::string& head, const std::string& name) {
    // The signature (8 bytes), then the IHDR chunk: length 13, type, 13 bytes of data, CRC.
    constexpr size_t signatureSize = 8;
    constexpr size_t headerEnd = signatureSize + 8 + 13 + 4;
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    if (head.size() < headerEnd) throw HostError(name, "broken PNG: the file ends too early");
    const uint8_t* chunk = bytes + signatureSize;
    const uint8_t* data = chunk + 8;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk + 4, 4 + 13);
    if (bigEndian32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0 ||
        bigEndian32(data + 13) != crc)
        throw HostError(name, "broken PNG: the header chunk (IHDR) is missing or damaged");
    PngHeader header;
    header.width = bigEndian32(data);
    header.height = bigEndian32(data + 4);
    header.bitDepth = data[8];
    header.colorType = data[9];
    header.interlaced = data[12] == 1;
    if (header.width == 0 || header.height == 0 || header.width > PNG_UINT_31_MAX ||
        header.height > PNG_UINT_31_MAX || !validDepth(header.colorType, header.bitDepth) ||
        data[10] != 0 || data[11] != 0 || data[12] > 1)
        throw HostError(name, "broken PNG: the header chunk (IHDR) says what no PNG may");
    return header;
}

std::string describePngHeader(const PngHeader& header) {
    const char* type = "";
    switch (header.colorType) {
        case 0: type = "gray"; break;
        case 2: type = "RGB"; break;
        case 3: type = "palette"; break;
        case 4: type = "gray+alpha"; break;
        case 6: type = "RGBA"; break;
        default: break;
    }
    return std::to_string(header.bitDepth) + "-bit " + type;
}

}  // namespace host
