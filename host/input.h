// Input files as the host reads them. Each is opened once, without waiting for a writer, and
// checked; the kernel and libpng then read what was opened, never the path again. A regular file
// is served to the kernel as the descriptor that the host opened. Anything else (standard input,
// a pipe, a FIFO, a device) is read once into memory, up to a limit, and served from there, since
// the module opens its input twice (fltInfo, then fltLoad). A regular file of at most 1 MB is read
// into memory at once too, with one call instead of one series for every time it is opened.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/file_kind.h"
#include "host/module.h"
#include "host/picture.h"

namespace host {

// The name that standard input goes by in messages and for the kernel.
inline constexpr const char* standardInputName = "standard input";

// The most bytes read from an input that is not a regular file, unless --stream-limit says
// otherwise: 256 MB, more than the XPM text of a 8192 x 8192 picture at two characters per pixel.
inline constexpr uint64_t defaultStreamLimit = uint64_t{256} << 20;
// The largest limit that can be asked for: the kernel's file positions are 32-bit.
inline constexpr uint64_t maxStreamLimit = (uint64_t{2} << 30) - 1;

class Input {
public:
    // Opens `path` ("-" for standard input) without waiting for a writer: a FIFO that nobody
    // writes to reads as empty at once and is refused. An input that is not a regular file is
    // read up to `streamLimit` bytes; one that holds more, or whose first bytes are neither XPM
    // nor PNG, is refused without reading further. Throws HostError.
    Input(const std::string& path, uint64_t streamLimit);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The path, or standardInputName.
    const std::string& name() const { return name_; }
    // XPM or PNG, by the first bytes: the PNG signature, else XPM.
    FileKind kind() const { return kind_; }
    // The bytes of a PNG input read into memory; empty otherwise.
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool inMemory() const { return fd_ < 0; }
    // The descriptor of a regular file, else -1.
    int descriptor() const { return fd_; }
    // The first bytes of the input (at most 4 KB), for a look at its header.
    const std::string& head() const { return head_; }

private:
    // Reads a small regular file into memory whole; false, nothing kept, for a larger one or one
    // that grows while it is read, which is then served as its descriptor.
    bool readWhole(int fd, const struct stat& status);
    void readStream(int fd, uint64_t limit);

    std::string name_;
    FileKind kind_ = FileKind::unknown;
    std::vector<uint8_t> bytes_;
    std::string head_;
    int fd_ = -1;
    bool registered_ = false;  // with the kernel, as a descriptor or memory file named name_
};

// The picture in an input: PNG through libpng, XPM through the module.
Picture loadPicture(const Module& module, const Input& input, NoneColor none);

}  // namespace host
