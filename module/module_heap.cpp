// The C-heap seam: std::malloc and std::free unless a test has put others in their place.
#include "module/module_heap.h"

#include <cstdlib>

namespace xpm {
namespace {

void* heapAllocate(std::size_t size) { return std::malloc(size); }
void heapRelease(void* block) { std::free(block); }

HeapFunctions heap{heapAllocate, heapRelease};

}  // namespace

void* moduleAllocate(std::size_t size) { return heap.allocate(size); }
void moduleRelease(void* block) { heap.release(block); }

HeapFunctions replaceModuleHeap(HeapFunctions replacement) {
    const HeapFunctions previous = heap;
    heap = replacement.allocate != nullptr && replacement.release != nullptr
               ? replacement
               : HeapFunctions{heapAllocate, heapRelease};
    return previous;
}

}  // namespace xpm
