#include "host/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/error.h"
#include "kernel/kernel.h"

namespace host {
namespace {

constexpr size_t headSize = 4096;
constexpr size_t readPiece = 64 * 1024;
constexpr const char* notXpmOrPng = "not an XPM or PNG file";

std::string reason() { return std::strerror(errno); }

ssize_t readSome(int fd, uint8_t* into, size_t count) {
    for (;;) {
        const ssize_t n = read(fd, into, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// The limit in messages: whole megabytes where it is one, else bytes.
std::string limitText(uint64_t limit) {
    constexpr uint64_t megabyte = uint64_t{1} << 20;
    return limit % megabyte == 0 ? std::to_string(limit / megabyte) + " MB"
                                 : std::to_string(limit) + " bytes";
}

}  // namespace

Input::Input(const std::string& path, uint64_t streamLimit)
    : name_(path == "-" ? standardInputName : path) {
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
    if (!standardInput && known && S_ISREG(status.st_mode)) {
        head_.resize(headSize);
        const ssize_t n = pread(fd, head_.data(), head_.size(), 0);
        head_.resize(n > 0 ? static_cast<size_t>(n) : 0);
        const auto* first = reinterpret_cast<const uint8_t*>(head_.data());
        // Past its first 4 KB of blanks a file is left to the module to judge.
        const Signature signature = signatureOf(first, head_.size());
        if (signature == Signature::neither ||
            (signature == Signature::undecided && head_.size() < headSize)) {
            closeOwn();
            throw HostError(name_, notXpmOrPng);
        }
        fd_ = fd;
        kind_ = signature == Signature::png ? FileKind::png : FileKind::xpm;
        if (kind_ == FileKind::xpm) {
            krnRegisterDescriptorFile(name_, fd_);
            registered_ = true;
        }
        return;
    }
    try {
        readStream(fd, streamLimit);
    } catch (...) {
        closeOwn();
        throw;
    }
    closeOwn();
}

void Input::readStream(int fd, uint64_t limit) {
    // Blocking reads from here on: a writer that is still writing is waited for, while a FIFO
    // without one reads as empty at once.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::vector<uint8_t> bytes;
    Signature signature = Signature::undecided;
    for (;;) {
        // One byte beyond the limit tells a stream that exceeds it from one that ends there.
        const uint64_t room = limit + 1 - bytes.size();
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(std::min<uint64_t>(readPiece, room)));
        const ssize_t n = readSome(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0) throw HostError(name_, "cannot read file: " + reason());
        bytes.resize(at + static_cast<size_t>(n));
        if (n == 0) break;
        if (signature == Signature::undecided) signature = signatureOf(bytes.data(), bytes.size());
        if (signature == Signature::neither) throw HostError(name_, notXpmOrPng);
        if (bytes.size() > limit)
            throw HostError(name_, "more than " + limitText(limit) +
                                       " to read: stopped (--stream-limit raises the limit)");
    }
    if (bytes.empty())
        throw HostError(name_, name_ == standardInputName
                                   ? "nothing to read: standard input is empty"
                                   : "nothing to read: a pipe without a writer, or empty");
    if (signature == Signature::undecided) throw HostError(name_, notXpmOrPng);
    kind_ = signature == Signature::png ? FileKind::png : FileKind::xpm;
    head_.assign(bytes.begin(),
                 bytes.begin() + static_cast<ptrdiff_t>(std::min(bytes.size(), headSize)));
    if (kind_ == FileKind::png) {
        bytes_ = std::move(bytes);
        return;
    }
    krnRegisterMemoryFile(name_, std::move(bytes));  // the one copy of the stream
    registered_ = true;
}

Input::~Input() {
    if (registered_ && fd_ >= 0) krnUnregisterDescriptorFile(name_);
    if (registered_ && fd_ < 0) krnUnregisterMemoryFile(name_);
    if (fd_ >= 0) close(fd_);
}

Picture loadPicture(const Module& module, const Input& input, NoneColor none) {
    return formatOf(input.kind()).read(module, input, none);
}

}  // namespace host
