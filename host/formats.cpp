/*
 * Ties each file format to the functions that read and write it, through one constant table that
 * the lookups walk from the top. A lookup by name or path answers unknown when nothing matches,
 * while a lookup by kind throws, so the kind must be settled first, as convert() does before it
 * calls a record's write. The writers choose a pixel layout or bit depth, then send the picture to
 * standard output or to a named file.
 */
#include "host/formats.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iostream>

#include "host/convert.h"
#include "host/error.h"
#include "host/input.h"
#include "host/output_file.h"
#include "host/png_io.h"
#include "host/xpm_io.h"

namespace host {
namespace {

Picture readPngInput(const Module&, const Input& input, NoneColor) {
    // An input held in memory is decoded from its bytes, any other through its descriptor.
    Picture picture = input.inMemory()
                          ? readPngBytes(input.bytes().data(), input.bytes().size(), input.name())
                          : readPngFile(input.descriptor(), input.name());
    if (picture.frames > 1)
        reportNote(input.name(), "an animated PNG of " + std::to_string(picture.frames) +
                                     " frames: only the first is read");
    return picture;
}

Picture readXpmInput(const Module& module, const Input& input, NoneColor none) {
    return loadXpm(module, input.name(), none);
}

// The PNG layout for a picture from a kernel bitmap of the given depth.
PngLayout layoutForDepth(int32_t depth) {
    // Depths such as 16 and 24 fall to rgb, which has no alpha; writePngOutput widens that where
    // pixels need it.
    switch (depth) {
        case 8: return PngLayout::indexed;
        case 32: return PngLayout::rgba;
        default: return PngLayout::rgb;
    }
}

bool hasTransparentPixels(const Picture& picture) {
    // Alpha is at bytes 3, 7, 11 and so on. Even 254 counts as transparent, and an empty buffer
    // gives false.
    for (size_t i = 3; i < picture.rgba.size(); i += 4)
        if (picture.rgba[i] != 255) return true;
    return false;
}

void writePngOutput(const Module&, const Picture& picture, const Output& output,
                    const ConvertOptions&) {
    // The input is XPM: the PNG follows the depth of the bitmap that the module filled, with
    // alpha when the None pixels of a file of more than 256 colors are transparent.
    PngLayout layout = layoutForDepth(picture.sourceDepth);
    if (layout == PngLayout::rgb && hasTransparentPixels(picture)) layout = PngLayout::rgba;
    if (output.path == "-") {
        writePng(stdout, picture, layout, output.name);
        return;
    }
    OutputFile file(output.path);
    writePng(file.stream(), picture, layout, output.path);
    // Reached only when writePng returns: an exception from it leaves the file uncommitted.
    file.commit();
}

// The note for a standard XPM file written without --depth that could not keep every color or
// every level of transparency.
void noteWhatWasLost(const std::string& name, const BitmapToSave& saved) {
    if (saved.reducedFrom == 0 && !saved.alphaFlattened) return;
    std::string text;
    if (saved.reducedFrom != 0)
        text += std::to_string(saved.reducedFrom) + " colors reduced to 256";
    if (saved.reducedFrom != 0 && saved.alphaFlattened) text += " and ";
    if (saved.alphaFlattened) text += "partial transparency made opaque or clear";
    const bool both = saved.reducedFrom != 0 && saved.alphaFlattened;
    // Once alpha was flattened only depth 32 is offered, since 16 and 24 would not bring it back.
    // With reducedFrom 300 and alphaFlattened the text so far is "300 colors reduced to 256 and
    // partial transparency made opaque or clear; --depth 32 keeps both".
    text += saved.alphaFlattened ? (both ? "; --depth 32 keeps both" : "; --depth 32 keeps it")
                                 : "; --depth 16|24|32 keeps every color";
    reportNote(name, text + " in the module's own form, which only this module reads");
}

void writeXpmOutput(const Module& module, const Picture& picture, const Output& output,
                    const ConvertOptions& options) {
    // Depth 0 and an explicit 8 both write 8 bits, but only 0 leads to the note below: whoever
    // gave --depth asked for the loss.
    const int32_t bitsPerPixel = options.depth != 0 ? options.depth : 8;
    const BitmapToSave toSave =
        bitmapFromPicture(picture, bitsPerPixel, output.inputName, options.reduction);
    // Standard output has no file name to call the array after, so arrayName, which convert()
    // takes from the input, goes along.
    if (output.path == "-")
        saveXpmToStream(module, toSave, output.arrayName, stdout, output.name);
    else
        saveXpm(module, toSave, output.path);
    if (options.depth == 0) noteWhatWasLost(output.name, toSave);
}

// The records hold spans over these arrays, so they need static storage, as the table has.
constexpr const char* xpmExtensions[] = {".xpm"};
constexpr const char* pngExtensions[] = {".png"};

// PNG first: its signature is told at once, while XPM's comment may follow blanks.
constexpr Format formatTable[] = {
    {FileKind::png, "png", pngExtensions, readPngInput, writePngOutput},
    {FileKind::xpm, "xpm", xpmExtensions, readXpmInput, writeXpmOutput},
};
// A new FileKind needs a record above and a higher count here; without a record formatOf throws
// for it.
static_assert(std::size(formatTable) == 2, "one record for each FileKind but unknown");

bool endsWithCaseless(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    // The strict comparison rejects a bare ".png" and keeps the offset from going below zero. For
    // "a.PNG" the comparison starts at offset 1 and matches.
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// Picture formats that people name outputs after, by extension, for saying which one they asked
// for when it is not one the host writes.
struct ForeignFormat {
    const char* extension;
    const char* name;
};
// The dot is part of each suffix, so ".ps" does not match a name ending in ".eps" and the order of
// entries does not matter.
constexpr ForeignFormat foreignFormats[] = {
    {".jpg", "JPEG"},    {".jpeg", "JPEG"},      {".jpe", "JPEG"},      {".jfif", "JPEG"},
    {".gif", "GIF"},     {".bmp", "BMP"},        {".tif", "TIFF"},      {".tiff", "TIFF"},
    {".webp", "WebP"},   {".avif", "AVIF"},      {".heic", "HEIF"},     {".heif", "HEIF"},
    {".jxl", "JPEG XL"}, {".ico", "ICO"},        {".cur", "ICO"},       {".svg", "SVG"},
    {".xbm", "XBM"},     {".ppm", "PPM"},        {".pgm", "PGM"},       {".pbm", "PBM"},
    {".pnm", "PNM"},     {".pam", "PAM"},        {".tga", "TGA"},       {".pcx", "PCX"},
    {".psd", "PSD"},     {".xcf", "XCF"},        {".qoi", "QOI"},       {".exr", "OpenEXR"},
    {".pdf", "PDF"},     {".eps", "PostScript"}, {".ps", "PostScript"}, {".xwd", "XWD"},
};

}  // namespace

std::span<const Format> formats() { return formatTable; }

const Format& formatOf(FileKind kind) {
    for (const Format& format : formatTable)
        if (format.kind == kind) return format;
    // Reached for unknown; the empty file name leaves just the message.
    throw HostError("", "no such format");
}

FileKind kindNamed(const std::string& name) {
    // The match is exact, so "PNG" gives unknown here although kindOfPath accepts it as an
    // extension.
    for (const Format& format : formatTable)
        if (name == format.name) return format.kind;
    return FileKind::unknown;
}

FileKind kindOfPath(const std::string& path) {
    for (const Format& format : formatTable)
        for (const char* extension : format.extensions)
            if (endsWithCaseless(path, extension)) return format.kind;
    return FileKind::unknown;
}

const char* foreignFormatOfPath(const std::string& path) {
    // The host's own formats are not in this list, so "a.png" gives null just as a path without an
    // extension does.
    for (const ForeignFormat& format : foreignFormats)
        if (endsWithCaseless(path, format.extension)) return format.name;
    return nullptr;
}

// The format's name doubles as its extension, without the dot, which outputInDirectory adds.
const char* extensionOf(FileKind kind) { return formatOf(kind).name; }

}  // namespace host
