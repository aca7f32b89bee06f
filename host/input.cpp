#include "host/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "host/error.h"
#include "host/formats.h"
#include "kernel/kernel.h"

namespace host {
namespace {

constexpr size_t headSize = 4096;
constexpr size_t readPiece = size_t{1} << 20;
// A regular file up to this size is read at once, with one call, and served from memory.
constexpr size_t wholeFileSize = size_t{1} << 20;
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

// The kind of a file by its first bytes `head` (at most headSize of them; fewer when the file
// ends there): PNG, XPM or neither. Past its first 4 KB of blanks a file is left to the module
// to judge, which also bounds the looking.
Signature kindOfHead(const std::string& head) {
    const Signature signature =
        signatureOf(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (signature != Signature::undecided) return signature;
    return head.size() < headSize ? Signature::neither : Signature::xpm;
}

// A piece of a stream as it is read.
struct Piece {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

// What the first piece of a stream says it is, once it says it or the stream has ended (`ended`);
// undecided before. `head` receives the stream's first bytes.
Signature streamKind(const Piece& first, bool ended, std::string& head) {
    head.assign(reinterpret_cast<const char*>(first.bytes.get()), std::min(first.size, headSize));
    const Signature said = signatureOf(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (said == Signature::undecided && !ended && head.size() < headSize) return said;
    return kindOfHead(head);
}

// The pieces in one block of `total` bytes, each piece freed once it is copied.
std::vector<uint8_t> gather(std::vector<Piece>& pieces, uint64_t total) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(total));
    for (Piece& piece : pieces) {
        bytes.insert(bytes.end(), piece.bytes.get(), piece.bytes.get() + piece.size);
        piece.bytes.reset();
    }
    return bytes;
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
        bool whole = false;
        try {
            whole = readWhole(fd, status);
        } catch (...) {
            close(fd);
            throw;
        }
        if (whole) {
            close(fd);
            return;
        }
    }
    if (!standardInput && known && S_ISREG(status.st_mode)) {
        head_.resize(headSize);
        const ssize_t n = pread(fd, head_.data(), head_.size(), 0);
        head_.resize(n > 0 ? static_cast<size_t>(n) : 0);
        const Signature signature = kindOfHead(head_);
        if (signature == Signature::neither) {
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

bool Input::readWhole(int fd, const struct stat& status) {
    if (status.st_size < 0 || status.st_size > static_cast<off_t>(wholeFileSize)) return false;
    // One byte more than the file holds tells a file that has grown since.
    const size_t size = static_cast<size_t>(status.st_size);
    std::vector<uint8_t> bytes(size + 1);
    size_t got = 0;
    for (;;) {
        const ssize_t n =
            pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw HostError(name_, "cannot read file: " + reason());
        if (n == 0 || got + static_cast<size_t>(n) == bytes.size()) {
            got += static_cast<size_t>(n);
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got > size) return false;
    bytes.resize(got);
    head_.assign(bytes.begin(),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(got, headSize)));
    const Signature signature = kindOfHead(head_);
    if (signature == Signature::neither) throw HostError(name_, notXpmOrPng);
    kind_ = signature == Signature::png ? FileKind::png : FileKind::xpm;
    if (kind_ == FileKind::png) {
        bytes_ = std::move(bytes);
        return true;
    }
    krnRegisterMemoryFile(name_, std::move(bytes));
    registered_ = true;
    return true;
}

void Input::readStream(int fd, uint64_t limit) {
    // Blocking reads from here on: a writer that is still writing is waited for, while a FIFO
    // without one reads as empty at once.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Read in pieces of 1 MB and then gathered into one block of the exact size, each piece
    // freed as soon as it is copied: the stream costs its size about once, where one block grown
    // by doubling would hold the old and the new block at once while it moves.
    std::vector<Piece> pieces;
    uint64_t total = 0;
    Signature signature = Signature::undecided;
    for (;;) {
        if (pieces.empty() || pieces.back().size == readPiece)
            pieces.push_back({std::make_unique_for_overwrite<uint8_t[]>(readPiece), 0});
        Piece& piece = pieces.back();
        // One byte beyond the limit tells a stream that exceeds it from one that ends there.
        const size_t room =
            static_cast<size_t>(std::min<uint64_t>(readPiece - piece.size, limit + 1 - total));
        const ssize_t n = readSome(fd, piece.bytes.get() + piece.size, room);
        if (n < 0) throw HostError(name_, "cannot read file: " + reason());
        piece.size += static_cast<size_t>(n);
        total += static_cast<uint64_t>(n);
        // Told as soon as the first bytes say it, by at most the first 4 KB.
        if (signature == Signature::undecided && total > 0)
            signature = streamKind(pieces.front(), n == 0, head_);
        if (signature == Signature::neither) throw HostError(name_, notXpmOrPng);
        if (n == 0) break;
        if (total > limit)
            throw HostError(name_, "more than " + limitText(limit) +
                                       " to read: stopped (--stream-limit raises the limit)");
    }
    if (total == 0)
        throw HostError(name_, name_ == standardInputName
                                   ? "nothing to read: standard input is empty"
                                   : "nothing to read: a pipe without a writer, or empty");
    std::vector<uint8_t> bytes = gather(pieces, total);
    kind_ = signature == Signature::png ? FileKind::png : FileKind::xpm;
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
