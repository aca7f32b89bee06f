// The convert command: XPM to PNG, PNG to XPM, and XPM to XPM through the module.
#pragma once

#include <cstdint>
#include <string>

#include "host/formats.h"
#include "host/module.h"
#include "host/picture.h"

namespace host {

struct ConvertOptions {
    int depth = 0;  // bits per pixel of an XPM output, 0 for the standard 8-bit form
    NoneColor none = NoneColor::transparent;
    DepthOptions reduction;           // when a picture is reduced to 256 colors
    FileKind to = FileKind::unknown;  // the output's format when its name does not say
    uint64_t streamLimit = 0;         // the most bytes read from an input that is not a file
};

// Converts `input` ("-" for standard input) to `output` ("-" for standard output, whose format
// then comes from options.to). An XPM output is a standard 8-bit file unless options.depth says
// otherwise; a note on standard error says when that reduced the colors or flattened partial
// transparency without --depth asking for it. Throws HostError.
void convert(const Module& module, const std::string& input, const std::string& output,
             const ConvertOptions& options);

// The output for `input` in `directory`: its file name with the extension of `to` in place of
// its own.
std::string outputInDirectory(const std::string& input, const std::string& directory, FileKind to);

}  // namespace host
