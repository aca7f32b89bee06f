// The convert command: XPM to PNG, PNG to XPM, and XPM to XPM through the module.
#pragma once

#include <string>

#include "host/module.h"

namespace host {

enum class FileKind { unknown, xpm, png };

// The kind of file that a path names, by its extension (either case).
FileKind kindOfPath(const std::string& path);

// Converts `input` to `output`. `depth` is 0 or the bits per pixel that an XPM output's bitmap
// is to have. Throws HostError.
void convert(const Module& module, const std::string& input, const std::string& output, int depth);

}  // namespace host
