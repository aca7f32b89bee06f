// The SEH frame of a call on 32-bit Windows (module/unwind_release.h).
#include "module/unwind_release.h"

#if defined(_WIN32) && defined(__i386__)

#include <windows.h>

#include <cstddef>

namespace xpm {
namespace {

using Registration = UnwindReleaseFrame::Registration;

static_assert(offsetof(Registration, next) == offsetof(EXCEPTION_REGISTRATION_RECORD, Next));
static_assert(offsetof(Registration, handler) == offsetof(EXCEPTION_REGISTRATION_RECORD, Handler));

Registration* chainHead() {
    Registration* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void setChainHead(Registration* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// Called by the system for every exception dispatched through the frame, and again when the
// unwind passes it. Only the unwind concerns the call: its holdings go, once, and the search goes
// on to the next frame either way.
EXCEPTION_DISPOSITION NTAPI releaseOnUnwind(EXCEPTION_RECORD* exception, void* establisher,
                                            CONTEXT*, void*) {
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        auto* registration = static_cast<Registration*>(establisher);
        if (registration->release != nullptr) registration->release(registration->holder);
        registration->release = nullptr;
    }
    return ExceptionContinueSearch;
}

}  // namespace

UnwindReleaseFrame::UnwindReleaseFrame(Release release, void* holder) noexcept
    : registration_{chainHead(), reinterpret_cast<void*>(releaseOnUnwind), release, holder} {
    setChainHead(&registration_);
}

// An ordinary return, or a C++ exception caught inside the call: the frame is still the head of
// the chain, since every frame registered after it has been taken off again.
UnwindReleaseFrame::~UnwindReleaseFrame() { setChainHead(registration_.next); }

}  // namespace xpm

#endif
