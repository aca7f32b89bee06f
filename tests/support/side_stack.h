// A second stack on the calling thread, as a host's fibers or coroutines give it: a call runs on
// it, can suspend itself back to the thread's own stack and be resumed there. One side stack at a
// time per program.
#pragma once

namespace xpmtest {

// Starts `call(argument)` on a side stack and returns when it returns or suspends: true when it
// has suspended and waits for resumeSideStack().
bool startOnSideStack(void (*call)(void*), void* argument);

// The same for any callable, which must outlive the call.
template <typename Call>
bool startOnSideStack(Call& call) {
    return startOnSideStack([](void* c) { (*static_cast<Call*>(c))(); }, &call);
}

// Goes on with the suspended call until it returns or suspends again; true when it has suspended.
bool resumeSideStack();

// From inside the call on the side stack: back to where it was started or resumed.
void suspendSideStack();

}  // namespace xpmtest
