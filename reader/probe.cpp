// The header probe behind fltInfo, and the values line that the load shares with it.
#include "reader/probe.h"

#include <cstdint>

#include "filter/xpm_format.h"
#include "reader/char_reader.h"
#include "reader/leading_comment.h"
#include "reader/lexer.h"

namespace xpm {
namespace {}  // namespace

int probeXpm(int32_t handle, ValuesLine& values, int32_t& bitsPerPixel) {
    if (handle == 0) return 0;
    // The probe's own reader: a call in progress elsewhere (the load whose row callback asked)
    // keeps its own.
    CharReader reader{{handle}};
    krnSeek(handle, 0, 0);
    if (!leadingCommentMatches(reader)) return 0;

    krnSeek(handle, 0, 0);
    reader.reset();
    if (!readValuesLine(reader, values)) return 0;

    if (values.colorCount == 0 || values.charsPerPixel == 0) return 0;
    bitsPerPixel = pictureDepth(values);
    return 1;
}

StatusCode infoXpm(InfoRequest* request) {
    ValuesLine values;
    int32_t bitsPerPixel = 0;
    if (probeXpm(request->fileHandle, values, bitsPerPixel) == 0) return FLT_ERR_FAILED;

    ImageInfo* info = request->info;
    info->format = FLT_FORMAT_XPM;
    info->width = values.width;
    info->height = values.height;
    info->bitsPerPixel = bitsPerPixel;
    info->pictureIndex = 0;
    info->pictureCount = 1;
    // Unsigned 32-bit arithmetic modulo 2^32 throughout: a negative width or height counts as its
    // unsigned value, so such a file reports a large size, never a negative one.
    const uint32_t rowBytes =
        ((static_cast<uint32_t>(bitsPerPixel) * static_cast<uint32_t>(values.width) + 31) / 8) &
        ~3u;
    info->sizeInBytes = rowBytes * static_cast<uint32_t>(values.height);
    return FLT_OK;
}

}  // namespace xpm
