#include "host/convert.h"

#include "host/error.h"
#include "host/input.h"

namespace host {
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

}  // namespace

std::string outputInDirectory(const std::string& input, const std::string& directory, FileKind to) {
    const std::string stem = stemOfInput(input);
    const bool slash = !directory.empty() && directory.back() == '/';
    return directory + (slash ? "" : "/") + stem + "." + extensionOf(to);
}

void convert(const Module& module, const std::string& inputPath, const std::string& output,
             const ConvertOptions& options) {
    FileKind outKind = options.to != FileKind::unknown ? options.to : kindOfPath(output);
    Output out{output, output == "-" ? "standard output" : output, stemOfInput(inputPath), ""};
    Picture picture;
    {
        // The input is let go before the output is written: the kernel knows each by its name,
        // and IN and OUT may be one file.
        const Input input(inputPath, options.streamLimit);
        // Standard output without --to takes the other format than the input's.
        if (outKind == FileKind::unknown)
            outKind = input.kind() == FileKind::png ? FileKind::xpm : FileKind::png;
        if (input.kind() == FileKind::png && outKind == FileKind::png)
            throw HostError(input.name(), "is a PNG file: one of input and output must be XPM");
        picture = loadPicture(module, input, options.none);
        out.inputName = input.name();
    }
    warnOfNamesReadAsRed(out.inputName, picture.colorLines);
    formatOf(outKind).write(module, picture, out, options);
}

}  // namespace host
