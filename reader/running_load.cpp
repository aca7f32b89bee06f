// The running-load mark: set by fltLoad for the length of a load, looked at by fltLoad and fltInfo.
#include "reader/running_load.h"

#include "reader/load.h"

namespace xpm {
namespace {

// The load that is running, if any. One for the whole module, like the state it protects.
struct RunningLoad {
    bool running = false;
    CallPosition position;
};
RunningLoad runningLoad;

}  // namespace

CallPosition callPosition(const void* entryFrame) {
    return CallPosition{std::this_thread::get_id(), reinterpret_cast<std::uintptr_t>(entryFrame)};
}

bool mayUseReader(const CallPosition& here) {
    if (!runningLoad.running) return true;
    const CallPosition& load = runningLoad.position;
    if (here.thread != load.thread || here.frame < load.frame) return false;
    releaseLeftLoad();
    runningLoad.running = false;
    return true;
}

RunningLoadScope::RunningLoadScope(const CallPosition& here) { runningLoad = {true, here}; }

RunningLoadScope::~RunningLoadScope() { runningLoad.running = false; }

}  // namespace xpm
