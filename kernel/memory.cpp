// Memory blocks, the kernel's counters and faults.
#include <algorithm>
#include <unordered_set>

#include "kernel/kernel_state.h"

namespace krn {
namespace {

// Addresses handed out and not yet freed, for krnAlloc blocks and the save's row buffers alike;
// trackedFree passes only addresses found here to std::free.
std::unordered_set<void*>& liveBlocks() {
    static std::unordered_set<void*> blocks;
    return blocks;
}

}  // namespace

uint64_t ioErrors = 0;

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
    if (block != nullptr) liveBlocks().insert(block);
    return block;
}

void trackedFree(void* block) {
    if (block == nullptr) return;
    if (liveBlocks().erase(block) == 0) {
        // Counted even while observing is off, unlike the call counts.
        ++stats().invalidFrees;  // not ours, or freed twice: leave it alone
        return;
    }
    std::free(block);
}

}  // namespace krn

extern "C" void* krnAlloc(uint32_t size) {
    krn::count(KrnService::krnAlloc);
    krn::Faults& f = krn::faults();
    // Counts down once per call: armed with 2, the first call leaves 1 and allocates, the second
    // reaches 0 and returns null. Zero also means disarmed, so later calls allocate again.
    if (f.allocationsUntilFailure != 0 && --f.allocationsUntilFailure == 0) return nullptr;
    return krn::trackedAlloc(size);
}

extern "C" void krnFree(void* block) {
    krn::count(KrnService::krnFree);
    krn::trackedFree(block);
}

void krnTestReset() {
    krn::startObserving();
    krn::stats() = KrnStats{};
    krn::faults() = krn::Faults{};
}

// The reference follows the running counters, and krnTestReset overwrites them in place; copy the
// values to compare before and after.
const KrnStats& krnTestStats() { return krn::stats(); }

std::vector<void*> krnTestLiveBlocks() {
    return {krn::liveBlocks().begin(), krn::liveBlocks().end()};
}

void krnTestFailNextOpen() {
    krn::startObserving();
    krn::faults().failNextOpen = true;
}
void krnTestFailAllocation(uint64_t n) {
    krn::startObserving();
    // Passing 0 disarms the fault.
    krn::faults().allocationsUntilFailure = n;
}
void krnTestFailReadsAfter(uint64_t bytes) {
    krn::startObserving();
    // A separate flag lets a limit of 0 bytes count as armed.
    krn::faults().limitReads = true;
    krn::faults().readBytesLeft = bytes;
}
