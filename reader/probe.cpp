// The header probe behind fltInfo, and the values line that the load shares with it.
#include "reader/probe.h"

#include <cstdio>

#include "reader/char_reader.h"

namespace xpm {
namespace {

int32_t skipBlanksAndTabs(int32_t handle) {
    int32_t c;
    do {
        c = readRawByte(handle);
    } while (c == ' ' || c == '\t');
    return c;
}

bool matchesCaseless(int32_t c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

// "/*", blanks and tabs, "XPM" in any case, blanks and tabs, "*/"; blanks and tabs may come first.
bool leadingCommentMatches(int32_t handle) {
    if (skipBlanksAndTabs(handle) != '/' || readRawByte(handle) != '*') return false;
    if (!matchesCaseless(skipBlanksAndTabs(handle), 'x')) return false;
    if (!matchesCaseless(readRawByte(handle), 'p')) return false;
    if (!matchesCaseless(readRawByte(handle), 'm')) return false;
    return skipBlanksAndTabs(handle) == '*' && readRawByte(handle) == '/';
}

}  // namespace

bool readValuesText(int32_t handle, char (&text)[valuesTextLimit + 1]) {
    if (!skipPastQuote(handle)) return false;
    int stored = 0;
    for (;;) {
        const int32_t c = readChar(handle);
        if (c == endOfData) return false;
        if (c == '"') break;
        if (stored == valuesTextLimit) return false;
        text[stored++] = static_cast<char>(c);
    }
    text[stored] = '\0';
    return true;
}

int parseValuesLine(const char* text, ValuesLine& values) {
    // Scanning fills the fields in order and stops at the first text that is no number, so the
    // fields behind it keep what they held.
    unsigned long colorCount = values.colorCount;
    std::sscanf(text, "%d%d%lu%d", &values.width, &values.height, &colorCount,
                &values.charsPerPixel);
    // The color count is a 32-bit quantity; where unsigned long is wider, a larger number
    // saturates as it would in 32 bits.
    values.colorCount = colorCount > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(colorCount);
    return 1;
}

int32_t depthForColorCount(uint32_t colorCount) {
    if (colorCount == 0) return 0;
    if (colorCount <= 256) return 8;
    if (colorCount <= 65535) return 16;
    if (colorCount <= 2147483646u) return 24;
    return 32;
}

int probeXpm(int32_t handle, ValuesLine& values, int32_t& bitsPerPixel) {
    if (handle == 0) return 0;
    krnSeek(handle, 0, 0);
    if (!leadingCommentMatches(handle)) return 0;

    krnSeek(handle, 0, 0);
    resetReader();
    values = ValuesLine{};
    char text[valuesTextLimit + 1];
    if (!readValuesText(handle, text)) return 0;
    parseValuesLine(text, values);

    if (values.colorCount == 0 || values.charsPerPixel == 0) return 0;
    bitsPerPixel = depthForColorCount(values.colorCount);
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
    // Unsigned 32-bit throughout: a negative width wraps into a large size, as the kernel expects.
    const uint32_t rowBytes =
        ((static_cast<uint32_t>(bitsPerPixel) * static_cast<uint32_t>(values.width) + 31) / 8) &
        ~3u;
    info->sizeInBytes = rowBytes * static_cast<uint32_t>(values.height);
    return FLT_OK;
}

}  // namespace xpm
