// The file formats that the host reads and writes, one record each: the names that tell a file of
// the format, and the functions that read and write it (its first bytes: host/file_kind.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/file_kind.h"

namespace host {

class Input;
class Module;
struct Picture;
struct ConvertOptions;
enum class NoneColor;

// Where a converted picture goes.
struct Output {
    std::string path;       // "-" for standard output
    std::string name;       // the path, or "standard output", for messages
    std::string arrayName;  // the array of an XPM file on standard output
    std::string inputName;  // where the picture came from, for messages about it
};

struct Format {
    FileKind kind;
    const char* name;                         // as --to gives it, and the extension written
    std::span<const char* const> extensions;  // that name a file of the format, in any case
    Picture (*read)(const Module& module, const Input& input, NoneColor none);
    void (*write)(const Module& module, const Picture& picture, const Output& output,
                  const ConvertOptions& options);
};

std::span<const Format> formats();

// The record of a kind other than unknown.
const Format& formatOf(FileKind kind);

// The kind that --to names ("xpm", "png"), or unknown.
FileKind kindNamed(const std::string& name);

// The kind of file that a path names by its extension, or unknown.
FileKind kindOfPath(const std::string& path);

// The name of a well-known picture format that the host does not write, which `path` names by
// its extension ("JPEG" for "photo.jpg"), or null.
const char* foreignFormatOfPath(const std::string& path);

// "png" or "xpm".
const char* extensionOf(FileKind kind);

}  // namespace host
