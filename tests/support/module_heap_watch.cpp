#include "support/module_heap_watch.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "kernel/kernel.h"

namespace xpmtest {
namespace {

// What the kernel held when a block was taken.
struct Taken {
    std::size_t kernelBlocks;
    std::size_t openFiles;
    std::size_t size;
};

struct WatchState {
    std::map<void*, Taken> live;
    std::map<void*, Taken> abandoned;  // kept by calls that their host left
    int allocations = 0;
    int releases = 0;
    int releasesOutOfOrder = 0;
    int allocationsUntilFailure = 0;
    bool failEvery = false;
    std::size_t liveBytes = 0;
    std::size_t peakBytes = 0;
};
// Never destroyed: the blocks that a call left by its host keeps stay reachable through it, so
// that a leak checker at the program's end does not take them for lost.
WatchState& watch = *new WatchState;

void* watchedAllocate(std::size_t size) {
    ++watch.allocations;
    if (watch.failEvery) return nullptr;
    if (watch.allocationsUntilFailure != 0 && --watch.allocationsUntilFailure == 0) return nullptr;
    void* block = std::malloc(size);
    if (block != nullptr) {
        watch.live[block] = Taken{krnTestLiveBlocks().size(), krnTestOpenHandles().size(), size};
        watch.liveBytes += size;
        watch.peakBytes = std::max(watch.peakBytes, watch.liveBytes);
    }
    return block;
}

void watchedRelease(void* block) {
    if (block == nullptr) return;
    const auto found = watch.live.find(block);
    if (found != watch.live.end()) {
        ++watch.releases;
        if (krnTestLiveBlocks().size() > found->second.kernelBlocks ||
            krnTestOpenHandles().size() < found->second.openFiles) {
            ++watch.releasesOutOfOrder;
        }
        watch.liveBytes -= found->second.size;
        watch.live.erase(found);
    } else {
        ++watch.releasesOutOfOrder;  // a block the watch never handed out
    }
    std::free(block);
}

}  // namespace

ModuleHeapWatch::ModuleHeapWatch()
    : previous_(xpm::replaceModuleHeap({watchedAllocate, watchedRelease})) {
    reset();
}

ModuleHeapWatch::~ModuleHeapWatch() { xpm::replaceModuleHeap(previous_); }

void ModuleHeapWatch::reset() {
    // Blocks still live stay known, so that their release is not taken for a foreign block.
    watch.allocations = 0;
    watch.releases = 0;
    watch.releasesOutOfOrder = 0;
    watch.allocationsUntilFailure = 0;
    watch.failEvery = false;
    watch.peakBytes = watch.liveBytes;
}

void ModuleHeapWatch::failAllocation(int n) { watch.allocationsUntilFailure = n; }
void ModuleHeapWatch::failEveryAllocation(bool fail) { watch.failEvery = fail; }

void ModuleHeapWatch::abandonLiveBlocks() {
    watch.abandoned.merge(watch.live);
    watch.live.clear();
    watch.liveBytes = 0;
}

int ModuleHeapWatch::liveBlocks() const { return static_cast<int>(watch.live.size()); }
int ModuleHeapWatch::allocations() const { return watch.allocations; }
int ModuleHeapWatch::releases() const { return watch.releases; }
int ModuleHeapWatch::releasesOutOfOrder() const { return watch.releasesOutOfOrder; }
std::size_t ModuleHeapWatch::peakBytes() const { return watch.peakBytes; }

}  // namespace xpmtest
