// Input files as the host reads them. A regular file is read by name, by the kernel or libpng;
// anything else (standard input, a pipe, a FIFO, a device) is read once into memory and served
// to the module from there, since the module opens its input twice (fltInfo, then fltLoad).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/convert.h"
#include "host/module.h"
#include "host/picture.h"

namespace host {

// The name that standard input goes by in messages and for the kernel.
inline constexpr const char* standardInputName = "standard input";

class Input {
public:
    // Opens `path` ("-" for standard input) without waiting for a writer: a FIFO that nobody
    // writes to reads as empty at once and is refused. Throws HostError.
    explicit Input(const std::string& path);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The path, or standardInputName.
    const std::string& name() const { return name_; }
    // XPM or PNG: by the extension of a named file, else by the bytes read.
    FileKind kind() const { return kind_; }
    // The bytes of an input read into memory; empty for a regular file.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool inMemory() const { return inMemory_; }

private:
    std::string name_;
    FileKind kind_ = FileKind::unknown;
    std::vector<uint8_t> bytes_;
    bool inMemory_ = false;
};

// The picture in an input: PNG through libpng, XPM through the module.
Picture loadPicture(const Module& module, const Input& input, NoneColor none);

}  // namespace host
