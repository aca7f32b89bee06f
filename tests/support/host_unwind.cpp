#include "support/host_unwind.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <csetjmp>
#endif

namespace xpmtest {

#ifdef _WIN32

#ifndef __i386__
#error "the host's SEH frame is registered the 32-bit way, in the thread's handler chain at fs:0"
#endif

namespace {

// The code of the host's own exception (bit 29 marks a code that is no system code).
constexpr DWORD hostExceptionCode = 0xE0000001;

// A frame of the thread's SEH handler chain with the place to go on from. The chain links the
// records at fs:0; the handler receives the record's address and finds the rest behind it.
struct HostFrame {
    EXCEPTION_REGISTRATION_RECORD record;
    void* resume[5];  // __builtin_setjmp's buffer
};

EXCEPTION_REGISTRATION_RECORD* chainHead() {
    EXCEPTION_REGISTRATION_RECORD* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void setChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
    asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// What a host's __except does for its exception: unwind the chain down to its own frame (every
// handler registered below it is called to unwind, and the chain head becomes the host's
// frame again), then go on in the host's frame. Every other exception is left to the next
// handler.
EXCEPTION_DISPOSITION NTAPI hostHandler(EXCEPTION_RECORD* exception, void* establisher, CONTEXT*,
                                        void*) {
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
        exception->ExceptionCode != hostExceptionCode) {
        return ExceptionContinueSearch;
    }
    RtlUnwind(establisher, nullptr, exception, nullptr);
    __builtin_longjmp(static_cast<HostFrame*>(establisher)->resume, 1);
}

}  // namespace

// noinline: __builtin_setjmp's frame must be this function's own.
__attribute__((noinline)) bool callLeavable(void (*call)(void*), void* argument) {
    HostFrame frame{};
    frame.record.Next = chainHead();
    frame.record.Handler = hostHandler;
    setChainHead(&frame.record);
    bool left = false;
    if (__builtin_setjmp(frame.resume) == 0) {
        call(argument);
    } else {
        left = true;
    }
    setChainHead(frame.record.Next);
    return left;
}

void leaveToHost() {
    RaiseException(hostExceptionCode, 0, 0, nullptr);
    std::abort();  // no handler took it
}

#else

namespace {
thread_local std::jmp_buf* innermost = nullptr;
}  // namespace

bool callLeavable(void (*call)(void*), void* argument) {
    std::jmp_buf here;
    std::jmp_buf* const outer = innermost;
    innermost = &here;
    if (setjmp(here) == 0) {
        call(argument);
        innermost = outer;
        return false;
    }
    innermost = outer;
    return true;
}

void leaveToHost() {
    if (innermost == nullptr) std::abort();
    std::longjmp(*innermost, 1);
}

#endif

}  // namespace xpmtest
