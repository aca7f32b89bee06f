// The running-load mark: set by fltLoad for the length of a load, looked at by fltLoad and fltInfo.
#include "reader/running_load.h"

#include "reader/symbol_table.h"

namespace xpm {
namespace {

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
    releaseLeftLoad();
    loadSession.runningLoad.reset();
    return true;
}

RunningLoadScope::RunningLoadScope(const CallPosition& here) { loadSession.runningLoad = here; }

RunningLoadScope::~RunningLoadScope() { loadSession.runningLoad.reset(); }

}  // namespace xpm
