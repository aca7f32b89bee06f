// The module's entry points as found in the module that this test program loads at run time.
#pragma once

#include "filter/xpmfilter.h"

namespace xpmtest {

struct LoadedEntryPoints {
    FltInfoFunction info;
    FltLoadFunction load;
    FltSaveFunction save;
    FltDllMainFunction dllMain;
};

// Loads the module on first use and keeps it loaded; a missing entry point is null.
const LoadedEntryPoints& loadedEntryPoints();

}  // namespace xpmtest
