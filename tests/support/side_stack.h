// A second stack on the calling thread, as a host's fibers or coroutines give it: a call runs on
// it, can suspend itself back to the thread's own stack and be resumed there. One side stack at a
// time per program.
#pragma once

#include <cstddef>

namespace xpmtest {

// Starts `call(argument)` on a side stack and returns when it returns or suspends: true when it
// has suspended and waits for resumeSideStack().
bool startOnSideStack(void (*call)(void*), void* argument);

// The same for any callable, which must outlive the call.
template <typename Call>
bool startOnSideStack(Call& call) {
    return startOnSideStack([](void* c) { (*static_cast<Call*>(c))(); }, &call);
}

#ifndef _WIN32
// The same on the `size` bytes at `stack` as the side stack, memory that the caller keeps until
// the call has returned: an array in the caller's own frame, say, inside the thread's stack, as
// coroutines that copy their stacks use.
bool startOnSideStack(void (*call)(void*), void* argument, void* stack, std::size_t size);

template <typename Call>
bool startOnSideStack(Call& call, void* stack, std::size_t size) {
    return startOnSideStack([](void* c) { (*static_cast<Call*>(c))(); }, &call, stack, size);
}
#endif

// Goes on with the suspended call until it returns or suspends again; true when it has suspended.
bool resumeSideStack();

// From inside the call on the side stack: back to where it was started or resumed.
void suspendSideStack();

}  // namespace xpmtest
