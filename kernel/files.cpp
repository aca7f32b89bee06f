// File services: handles over the kernel's own buffered descriptors, over descriptors that the
// host registered, and files served from memory.
//
// The module reads one byte per krnRead and writes one pixel per krnWrite, so the common call
// must cost little more than the call itself: the handle indexes a table that holds the file's
// read and write positions in place (no pointer to follow), the file that reads go to keeps its
// read position beside the table, where the common read finds it without indexing and without a
// lock, the bytes come out of (or go into) a buffer of 64 KB that one read or write system call
// fills or empties, and the test accounting is skipped unless a test switched it on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/kernel_state.h"

namespace {

constexpr size_t bufferSize = 64 * 1024;

// Descriptors that programs started by the host do not inherit; on Windows also in binary mode,
// so that the C runtime does not translate line ends.
#ifdef _WIN32
constexpr int openFlagsExtra = O_BINARY | O_NOINHERIT;
#else
constexpr int openFlagsExtra = O_CLOEXEC;
#endif

// The bytes of a memory file, where the host keeps them or in a copy of the kernel's; given back
// through `release` when the last registration or handle lets go of them.
struct MemoryBytes {
    MemoryBytes(const uint8_t* bytes, size_t count, void (*releaseBytes)(void*), void* owner)
        : start(bytes), length(count), release(releaseBytes), context(owner) {}
    MemoryBytes(const MemoryBytes&) = delete;
    MemoryBytes& operator=(const MemoryBytes&) = delete;
    ~MemoryBytes() {
        if (release != nullptr) release(context);
    }
    const uint8_t* data() const { return start; }
    size_t size() const { return length; }

    const uint8_t* start;
    size_t length;
    void (*release)(void*);
    void* context;
};

// One open file. Its buffer (a memory file: its bytes) starts at `begin`, which lies at file
// offset `bufferStart`; the position that the caller sees is bufferStart + (next - begin).
//   reading: [begin, readLimit) holds bytes read ahead, `next` is the next one to hand out;
//            writeLimit is begin, so that no write takes the short way.
//   writing: [begin, next) holds bytes not yet written; readLimit is begin, so that no read
//            takes the short way, and writeLimit is the end of the buffer.
// A memory file is always reading, with bufferStart 0 and the whole file in the buffer; a
// position behind its end is kept as next = readLimit and bufferStart = the distance beyond.
// Aligned so that a handle's slot is found by a shift.
struct alignas(128) OpenFile {
    const uint8_t* next = nullptr;
    const uint8_t* readLimit = nullptr;
    const uint8_t* writeLimit = nullptr;
    const uint8_t* begin = nullptr;
    off_t bufferStart = 0;
    int fd = -1;         // -1 for a memory file
    bool taken = false;  // false: a free handle
    bool open = false;   // false: not open, or still being opened
    bool readable = false;
    bool writable = false;
    bool writing = false;
    bool failed = false;                        // a write could not reach the file
    std::unique_ptr<uint8_t[]> buffer;          // a disk file's buffer
    std::shared_ptr<const MemoryBytes> memory;  // a memory file's bytes
    std::string path;

