// kernel_state.h - the stand-in kernel's own bookkeeping, shared by its service files.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "kernel/kernel.h"

// Hidden from the shared library's symbol table, so that reading them takes no indirection.
// Windows DLLs have no such attribute: the link decides what xpmkernel.dll exports.
#ifdef _WIN32
#define KRN_HIDDEN
#else
#define KRN_HIDDEN [[gnu::visibility("hidden")]]
#endif

namespace krn {

// Set by the first krnTestReset or armed fault: from then on every call is counted and the byte
// counts are recorded, and the file services take their long way, which does the accounting.
// A host that never asks for it pays nothing for it.
KRN_HIDDEN extern bool observing;
// Switches the accounting on: every file service takes its long way from here on.
void startObserving();
KRN_HIDDEN extern uint64_t ioErrors;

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
