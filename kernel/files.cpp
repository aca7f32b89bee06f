// File services: handles over buffered stdio streams.
#include <cstdio>
#include <map>
#include <string>

#include "kernel/kernel_state.h"

namespace {

struct OpenFile {
    std::FILE* stream;
    std::string path;
};

std::map<int32_t, OpenFile>& openFiles() {
    static std::map<int32_t, OpenFile> files;
    return files;
}

// Access flags: bits 0-1 choose reading (0), writing (1) or both (2); 0x100 creates the file
// when it is missing and empties it when it exists.
constexpr int32_t accessMask = 0x003;
constexpr int32_t createFlag = 0x100;

const char* streamMode(int32_t accessFlags) {
    const int32_t access = accessFlags & accessMask;
    const bool create = (accessFlags & createFlag) != 0;
    if ((accessFlags & ~(accessMask | createFlag)) != 0) return nullptr;
    switch (access) {
        case 0: return create ? nullptr : "rb";
        case 1: return create ? "wb" : "r+b";
        case 2: return create ? "w+b" : "r+b";
        default: return nullptr;
    }
}

// Handles are never 0 and never -1: the lowest free number from 1 up.
int32_t freeHandle() {
    int32_t handle = 1;
    for (const auto& [open, file] : openFiles()) {
        if (open != handle) break;
        ++handle;
    }
    return handle;
}

OpenFile* lookup(int32_t handle) {
    auto it = openFiles().find(handle);
    if (it == openFiles().end()) {
        ++krn::stats().invalidHandles;
        return nullptr;
    }
    return &it->second;
}

}  // namespace

extern "C" int32_t krnOpen(const char* path, int32_t accessFlags, int32_t /*permission*/) {
    krn::count(KrnService::open);
    if (krn::faults().failNextOpen) {
        krn::faults().failNextOpen = false;
        return -1;
    }
    const char* mode = streamMode(accessFlags);
    if (path == nullptr || mode == nullptr) return -1;
    std::FILE* stream = std::fopen(path, mode);
    if (stream == nullptr) return -1;
    const int32_t handle = freeHandle();
    openFiles().emplace(handle, OpenFile{stream, path});
    return handle;
}

extern "C" int32_t krnRead(int32_t handle, void* buffer, int32_t count) {
    krn::count(KrnService::read);
    if (krn::recordByteCounts) krn::stats().readCounts.push_back(count);
    OpenFile* file = lookup(handle);
    if (file == nullptr || buffer == nullptr || count < 0) return -1;
    size_t wanted = static_cast<size_t>(count);
    krn::Faults& f = krn::faults();
    if (f.limitReads && f.readBytesLeft < wanted) wanted = static_cast<size_t>(f.readBytesLeft);
    const size_t got = std::fread(buffer, 1, wanted, file->stream);
    if (f.limitReads) f.readBytesLeft -= got;
    return static_cast<int32_t>(got);
}

extern "C" int32_t krnSeek(int32_t handle, int32_t offset, int32_t origin) {
    krn::count(KrnService::seek);
    OpenFile* file = lookup(handle);
    if (file == nullptr) return -1;
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    if (std::fseek(file->stream, offset, whence[origin]) != 0) return -1;
    return static_cast<int32_t>(std::ftell(file->stream));
}

extern "C" int32_t krnWrite(int32_t handle, const void* buffer, int32_t count) {
    krn::count(KrnService::write);
    if (krn::recordByteCounts) krn::stats().writeCounts.push_back(count);
    OpenFile* file = lookup(handle);
    if (file == nullptr || buffer == nullptr || count < 0) {
        ++krn::ioErrors;
        return -1;
    }
    const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(count), file->stream);
    if (written != static_cast<size_t>(count)) ++krn::ioErrors;
    return static_cast<int32_t>(written);
}

extern "C" int32_t krnClose(int32_t handle) {
    krn::count(KrnService::close);
    OpenFile* file = lookup(handle);
    if (file == nullptr) return -1;
    const bool flushed = std::fclose(file->stream) == 0;  // writes out what is buffered
    openFiles().erase(handle);
    if (!flushed) ++krn::ioErrors;
    return flushed ? 0 : -1;
}

uint64_t krnIoErrorCount() { return krn::ioErrors; }

std::vector<int32_t> krnTestOpenHandles() {
    std::vector<int32_t> handles;
    for (const auto& [handle, file] : openFiles()) handles.push_back(handle);
    return handles;
}

std::string krnTestHandlePath(int32_t handle) {
    auto it = openFiles().find(handle);
    return it == openFiles().end() ? std::string() : it->second.path;
}
