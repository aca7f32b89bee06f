// Memory blocks, the kernel's counters and faults.
#include <algorithm>
#include <unordered_set>

#ifdef _WIN32
#include <windows.h>
#endif

#include "kernel/kernel_state.h"

namespace krn {

#ifdef _WIN32
static_assert(sizeof(SRWLOCK) == sizeof(void*));
void Lock::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&state_)); }
void Lock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&state_)); }
#endif
namespace {

std::unordered_set<void*>& liveBlocks() {
    static std::unordered_set<void*> blocks;
    return blocks;
}
Lock blocksLock;  // guards liveBlocks()
Lock observation;

}  // namespace

std::atomic<uint64_t> ioErrors{0};

Lock& observationLock() { return observation; }

KrnStats& stats() {
    static KrnStats s;
    return s;
}

Faults& faults() {
    static Faults f;
    return f;
}

void* trackedAlloc(size_t size) {
    // A block of 0 bytes is still a distinct block, as a kernel's allocator would hand out.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    const Locked locked(blocksLock);
    liveBlocks().insert(block);
    return block;
}

void trackedFree(void* block) {
    if (block == nullptr) return;
    bool live;
    {
        const Locked locked(blocksLock);
        live = liveBlocks().erase(block) != 0;
    }
    if (!live) {  // not ours, or freed twice: leave it alone
        const Locked locked(observationLock());
        ++stats().invalidFrees;
        return;
    }
    std::free(block);
}

}  // namespace krn

extern "C" void* krnAlloc(uint32_t size) {
    krn::count(KrnService::krnAlloc);
    if (krn::isObserving()) {
        const krn::Locked locked(krn::observationLock());
        krn::Faults& f = krn::faults();
        if (f.allocationsUntilFailure != 0 && --f.allocationsUntilFailure == 0) return nullptr;
    }
    return krn::trackedAlloc(size);
}

extern "C" void krnFree(void* block) {
    krn::count(KrnService::krnFree);
    krn::trackedFree(block);
}

void krnTestReset() {
    krn::startObserving();
    const krn::Locked locked(krn::observationLock());
    krn::stats() = KrnStats{};
    krn::faults() = krn::Faults{};
}

const KrnStats& krnTestStats() { return krn::stats(); }

std::vector<void*> krnTestLiveBlocks() {
    const krn::Locked locked(krn::blocksLock);
    return {krn::liveBlocks().begin(), krn::liveBlocks().end()};
}

void krnTestFailNextOpen() {
    krn::startObserving();
    const krn::Locked locked(krn::observationLock());
    krn::faults().failNextOpen = true;
}
void krnTestFailAllocation(uint64_t n) {
    krn::startObserving();
    const krn::Locked locked(krn::observationLock());
    krn::faults().allocationsUntilFailure = n;
}
void krnTestFailReadsAfter(uint64_t bytes) {
    krn::startObserving();
    const krn::Locked locked(krn::observationLock());
    krn::faults().limitReads = true;
    krn::faults().readBytesLeft = bytes;
}
