// kernel_state.h - the stand-in kernel's own bookkeeping, shared by its service files.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "kernel/kernel.h"

// Hidden from the shared library's symbol table, so that reading them takes no indirection.
// Windows DLLs have no such attribute: the link decides what xpmkernel.dll exports.
#ifdef _WIN32
#define KRN_HIDDEN
#else
#define KRN_HIDDEN [[gnu::visibility("hidden")]]
#endif

namespace krn {

// A lock that needs no start-up code: std::mutex, or on Windows, where the runtime of the win32
// thread model has none, a slim reader/writer lock, whose initial state is a null pointer (the
// header keeps <windows.h> out, whose names clash with the kernel's).
#ifdef _WIN32
class Lock {
public:
    void lock();
    void unlock();

private:
    void* state_ = nullptr;  // an SRWLOCK
};
#else
using Lock = std::mutex;
#endif
using Locked = std::lock_guard<Lock>;

// Any number of threads call the kernel at once. Each thread uses its own file handles (a handle
// may pass to another thread, as a fiber or a coroutine can move, when the host orders the two
// threads' uses); the file table's changes, the block set and the accounting are shared and
// each has a lock.

// Set by the first krnTestReset or armed fault: from then on every call is counted and the byte
// counts are recorded, and the file services take their long way, which does the accounting.
// A host that never asks for it pays nothing for it.
KRN_HIDDEN extern std::atomic<bool> observing;
inline bool isObserving() { return observing.load(std::memory_order_relaxed); }
// Switches the accounting on: every file service takes its long way from here on.
void startObserving();
KRN_HIDDEN extern std::atomic<uint64_t> ioErrors;

// Guards the counters and the armed faults, which the long ways touch only while observing.
Lock& observationLock();

struct Faults {
    bool failNextOpen = false;
    uint64_t allocationsUntilFailure = 0;  // 0: no fault armed
    bool limitReads = false;
    uint64_t readBytesLeft = 0;
};

KrnStats& stats();
Faults& faults();
inline void count(KrnService service) {
    if (!isObserving()) return;
    const Locked locked(observationLock());
    ++stats().calls[static_cast<int>(service)];
}

// Kernel memory that is tracked as live but is not a krnAlloc call of the module's (so it is
// neither counted nor subject to armed allocation faults): the save's row buffers.
void* trackedAlloc(size_t size);
void trackedFree(void* block);

}  // namespace krn
