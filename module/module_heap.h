// module_heap.h - the module's one way onto the C runtime heap.
//
// Four things come from the C heap rather than from the kernel's krnAlloc: the symbol table
// (bucket array and nodes), the entries of the many-color table (reader/color_symbols.h), the
// color parser's working copy of a color name and the writer's symbol list. All of them are taken
// with moduleAllocate and given back with moduleRelease, so a test can put its own pair of
// functions behind both in this one place, to fail an allocation or to watch the releases.
#pragma once

#include <cstddef>

namespace xpm {

struct HeapFunctions {
    void* (*allocate)(std::size_t size);  // null, or a block that `release` takes back
    void (*release)(void* block);         // takes null as well
};

void* moduleAllocate(std::size_t size);
void moduleRelease(void* block);

// For tests: puts `heap` behind moduleAllocate and moduleRelease and returns the pair it
// replaces; {nullptr, nullptr} restores std::malloc and std::free. Swap only while the module
// holds no block of the heap it replaces. Not thread-safe.
HeapFunctions replaceModuleHeap(HeapFunctions heap);

}  // namespace xpm
