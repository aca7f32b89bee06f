// running_load.h - the mark of the load that is running, and what a later call does when the load
// that set it is gone.
//
// The character reader, the symbol table and the many-color table exist once for the module, so
// a load or probe that starts while a load runs would reset them under it: the entry points
// refuse such a call with -9. A load normally clears its mark on every way out, an exception
// included. A host whose callback leaves the load without returning (a longjmp, or a Windows SEH
// exception that the host catches) skips that, and the mark stays behind for a call that no
// longer exists. So the mark records where the load was called: its thread and the frame address
// of its entry point. A call made from inside the load (from a row callback or a kernel service)
// runs on that thread below every frame of the load, so it stands deeper in the stack, at a
// lower address. A call from that thread, on the same stack, that stands at the load's frame or
// above it can only have been made after the load's frames were left: it releases what the load
// held on the module's C heap and takes over. What the load held from the kernel (its open file
// and blocks) is the host's to reclaim. A call on another stack of the thread (a fiber's or a
// coroutine's, while the load waits on its own) tells nothing by its position and is refused.
//
// The one rule the module cannot keep: a call from a host frame deeper than the left load's
// frame, from another thread, or from another stack cannot be told from a call inside a running
// load, and is refused until a call from that thread stands no deeper than the left load did on
// its stack.
#pragma once

#include "reader/load_session.h"

namespace xpm {

// Stacks grow toward lower addresses on every target the module is built for (x86, x86-64, ARM,
// AArch64 and the other common ones); the comparison below depends on it.
#if defined(__hppa__)
#error "the running-load mark takes the stack to grow toward lower addresses"
#endif

// The position of the entry point whose own __builtin_frame_address(0) is `entryFrame`.
CallPosition callPosition(const void* entryFrame);

// Whether a call at `here` may use the reader's module-wide state. True when no load is marked
// running. False when the running load may still be live under the call: the call comes from
// another thread, or from deeper in the load's stack. Otherwise the marked load was left without
// returning: its C-heap holdings are released, its mark cleared, and the result is true.
bool mayUseReader(const CallPosition& here);

// Marks a load as running at `here` for one scope, and clears the mark on every way out.
class RunningLoadScope {
public:
    explicit RunningLoadScope(const CallPosition& here);
    ~RunningLoadScope();
    RunningLoadScope(const RunningLoadScope&) = delete;
    RunningLoadScope& operator=(const RunningLoadScope&) = delete;
};

}  // namespace xpm
