/*
 * Runs one function on several threads released together. runConcurrently() keeps the start
 * counter and a Start per thread in its own frame, and the threads only borrow them, so it must
 * join them all before returning. A count of zero returns at once.
 */
#include "support/threads.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#endif

namespace xpmtest {
namespace {

struct Start {
    const std::function<void(int)>* body;
    std::atomic<int>* waiting;  // threads not yet at the start line
    int index;
};

// Holds each thread at the start line until all of them are there.
void runWhenAllStarted(const Start& start) {
    // Each thread checks in once, then spins; the last arrival brings the count to zero and frees
    // all.
    start.waiting->fetch_sub(1);
    while (start.waiting->load() > 0) {
    }
    (*start.body)(start.index);
}

#ifdef _WIN32
DWORD WINAPI threadMain(void* argument) {
    runWhenAllStarted(*static_cast<Start*>(argument));
    return 0;
}
#endif

}  // namespace

void runConcurrently(int count, const std::function<void(int)>& body) {
    std::atomic<int> waiting{count};
    std::vector<Start> starts;
    // Filled completely before any thread starts, because growth would move the elements whose
    // addresses the threads hold.
    for (int i = 0; i < count; ++i) starts.push_back(Start{&body, &waiting, i});
#ifdef _WIN32
    std::vector<HANDLE> threads;
    for (Start& start : starts) {
        const HANDLE thread = CreateThread(nullptr, 0, threadMain, &start, 0, nullptr);
        if (thread == nullptr) std::abort();
        threads.push_back(thread);
    }
    for (const HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    std::vector<std::thread> threads;
    for (const Start& start : starts) threads.emplace_back([&start] { runWhenAllStarted(start); });
    for (std::thread& thread : threads) thread.join();
#endif
}

}  // namespace xpmtest
