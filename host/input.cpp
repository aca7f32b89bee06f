#include "host/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/error.h"
#include "host/png_io.h"
#include "host/xpm_io.h"
#include "kernel/kernel.h"

namespace host {
namespace {

std::string reason() { return std::strerror(errno); }

std::vector<uint8_t> readAll(int fd, const std::string& name) {
    std::vector<uint8_t> bytes;
    uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw HostError(name, "cannot read file: " + reason());
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

bool startsWithPngSignature(const std::vector<uint8_t>& bytes) {
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= sizeof signature &&
           std::memcmp(bytes.data(), signature, sizeof signature) == 0;
}

}  // namespace

Input::Input(const std::string& path) : name_(path == "-" ? standardInputName : path) {
    const bool standardInput = path == "-";
    int fd = STDIN_FILENO;
    if (!standardInput) {
        // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none comes.
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) throw HostError(name_, "cannot open file: " + reason());
    }
    struct stat status {};
    const bool known = fstat(fd, &status) == 0;
    const auto closeOwn = [&] {
        if (!standardInput) close(fd);
    };
    if (known && S_ISDIR(status.st_mode)) {
        closeOwn();
        throw HostError(name_, "is a directory");
    }
    kind_ = standardInput ? FileKind::unknown : kindOfPath(path);
    if (!standardInput && known && S_ISREG(status.st_mode)) {
        closeOwn();  // read by name, by the kernel or libpng
        return;
    }
    // Blocking reads from here on: a writer that is still writing is waited for, while a FIFO
    // without one reads as empty at once.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    try {
        bytes_ = readAll(fd, name_);
    } catch (...) {
        closeOwn();
        throw;
    }
    closeOwn();
    if (bytes_.empty())
        throw HostError(name_, standardInput
                                   ? "nothing to read: standard input is empty"
                                   : "nothing to read: a pipe without a writer, or empty");
    inMemory_ = true;
    if (kind_ == FileKind::unknown)
        kind_ = startsWithPngSignature(bytes_) ? FileKind::png : FileKind::xpm;
    if (kind_ == FileKind::xpm) krnRegisterMemoryFile(name_, bytes_);
}

Input::~Input() {
    if (inMemory_ && kind_ == FileKind::xpm) krnUnregisterMemoryFile(name_);
}

Picture loadPicture(const Module& module, const Input& input, NoneColor none) {
    if (input.kind() == FileKind::png)
        return input.inMemory()
                   ? readPngBytes(input.bytes().data(), input.bytes().size(), input.name())
                   : readPng(input.name());
    return loadXpm(module, input.name(), none);
}

}  // namespace host
