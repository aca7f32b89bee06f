// kernel_state.h - the stand-in kernel's own bookkeeping, shared by its service files.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "kernel/kernel.h"

namespace krn {

// Set by the first krnTestReset or armed fault: from then on every call is counted and the byte
// counts are recorded, and the file services take their long way, which does the accounting.
// A host that never asks for it pays nothing for it.
[[gnu::visibility("hidden")]] extern bool observing;
[[gnu::visibility("hidden")]] extern uint64_t ioErrors;

struct Faults {
    bool failNextOpen = false;
    uint64_t allocationsUntilFailure = 0;  // 0: no fault armed
    bool limitReads = false;
    uint64_t readBytesLeft = 0;
};

KrnStats& stats();
Faults& faults();
inline void count(KrnService service) {
    if (observing) ++stats().calls[static_cast<int>(service)];
}

// Kernel memory that is tracked as live but is not a krnAlloc call of the module's (so it is
// neither counted nor subject to armed allocation faults): the save's row buffers.
void* trackedAlloc(size_t size);
void trackedFree(void* block);

}  // namespace krn
