// kernel.h - the stand-in imaging kernel for C++ code: its C interface (kernel/xpmkernel.h) and
// conveniences over it, each an inline function over that interface, so that the library itself
// exports only C functions.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kernel/xpmkernel.h"

// Owns a kernel bitmap on the C++ side.
struct KernelBitmapDeleter {
    void operator()(KernelBitmap* bitmap) const { krnDestroyBitmap(bitmap); }
};
using KernelBitmapPtr = std::unique_ptr<KernelBitmap, KernelBitmapDeleter>;

// Files served from memory (see krnRegisterMemoryFile): the kernel takes the vector's bytes as
// they are, without a copy. Throws std::bad_alloc when memory is short.
inline void krnRegisterMemoryFile(const std::string& name, std::vector<uint8_t> bytes) {
    auto* owned = new std::vector<uint8_t>(std::move(bytes));
    const auto release = [](void* context) { delete static_cast<std::vector<uint8_t>*>(context); };
    if (krnRegisterMemoryFile(name.c_str(), owned->data(), owned->size(), release, owned) == 0) {
        delete owned;
        throw std::bad_alloc();
    }
}
inline bool krnUnregisterMemoryFile(const std::string& name) {
    return krnUnregisterMemoryFile(name.c_str()) != 0;
}
// Files served from a descriptor (see krnRegisterDescriptorFile). Throws std::bad_alloc when
// memory is short.
inline void krnRegisterDescriptorFile(const std::string& name, int fd) {
    if (krnRegisterDescriptorFile(name.c_str(), fd) == 0) throw std::bad_alloc();
}
inline bool krnUnregisterDescriptorFile(const std::string& name) {
    return krnUnregisterDescriptorFile(name.c_str()) != 0;
}

// ---- Observation and faults, for tests ---------------------------------------------------------

// The services whose calls are counted: every one that the module imports, by its own name, at
// the positions of the C interface's KRN_SERVICE_* constants.
#define KRN_SERVICE_NAME(result, name, parameters, number, numberName) name,
enum class KrnService { KRN_SERVICES(KRN_SERVICE_NAME) count };
#undef KRN_SERVICE_NAME
static_assert(static_cast<int>(KrnService::count) == KRN_SERVICE_COUNT);

// The counters at one moment.
struct KrnStats {
    uint64_t calls[static_cast<int>(KrnService::count)] = {};
    // The byte count asked for by every krnRead and krnWrite. Like the call counts, these are
    // kept from the first krnTestReset (or armed fault) on, so that a host that never asks for
    // them pays nothing for them.
    std::vector<int32_t> readCounts;
    std::vector<int32_t> writeCounts;
    uint64_t invalidFrees = 0;    // krnFree of a block that is not live
    uint64_t invalidHandles = 0;  // a file service called with a handle that is not open
    uint64_t call(KrnService s) const { return calls[static_cast<int>(s)]; }
};

// A copy of the counters as they stand.
inline KrnStats krnTestStats() {
    KrnStats stats;
    for (int32_t s = 0; s < KRN_SERVICE_COUNT; ++s) stats.calls[s] = krnTestCallCount(s);
    const int32_t* counts = nullptr;
    size_t n = krnTestReadCounts(&counts);
    stats.readCounts.assign(counts, counts + n);
    n = krnTestWriteCounts(&counts);
    stats.writeCounts.assign(counts, counts + n);
    stats.invalidFrees = krnTestInvalidFrees();
    stats.invalidHandles = krnTestInvalidHandles();
    return stats;
}

inline std::vector<int32_t> krnTestOpenHandles() {
    std::vector<int32_t> handles(krnTestOpenHandles(nullptr, 0));
    handles.resize(krnTestOpenHandles(handles.data(), handles.size()));
    return handles;
}
inline std::vector<void*> krnTestLiveBlocks() {
    std::vector<void*> blocks(krnTestLiveBlocks(nullptr, 0));
    blocks.resize(krnTestLiveBlocks(blocks.data(), blocks.size()));
    return blocks;
}
// The path a handle was opened with, or "" for a handle that is not open.
inline std::string krnTestHandlePath(int32_t handle) {
    std::string path(krnTestHandlePath(handle, nullptr, 0), '\0');
    krnTestHandlePath(handle, path.data(), path.size() + 1);
    return path;
}
