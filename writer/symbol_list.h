// symbol_list.h - the two-character symbols of a save, held on the module's C heap.
#pragma once

#include <cstdint>
#include <memory>

#include "module/module_heap.h"

namespace xpm {

// The two characters of every two-character symbol, color after color, plus a NUL; it comes
// from moduleAllocate.
struct ModuleHeapDeleter {
    void operator()(char* block) const { moduleRelease(block); }
};
using SymbolList = std::unique_ptr<char, ModuleHeapDeleter>;

// Allocates and fills the symbol list for `colorCount` colors; null when memory is short.
SymbolList makeSymbolList(int32_t colorCount);

}  // namespace xpm
