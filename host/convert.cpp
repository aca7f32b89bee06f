#include "host/convert.h"

#include <strings.h>

#include <iostream>

#include "host/error.h"
#include "host/input.h"
#include "host/output_file.h"
#include "host/png_io.h"
#include "host/xpm_io.h"

namespace host {
namespace {

bool endsWithCaseless(const std::string& text, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The PNG layout for a picture from a kernel bitmap of the given depth.
PngLayout layoutForDepth(int32_t depth) {
    switch (depth) {
        case 8: return PngLayout::indexed;
        case 32: return PngLayout::rgba;
        default: return PngLayout::rgb;
    }
}

}  // namespace

FileKind kindOfPath(const std::string& path) {
    if (endsWithCaseless(path, ".xpm")) return FileKind::xpm;
    if (endsWithCaseless(path, ".png")) return FileKind::png;
    return FileKind::unknown;
}

const char* extensionOf(FileKind kind) { return kind == FileKind::png ? "png" : "xpm"; }

namespace {

// The file name of `path` without its directory and without the extension after its last '.'.
std::string baseStem(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

// The name that an output takes from `input`: its stem, or "image" for standard input or an
// empty stem.
std::string stemOfInput(const std::string& input) {
    const std::string stem = input == "-" ? std::string() : baseStem(input);
    return stem.empty() ? std::string("image") : stem;
}

// The note for a standard XPM file written without --depth that could not keep every color or
// every level of transparency.
void noteWhatWasLost(const std::string& name, const BitmapToSave& saved) {
    if (saved.reducedFrom == 0 && !saved.alphaFlattened) return;
    errorLine() << name << ": note: ";
    if (saved.reducedFrom != 0) std::cerr << saved.reducedFrom << " colors reduced to 256";
    if (saved.reducedFrom != 0 && saved.alphaFlattened) std::cerr << " and ";
    if (saved.alphaFlattened) std::cerr << "partial transparency made opaque or clear";
    const bool both = saved.reducedFrom != 0 && saved.alphaFlattened;
    std::cerr << (saved.alphaFlattened
                      ? (both ? "; --depth 32 keeps both" : "; --depth 32 keeps it")
                      : "; --depth 16|24|32 keeps every color")
              << " in the module's own form, which only this module reads\n";
}

}  // namespace

std::string outputInDirectory(const std::string& input, const std::string& directory, FileKind to) {
    const std::string stem = stemOfInput(input);
    const bool slash = !directory.empty() && directory.back() == '/';
    return directory + (slash ? "" : "/") + stem + "." + extensionOf(to);
}

void convert(const Module& module, const std::string& inputPath, const std::string& output,
             const ConvertOptions& options) {
    const bool toStandardOutput = output == "-";
    const FileKind outKind = options.to != FileKind::unknown ? options.to : kindOfPath(output);
    const std::string outName = toStandardOutput ? "standard output" : output;
    Picture picture;
    std::string inputName;
    {
        // The input is let go before the output is written: the kernel knows each by its name,
        // and IN and OUT may be one file.
        const Input input(inputPath, options.streamLimit);
        if (input.kind() == FileKind::png && outKind == FileKind::png)
            throw HostError(input.name(), "is a PNG file: one of input and output must be XPM");
        picture = loadPicture(module, input, options.none);
        inputName = input.name();
    }

    if (outKind == FileKind::png) {
        // The input is XPM: the PNG follows the depth of the bitmap that the module filled.
        const PngLayout layout = layoutForDepth(picture.sourceDepth);
        if (toStandardOutput) {
            writePng(stdout, picture, layout, outName);
            return;
        }
        OutputFile file(output);
        writePng(file.stream(), picture, layout, output);
        file.commit();
        return;
    }
    const int32_t bitsPerPixel = options.depth != 0 ? options.depth : 8;
    const BitmapToSave toSave =
        bitmapFromPicture(picture, bitsPerPixel, inputName, DepthOptions{options.dither});
    if (toStandardOutput) {
        saveXpmToStream(module, toSave, stemOfInput(inputPath), stdout, outName);
    } else {
        saveXpm(module, toSave, output);
    }
    if (options.depth == 0) noteWhatWasLost(outName, toSave);
}

}  // namespace host
