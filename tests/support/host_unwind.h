// Leaving the module's frames the way a host's callback can: without returning and without a C++
// exception, so that no destructor and no catch block of the frames left behind runs. On Linux
// that is a longjmp; on 32-bit Windows an SEH exception raised with RaiseException and caught by
// a handler that the host registered around the call, as a host's __try/__except does.
#pragma once

namespace xpmtest {

// Calls `call(argument)` as a host that may leave it from a callback: true when a callback
// inside it called leaveToHost(), false when it returned.
bool callLeavable(void (*call)(void*), void* argument);

// The same for any callable.
template <typename Call>
bool callLeavable(Call& call) {
    return callLeavable([](void* c) { (*static_cast<Call*>(c))(); }, &call);
}

// Leaves every frame up to the innermost callLeavable of this thread and goes on behind it.
// Only inside a callLeavable.
[[noreturn]] void leaveToHost();

}  // namespace xpmtest
