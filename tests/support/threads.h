// Threads for the tests, on Linux and on Windows alike (the Windows build's runtime, of the win32
// thread model, has no std::thread).
#pragma once

#include <functional>

namespace xpmtest {

// Runs body(0) ... body(count - 1), each on a thread of its own, all started before any of them
// is let go, so that they run at once; returns when every one has ended.
void runConcurrently(int count, const std::function<void(int)>& body);

// Runs `body` on a new thread and returns when that thread has ended.
inline void runOnNewThread(const std::function<void()>& body) {
    runConcurrently(1, [&body](int) { body(); });
}

}  // namespace xpmtest
