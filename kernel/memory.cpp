// Memory blocks, the kernel's counters and faults.
#include <algorithm>
#include <unordered_set>

#ifdef _WIN32
#include <windows.h>
#endif

#include "kernel/kernel_state.h"

namespace krn {

#ifdef _WIN32
// Lock keeps the SRWLOCK inside a plain void*, so the casts below hold only while both have the
// same size.
static_assert(sizeof(SRWLOCK) == sizeof(void*));
void Lock::lock() { AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&state_)); }
void Lock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(&state_)); }
#endif
namespace {

// Built on first use, so a call made during another file's static initialisation still finds a
// constructed set. Hold blocksLock while using the reference.
std::unordered_set<void*>& liveBlocks() {
    static std::unordered_set<void*> blocks;
    return blocks;
}
Lock blocksLock;  // guards liveBlocks()
Lock observation;

}  // namespace

std::atomic<uint64_t> ioErrors{0};

Lock& observationLock() { return observation; }

// The reference outlives any lock, so hold observationLock() for as long as it is used.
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
        // The erase decides who owns the block: if two threads free the same one, one of them gets
        // true. This scope ends before observationLock() is taken, so the two locks are never held
        // together and need no order.
        const Locked locked(blocksLock);
        live = liveBlocks().erase(block) != 0;
    }
    if (!live) {  // not ours, or freed twice: leave it alone
        const Locked locked(observationLock());
        ++stats().invalidFrees;
        return;
    }
    // Freed only after leaving the set; otherwise malloc could hand the same address to another
    // thread while the old entry still stood.
    std::free(block);
}

}  // namespace krn

extern "C" void* krnAlloc(uint32_t size) {
    krn::count(KrnService::krnAlloc);
    if (krn::isObserving()) {
        const krn::Locked locked(krn::observationLock());
        krn::Faults& f = krn::faults();
        // With 3 armed, two calls succeed and the third returns null; the counter is then 0, which
        // disarms the fault.
        if (f.allocationsUntilFailure != 0 && --f.allocationsUntilFailure == 0) return nullptr;
    }
    return krn::trackedAlloc(size);
}

extern "C" void krnFree(void* block) {
    krn::count(KrnService::krnFree);
    krn::trackedFree(block);
}

// Clears counters and faults but not the live blocks, which must stay known so that they can still
// be freed.
extern "C" void krnTestReset() {
    krn::startObserving();
    const krn::Locked locked(krn::observationLock());
    krn::stats() = KrnStats{};
    krn::faults() = krn::Faults{};
}

extern "C" uint64_t krnTestCallCount(int32_t service) {
    const krn::Locked locked(krn::observationLock());
    return service >= 0 && service < KRN_SERVICE_COUNT ? krn::stats().calls[service] : 0;
}

// Hands out the vector's own storage, not a copy: a later recorded read or a reset can invalidate
// the pointer.
extern "C" size_t krnTestReadCounts(const int32_t** counts) {
    const krn::Locked locked(krn::observationLock());
    if (counts != nullptr) *counts = krn::stats().readCounts.data();
    return krn::stats().readCounts.size();
}

extern "C" size_t krnTestWriteCounts(const int32_t** counts) {
    const krn::Locked locked(krn::observationLock());
    if (counts != nullptr) *counts = krn::stats().writeCounts.data();
    return krn::stats().writeCounts.size();
}

extern "C" uint64_t krnTestInvalidFrees() {
    const krn::Locked locked(krn::observationLock());
    return krn::stats().invalidFrees;
}
extern "C" uint64_t krnTestInvalidHandles() {
    const krn::Locked locked(krn::observationLock());
    return krn::stats().invalidHandles;
}

// Returns the full total even when capacity is smaller: with 3 live blocks and capacity 2 it
// writes 2 and returns 3. A null array with capacity 0 just asks for the size.
extern "C" size_t krnTestLiveBlocks(void** blocks, size_t capacity) {
    const krn::Locked locked(krn::blocksLock);
    size_t found = 0;
    for (void* block : krn::liveBlocks()) {
        if (found < capacity) blocks[found] = block;
        ++found;
    }
    return found;
}

extern "C" void krnTestFailNextOpen() {
    krn::startObserving();
    const krn::Locked locked(krn::observationLock());
    krn::faults().failNextOpen = true;
}
// Counts from the next krnAlloc, so 1 fails that very call and 0 disarms.
extern "C" void krnTestFailAllocation(uint64_t n) {
    krn::startObserving();
    const krn::Locked locked(krn::observationLock());
    krn::faults().allocationsUntilFailure = n;
}
extern "C" void krnTestFailReadsAfter(uint64_t bytes) {
    krn::startObserving();
    const krn::Locked locked(krn::observationLock());
    // A separate flag, so that a budget of 0 bytes differs from no limit.
    krn::faults().limitReads = true;
    krn::faults().readBytesLeft = bytes;
}
