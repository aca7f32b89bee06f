// A watching heap behind the module's C-heap seam (module/module_heap.h), for the tests of the
// symbol table, the color parser, the load and the save.
#pragma once

#include <cstddef>

#include "module/module_heap.h"

namespace xpmtest {

// Puts itself behind moduleAllocate and moduleRelease while it lives and puts the previous pair
// back when it ends. It counts the blocks, can fail allocations, and checks the release order the
// guards promise: a block is released while every file that was open when it was taken is still
// open, and after every kernel block taken after it is gone. It also keeps the peak of the bytes
// its blocks hold. One watch at a time.
class ModuleHeapWatch {
public:
    ModuleHeapWatch();
    ~ModuleHeapWatch();
    ModuleHeapWatch(const ModuleHeapWatch&) = delete;
    ModuleHeapWatch& operator=(const ModuleHeapWatch&) = delete;

    // Clears the counts and disarms the failures.
    void reset();
    // The n-th allocation from now (1 = the next) fails; 0 disarms.
    void failAllocation(int n);
    // Every allocation fails while `fail` holds.
    void failEveryAllocation(bool fail);

    // For a test whose calls were left by their host without returning: the blocks that those
    // calls keep are counted no longer, and stay reachable through the watch, for a leak checker.
    void abandonLiveBlocks();

    int liveBlocks() const;
    int allocations() const;  // asked for, the failed ones included
    int releases() const;     // of blocks, not of null
    int releasesOutOfOrder() const;
    // The most bytes that the watch's blocks held at once since it was made or reset.
    std::size_t peakBytes() const;

private:
    xpm::HeapFunctions previous_;
};

}  // namespace xpmtest
