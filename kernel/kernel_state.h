// kernel_state.h - the stand-in kernel's own bookkeeping, shared by its service files.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "kernel/kernel.h"

namespace krn {

// Set by krnTestReset: byte counts are recorded only for tests.
extern bool recordByteCounts;
extern uint64_t ioErrors;

struct Faults {
    bool failNextOpen = false;
    uint64_t allocationsUntilFailure = 0;  // 0: no fault armed
    bool limitReads = false;
    uint64_t readBytesLeft = 0;
};

KrnStats& stats();
Faults& faults();
void count(KrnService service);

// Kernel memory that is tracked as live but is not a krnAlloc call of the module's (so it is
// neither counted nor subject to armed allocation faults): the save's row buffers.
void* trackedAlloc(size_t size);
void trackedFree(void* block);

}  // namespace krn
