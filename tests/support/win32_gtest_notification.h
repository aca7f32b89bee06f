// GoogleTest's Notification for the Windows build, whose runtime (the win32 thread model's) has
// no std::mutex or std::condition_variable for GoogleTest's own one. Included before every C++
// source of the tests and of GoogleTest there; GTEST_HAS_NOTIFICATION_ tells GoogleTest to use it.
#pragma once

#include <atomic>

namespace testing::internal {

// Lets threads that GoogleTest starts wait until their controller lets them run.
class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true); }
    void WaitForNotification() {
        while (!notified_.load()) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