    size_t used() const { return static_cast<size_t>((writing ? next : readLimit) - begin); }
    size_t offset() const { return static_cast<size_t>(next - begin); }
    off_t position() const { return bufferStart + static_cast<off_t>(offset()); }
    // An empty buffer at file offset `at`, in the given state.
    void restart(off_t at, bool write) {
        bufferStart = at;
        next = readLimit = begin;
        writing = write;
        writeLimit = write ? begin + bufferSize : begin;
    }
};

// As many handles as a process has file descriptors by default. Slot 0 is never used, a slot
// that is not taken is a free handle; the null positions of a slot that is not open keep every
// call off the short way.
constexpr size_t maxHandles = 1024;
OpenFile files[maxHandles];

std::map<std::string, std::shared_ptr<const MemoryBytes>, std::less<>>& memoryFiles() {
    static std::map<std::string, std::shared_ptr<const MemoryBytes>, std::less<>> named;
    return named;
}

// Bytes held for a memory file: the caller's, given back through `release`, or a copy of them
// when there is none. Throws std::bad_alloc before it holds anything.
std::shared_ptr<const MemoryBytes> holdBytes(const uint8_t* bytes, size_t size,
                                             void (*release)(void*), void* context) {
    if (release != nullptr)
        return std::make_shared<const MemoryBytes>(bytes, size, release, context);
    auto copy = std::make_unique<std::vector<uint8_t>>(bytes, bytes + size);
    const auto freeCopy = [](void* c) { delete static_cast<std::vector<uint8_t>*>(c); };
    auto held = std::make_shared<const MemoryBytes>(copy->data(), size, freeCopy, copy.get());
    static_cast<void>(copy.release());  // held's from here on
    return held;
}

std::map<std::string, int, std::less<>>& descriptorFiles() {
    static std::map<std::string, int, std::less<>> named;
    return named;
}

// A duplicate of a registered descriptor as the open(2) flags ask: at the start of the file, and
// emptied for the create flag when the file is a regular one. -1 on failure, errno set.
int duplicateRegistered(int registered, int flags) {
    const int fd = ::dup(registered);
    if (fd < 0) return -1;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (regular && (flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (regular) ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// The read position of one file held outside the table, where the short way reaches it with no
// index and no lock: the file whose reads took a short or long way while no other file held this
// place. While `handle` names a file, `next` here is that file's position, and the table's `next`
// is parked at its `readLimit`, so that the table's own short ways (one-byte reads of the other
// files, short writes) pass it by. Every other way to the file goes through lookup, which puts the
// position back first and frees the place. So it serves only one-byte reads of a file that is
// reading, whichever thread uses the file, and nothing while the accounting is on.
// `handle` is atomic, since every thread's short way reads it (a relaxed load is a plain move);
// `next` and `limit` are the business of the thread that uses the file it names. A free place
// holds noHandle, which the kernel never hands out, and null positions, which send even a caller
// that passes noHandle the long way.
constexpr int32_t noHandle = INT32_MIN;
struct HotRead {
    std::atomic<int32_t> handle{noHandle};
    const uint8_t* next = nullptr;
    const uint8_t* limit = nullptr;
};
HotRead hot;

// Guards the table's changes (a slot taken or given back) and the names of memory and descriptor
// files. Reads and writes of an open handle by the thread that uses it take no lock.
krn::Lock tableLock;

// Whether the place outside the table holds `handle`: a relaxed load of `handle`. On x86 the load
// is written out, as the comparison of the register with the memory operand that the compiler
// makes of a plain load but not of an atomic one, which saves the one-byte read an instruction
// (an aligned 32-bit load is atomic there).
inline bool holdsHotRead(int32_t handle) {
#if defined(__x86_64__) || defined(__i386__)
    bool same;
    asm("cmpl %[handle], %[held]" : "=@ccz"(same) : [held] "m"(hot.handle), [handle] "r"(handle));
    return same;
#else
    return hot.handle.load(std::memory_order_relaxed) == handle;
#endif
}

// Puts the position of `handle` back into the table and frees the place, if the place holds it.
// Only from the thread that uses the handle (or while no other thread reads).
void settleHotRead(int32_t handle) {
    if (hot.handle.load(std::memory_order_relaxed) != handle) return;
    files[handle].next = hot.next;
    hot.next = hot.limit = nullptr;
    hot.handle.store(noHandle, std::memory_order_release);
}

// Gives the place to `handle`, the open file `file`, if it is free. Not while observing.
void cacheRead(int32_t handle, OpenFile& file) {
    int32_t free = noHandle;
    if (!hot.handle.compare_exchange_strong(free, handle, std::memory_order_acquire)) return;
    hot.next = file.next;
    hot.limit = file.readLimit;
    file.next = file.readLimit;
}

// The open file behind `handle`, or null (counted) for a handle that is not open. Its position
// is in the table.
OpenFile* lookup(int32_t handle) {
    if (handle > 0 && static_cast<size_t>(handle) < maxHandles && files[handle].open) {
        settleHotRead(handle);
        return &files[handle];
    }
    const krn::Locked locked(krn::observationLock());
    ++krn::stats().invalidHandles;
    return nullptr;
}

// The lowest free number from 1 up, or -1 (errno EMFILE) when every handle is taken. Under
// tableLock.
int32_t freeHandle() {
    for (size_t handle = 1; handle < maxHandles; ++handle) {
        if (!files[handle].taken) return static_cast<int32_t>(handle);
    }
    errno = EMFILE;
    return -1;
}

// Access flags: bits 0-1 choose reading (0), writing (1) or both (2); 0x100 creates the file
// when it is missing and empties it when it exists. Returns the open(2) flags, or -1.
int openFlags(int32_t accessFlags) {
    constexpr int32_t accessMask = 0x003;
    constexpr int32_t createFlag = 0x100;
    if ((accessFlags & ~(accessMask | createFlag)) != 0) return -1;
    const bool create = (accessFlags & createFlag) != 0;
    switch (accessFlags & accessMask) {
        case 0: return create ? -1 : O_RDONLY;
        case 1: return create ? O_WRONLY | O_CREAT | O_TRUNC : O_RDWR;
        case 2: return O_RDWR | (create ? O_CREAT | O_TRUNC : 0);
        default: return -1;
    }
}

bool writeAll(int fd, const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t done = ::write(fd, bytes, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        bytes += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

// Writes out the bytes that wait in the buffer and leaves an empty buffer at the position,
// still writing. False when they cannot all be written; the file is then marked failed and the
// bytes are dropped.
bool flush(OpenFile& file) {
    if (!file.writing || file.next == file.begin) return !file.failed;
    const bool written = !file.failed && writeAll(file.fd, file.begin, file.offset());
    if (!written) file.failed = true;
    file.restart(file.position(), true);
    return written;
}

// Enters the writing state at the position the caller sees. Bytes read ahead are given back by
// moving the descriptor to that position.
bool startWriting(OpenFile& file) {
    const off_t at = file.position();
    if (file.next != file.readLimit && ::lseek(file.fd, at, SEEK_SET) < 0) return false;
    file.restart(at, true);
    return true;
}

ssize_t readSome(int fd, uint8_t* into, size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, into, count);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Delivers up to `wanted` bytes; fewer only at the end of the file or when reading fails.
size_t readInto(OpenFile& file, uint8_t* out, size_t wanted) {
    size_t delivered = 0;
    while (delivered < wanted) {
        if (file.next < file.readLimit) {
            const size_t n =
                std::min(wanted - delivered, static_cast<size_t>(file.readLimit - file.next));
            std::memcpy(out + delivered, file.next, n);
            file.next += n;
            delivered += n;
            continue;
        }
        if (file.fd < 0) break;  // a memory file has nothing beyond its bytes
        file.restart(file.position(), false);
        const size_t rest = wanted - delivered;
        if (rest >= bufferSize) {  // a large read goes straight into the caller's buffer
            const ssize_t got = readSome(file.fd, out + delivered, rest);
            if (got <= 0) break;
            file.bufferStart += got;
            delivered += static_cast<size_t>(got);
            continue;
        }
        const ssize_t got = readSome(file.fd, file.buffer.get(), bufferSize);
        if (got <= 0) break;
        file.readLimit = file.begin + got;
    }
    return delivered;
}

[[gnu::noinline]] int32_t readSlow(int32_t handle, void* buffer, int32_t count) {
    krn::count(KrnService::krnRead);
    const bool observing = krn::isObserving();
    if (observing) {
        const krn::Locked locked(krn::observationLock());
        krn::stats().readCounts.push_back(count);
    }
    OpenFile* file = lookup(handle);
    if (file == nullptr || buffer == nullptr || count < 0) return -1;
    if (!file->readable) return 0;
    if (file->writing) {
        if (!flush(*file)) return 0;
        file->restart(file->bufferStart, false);
    }
    size_t wanted = static_cast<size_t>(count);
    if (!observing) {
        const size_t got = readInto(*file, static_cast<uint8_t*>(buffer), wanted);
        cacheRead(handle, *file);
        return static_cast<int32_t>(got);
    }
    // An armed read limit: the reads of every thread share it.
    const krn::Locked locked(krn::observationLock());
    krn::Faults& f = krn::faults();
    if (f.limitReads && f.readBytesLeft < wanted) wanted = static_cast<size_t>(f.readBytesLeft);
    const size_t got = readInto(*file, static_cast<uint8_t*>(buffer), wanted);
    if (f.limitReads) f.readBytesLeft -= got;
    return static_cast<int32_t>(got);
}

[[gnu::noinline]] int32_t writeSlow(int32_t handle, const void* buffer, int32_t count) {
    krn::count(KrnService::krnWrite);
    if (krn::isObserving()) {
        const krn::Locked locked(krn::observationLock());
        krn::stats().writeCounts.push_back(count);
    }
    OpenFile* file = lookup(handle);
    if (file == nullptr || buffer == nullptr || count < 0 || !file->writable) {
        ++krn::ioErrors;
        return -1;
    }
    if (!file->writing && !startWriting(*file)) file->failed = true;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t size = static_cast<size_t>(count);
    if (file->offset() + size > bufferSize) {
        flush(*file);
        if (size >= bufferSize) {  // a large write goes straight to the file
            if (!file->failed && !writeAll(file->fd, bytes, size)) file->failed = true;
            file->restart(file->bufferStart + static_cast<off_t>(size), true);
            size = 0;
        }
    }
    if (file->failed) {  // nothing more reaches the file
        ++krn::ioErrors;
        return 0;
    }
    if (size > 0) std::memcpy(file->buffer.get() + file->offset(), bytes, size);
    file->next += size;
    return count;
}

}  // namespace

namespace krn {
std::atomic<bool> observing{false};

// The position held outside the table goes back into it, so that no read takes a short way any
// more.
void startObserving() {
    observing.store(true);
    const int32_t handle = hot.handle.load(std::memory_order_acquire);
    if (handle != noHandle) settleHotRead(handle);
}
}  // namespace krn

extern "C" int32_t krnOpen(const char* path, int32_t accessFlags, int32_t /*permission*/) {
    krn::count(KrnService::krnOpen);
    if (krn::isObserving()) {
        const krn::Locked locked(krn::observationLock());
        if (krn::faults().failNextOpen) {
            krn::faults().failNextOpen = false;
            return -1;
        }
    }
    const int flags = openFlags(accessFlags);
    if (path == nullptr || flags < 0) return -1;
    OpenFile file;
    file.path = path;
    // The handle is taken and the names are looked up under the lock; the file is opened
    // outside it (an open can wait, on a FIFO for instance) and published under it.
    int32_t handle;
    int registered = -1;
    {
        const krn::Locked locked(tableLock);
        handle = freeHandle();
        if (handle < 0) return -1;
        const auto descriptor = descriptorFiles().find(file.path);
        if (descriptor != descriptorFiles().end()) {
            registered = descriptor->second;
        } else if (flags == O_RDONLY) {
            const auto named = memoryFiles().find(file.path);
            if (named != memoryFiles().end()) file.memory = named->second;
        }
        files[handle].taken = true;
    }
    if (file.memory != nullptr) {
        file.begin = file.memory->data();
        file.restart(0, false);
        file.readLimit = file.begin + file.memory->size();
        file.readable = true;
    } else {
        file.fd = registered >= 0 ? duplicateRegistered(registered, flags)
                                  : ::open(path, flags | openFlagsExtra, 0666);
        if (file.fd < 0) {
            const int error = errno;
            const krn::Locked locked(tableLock);
            files[handle].taken = false;
            errno = error;
            return -1;
        }
        file.readable = (flags & O_ACCMODE) != O_WRONLY;
        file.writable = (flags & O_ACCMODE) != O_RDONLY;
        file.buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferSize);
        file.begin = file.buffer.get();
        file.restart(0, false);
    }
    file.taken = true;
    file.open = true;
    const krn::Locked locked(tableLock);
    files[handle] = std::move(file);
    return handle;
}

namespace {

// A one-byte read of a file whose position is in the table takes the table's short way: a file
// read while another holds the place outside the table (a thread reads it while another thread
// reads another), or one whose position went back into the table (a seek), which then takes the
// place if it is free.
[[gnu::noinline]] int32_t readOther(int32_t handle, void* buffer, int32_t count) {
    if (count == 1 && buffer != nullptr && static_cast<uint32_t>(handle) < maxHandles &&
        !krn::isObserving()) {
        OpenFile& file = files[static_cast<uint32_t>(handle)];
        if (file.next < file.readLimit) {
            *static_cast<uint8_t*>(buffer) = *file.next++;
            if (hot.handle.load(std::memory_order_relaxed) == noHandle) cacheRead(handle, file);
            return 1;
        }
    }
    return readSlow(handle, buffer, count);
}

}  // namespace

// The common calls, one byte read from the buffer or a few bytes put into it, take the short way;
// everything else (refills, flushes, counting, faults, bad arguments) the long one.
extern "C" int32_t krnRead(int32_t handle, void* buffer, int32_t count) {
    if (holdsHotRead(handle) && hot.next < hot.limit && count == 1 && buffer != nullptr) {
        *static_cast<uint8_t*>(buffer) = *hot.next++;
        return 1;
    }
    return readOther(handle, buffer, count);
}

// Copies 1 to 8 bytes, each count with a copy of its own size.
// Only called with a count from 1 to 8.
inline void copyShort(uint8_t* out, const uint8_t* in, int32_t count) {
    switch (count) {
        case 1: std::memcpy(out, in, 1); break;
        case 2: std::memcpy(out, in, 2); break;
        case 3: std::memcpy(out, in, 3); break;
        case 4: std::memcpy(out, in, 4); break;
        case 5: std::memcpy(out, in, 5); break;
        case 6: std::memcpy(out, in, 6); break;
        case 7: std::memcpy(out, in, 7); break;
        case 8: std::memcpy(out, in, 8); break;
        default: __builtin_unreachable();
    }
}

extern "C" int32_t krnWrite(int32_t handle, const void* buffer, int32_t count) {
    constexpr int32_t shortWrite = 8;
    if (!krn::isObserving() && count > 0 && count <= shortWrite && buffer != nullptr &&
        static_cast<uint32_t>(handle) < maxHandles) {
        OpenFile& file = files[static_cast<uint32_t>(handle)];
        if (count <= file.writeLimit - file.next) {
            // Writing: next points into the file's own buffer, which is not const.
            auto* out = const_cast<uint8_t*>(file.next);
            file.next = out + count;
            copyShort(out, static_cast<const uint8_t*>(buffer), count);
            return count;
        }
    }
    return writeSlow(handle, buffer, count);
}

extern "C" int32_t krnSeek(int32_t handle, int32_t offset, int32_t origin) {
    krn::count(KrnService::krnSeek);
    OpenFile* file = lookup(handle);
    if (file == nullptr || origin < 0 || origin > 2) return -1;
    if (file->writing && !flush(*file)) return -1;
    off_t target = offset;
    if (origin == 1) {
        target += file->position();
    } else if (origin == 2) {
        if (file->fd < 0) {
            target += static_cast<off_t>(file->readLimit - file->begin);
        } else {
            struct stat status {};
            if (::fstat(file->fd, &status) != 0) return -1;
            target += status.st_size;
        }
    }
    if (target < 0) return -1;
    if (file->fd < 0) {
        const off_t size = file->readLimit - file->begin;
        file->bufferStart = target > size ? target - size : 0;
        file->next = file->begin + (target > size ? size : target);
        return static_cast<int32_t>(target);
    }
    // Within the bytes read ahead only the position moves.
    if (!file->writing && target >= file->bufferStart &&
        target <= file->bufferStart + static_cast<off_t>(file->used())) {
        file->next = file->begin + (target - file->bufferStart);
        return static_cast<int32_t>(target);
    }
    if (::lseek(file->fd, target, SEEK_SET) < 0) return -1;
    file->restart(target, file->writing);
    return static_cast<int32_t>(target);
}

extern "C" int32_t krnClose(int32_t handle) {
    krn::count(KrnService::krnClose);
    OpenFile* file = lookup(handle);
    if (file == nullptr) return -1;
    bool closed = true;
    if (file->fd >= 0) {
        closed = flush(*file) && !file->failed;
        if (::close(file->fd) != 0) closed = false;
    }
    {
        const krn::Locked locked(tableLock);
        files[handle] = OpenFile{};
    }
    if (!closed) ++krn::ioErrors;
    return closed ? 0 : -1;
}

extern "C" uint64_t krnIoErrorCount() { return krn::ioErrors; }

// The C interface throws nothing: a registration that finds memory short returns 0.
extern "C" int krnRegisterMemoryFile(const char* name, const void* bytes, size_t size,
                                     void (*release)(void*), void* context) {
    if (name == nullptr || (bytes == nullptr && size != 0)) return 0;
    try {
        const krn::Locked locked(tableLock);
        // The name's slot first: once the bytes are held, nothing may fail any more, since
        // giving them up would release bytes that stay the caller's on a failure.
        const auto [slot, inserted] = memoryFiles().try_emplace(name);
        try {
            slot->second = holdBytes(static_cast<const uint8_t*>(bytes), size, release, context);
        } catch (...) {
            if (inserted) memoryFiles().erase(slot);
            throw;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

namespace {

// Forgets a registered name (memory or descriptor file): 1, or 0 when it was not registered.
// Looks the name up as it is, so that nothing is allocated and nothing can throw.
template <typename Names>
int forgetName(Names& names, const char* name) {
    if (name == nullptr) return 0;
    const krn::Locked locked(tableLock);
    const auto found = names.find(std::string_view(name));
    if (found == names.end()) return 0;
    names.erase(found);
    return 1;
}

}  // namespace

extern "C" int krnUnregisterMemoryFile(const char* name) { return forgetName(memoryFiles(), name); }

extern "C" int krnRegisterDescriptorFile(const char* name, int fd) {
    if (name == nullptr) return 0;
    try {
        const krn::Locked locked(tableLock);
        descriptorFiles()[name] = fd;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

extern "C" int krnUnregisterDescriptorFile(const char* name) {
    return forgetName(descriptorFiles(), name);
}

extern "C" size_t krnTestOpenHandles(int32_t* handles, size_t capacity) {
    const krn::Locked locked(tableLock);
    size_t found = 0;
    for (size_t handle = 1; handle < maxHandles; ++handle) {
        if (!files[handle].open) continue;
        if (found < capacity) handles[found] = static_cast<int32_t>(handle);
        ++found;
    }
    return found;
}

extern "C" size_t krnTestHandlePath(int32_t handle, char* path, size_t size) {
    const krn::Locked locked(tableLock);
    const bool open = handle > 0 && static_cast<size_t>(handle) < maxHandles && files[handle].open;
    const std::string& name = open ? files[handle].path : std::string();
    if (path != nullptr && size > 0) {
        const size_t n = std::min(name.size(), size - 1);
        std::memcpy(path, name.data(), n);
        path[n] = '\0';
    }
    return name.size();
}
