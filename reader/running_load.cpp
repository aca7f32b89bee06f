// The running-load mark: set by fltLoad for the length of a load, looked at by fltLoad and fltInfo.
#include "reader/running_load.h"

#ifndef _WIN32
#include <pthread.h>
#endif

#include <cstddef>

#include "reader/symbol_table.h"

namespace xpm {
namespace {

// Whether both addresses lie on the stack that the caller runs on: the running fiber's on
// Windows, whose thread information block (at fs:0, or gs:0 on x86-64) gives its top and its
// lowest committed address; the thread's own on other systems, where a fiber's stack is unknown.
// False when the stack cannot be told.
bool onCurrentStack(std::uintptr_t a, std::uintptr_t b) {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
#if defined(_WIN32) && defined(__i386__)
    asm("movl %%fs:4, %0" : "=r"(high));
    asm("movl %%fs:8, %0" : "=r"(low));
#elif defined(_WIN32) && defined(__x86_64__)
    asm("movq %%gs:8, %0" : "=r"(high));
    asm("movq %%gs:16, %0" : "=r"(low));
#elif defined(_WIN32)
#error "the running-load mark reads the stack's bounds from the x86 thread information block"
#else
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
    void* base = nullptr;
    std::size_t size = 0;
    const int status = pthread_attr_getstack(&attributes, &base, &size);
    pthread_attr_destroy(&attributes);
    if (status != 0) return false;
    low = reinterpret_cast<std::uintptr_t>(base);
    high = low + size;
#endif
    return a >= low && a < high && b >= low && b < high;
}

// Releases what a load holds on the module's C heap while it runs: the symbol table (its direct
// index cleared) and the many-color table; nothing when no load holds them.
void releaseLeftLoad() {
    loadSession.manyColors.reset();
    freeSymbolTable();
}

}  // namespace

CallPosition callPosition(const void* entryFrame) {
    return CallPosition{std::this_thread::get_id(), reinterpret_cast<std::uintptr_t>(entryFrame)};
}

bool mayUseReader(const CallPosition& here) {
    if (!loadSession.runningLoad) return true;
    const CallPosition& load = *loadSession.runningLoad;
    if (here.thread != load.thread || here.frame < load.frame) return false;
    // Another stack of the thread (a fiber's, a coroutine's) may lie above the load's while the
    // load waits on its own: only a call on the load's stack can know the load was left.
    if (!onCurrentStack(here.frame, load.frame)) return false;
    releaseLeftLoad();
    loadSession.runningLoad.reset();
    return true;
}

RunningLoadScope::RunningLoadScope(const CallPosition& here) { loadSession.runningLoad = here; }

RunningLoadScope::~RunningLoadScope() { loadSession.runningLoad.reset(); }

}  // namespace xpm
