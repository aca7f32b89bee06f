#include "support/side_stack.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <ucontext.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define XPMTEST_HAVE_VALGRIND_H 1
#endif
#endif

namespace xpmtest {
namespace {

constexpr unsigned sideStackBytes = 4u << 20;

void (*sideCall)(void*) = nullptr;
void* sideArgument = nullptr;
bool sideFinished = true;

// Takes the call that the side stack is to run; one at a time.
void beginSideCall(void (*call)(void*), void* argument) {
    if (!sideFinished) std::abort();
    sideCall = call;
    sideArgument = argument;
    sideFinished = false;
}

}  // namespace

#ifdef _WIN32

namespace {

void* threadFiber = nullptr;
void* sideFiber = nullptr;

void CALLBACK sideEntry(void*) {
    sideCall(sideArgument);
    sideFinished = true;
    SwitchToFiber(threadFiber);
    std::abort();  // a finished side stack is never resumed
}

// After a switch back to the thread's own fiber: a finished side fiber is deleted and the thread
// is a thread again.
bool afterSwitch() {
    if (!sideFinished) return true;
    DeleteFiber(sideFiber);
    sideFiber = nullptr;
    ConvertFiberToThread();
    return false;
}

}  // namespace

bool startOnSideStack(void (*call)(void*), void* argument) {
    beginSideCall(call, argument);
    threadFiber = ConvertThreadToFiber(nullptr);
    sideFiber = CreateFiber(sideStackBytes, sideEntry, nullptr);
    if (threadFiber == nullptr || sideFiber == nullptr) std::abort();
    SwitchToFiber(sideFiber);
    return afterSwitch();
}

bool resumeSideStack() {
    SwitchToFiber(sideFiber);
    return afterSwitch();
}

void suspendSideStack() { SwitchToFiber(threadFiber); }

#else

namespace {

ucontext_t threadContext;
ucontext_t sideContext;
void* sideStack = nullptr;  // mapped once, sideStackBytes long
// valgrind's number for a stack it was told of, while the side stack is the caller's memory
// (without valgrind's header no stack is told of).
#ifdef XPMTEST_HAVE_VALGRIND_H
unsigned callerStackId = 0;
#endif
bool callerStackKnown = false;

void sideEntry() {
    sideCall(sideArgument);
    sideFinished = true;  // uc_link goes back to the thread's stack
}

void forgetCallerStack() {
#ifdef XPMTEST_HAVE_VALGRIND_H
    if (callerStackKnown) VALGRIND_STACK_DEREGISTER(callerStackId);
#endif
    callerStackKnown = false;
}

bool startOn(void* stack, std::size_t size) {
    if (getcontext(&sideContext) != 0) std::abort();
    sideContext.uc_stack.ss_sp = stack;
    sideContext.uc_stack.ss_size = size;
    sideContext.uc_link = &threadContext;
    makecontext(&sideContext, sideEntry, 0);
    return resumeSideStack();
}

}  // namespace

bool startOnSideStack(void (*call)(void*), void* argument) {
    beginSideCall(call, argument);
    // Mapped rather than taken from the heap, so that a memory checker sees a stack in it, not
    // the inside of a heap block.
    if (sideStack == nullptr) {
        sideStack = mmap(nullptr, sideStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (sideStack == MAP_FAILED) std::abort();
    }
    return startOn(sideStack, sideStackBytes);
}

bool startOnSideStack(void (*call)(void*), void* argument, void* stack, std::size_t size) {
    beginSideCall(call, argument);
    // A stack this near the thread's own is no switch of stacks to valgrind unless it is told.
#ifdef XPMTEST_HAVE_VALGRIND_H
    callerStackId = VALGRIND_STACK_REGISTER(stack, static_cast<char*>(stack) + size);
    callerStackKnown = true;
#endif
    return startOn(stack, size);
}

bool resumeSideStack() {
    if (swapcontext(&threadContext, &sideContext) != 0) std::abort();
    if (sideFinished) forgetCallerStack();
    return !sideFinished;
}

void suspendSideStack() {
    if (swapcontext(&sideContext, &threadContext) != 0) std::abort();
}

#endif

}  // namespace xpmtest
