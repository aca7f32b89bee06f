// The running-load mark: set by fltLoad for the length of a load, looked at by fltLoad and fltInfo.
#include "reader/running_load.h"

namespace xpm {

CallPosition callPosition(const void* entryFrame) {
    return CallPosition{std::this_thread::get_id(), reinterpret_cast<std::uintptr_t>(entryFrame)};
}

bool mayUseReader(const CallPosition& here) {
    if (!loadSession.runningLoad) return true;
    const CallPosition& load = *loadSession.runningLoad;
    if (here.thread != load.thread || here.frame < load.frame) return false;
    releaseLeftLoad();
    loadSession.runningLoad.reset();
    return true;
}

RunningLoadScope::RunningLoadScope(const CallPosition& here) { loadSession.runningLoad = here; }

RunningLoadScope::~RunningLoadScope() { loadSession.runningLoad.reset(); }

}  // namespace xpm
