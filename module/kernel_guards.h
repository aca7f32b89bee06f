// kernel_guards.h - owners for the resources the module takes from the kernel, and the order in
// which a pass gives them back.
//
// Each guard releases what it holds exactly once, on whatever path its scope ends: a status
// returned, a failure, an exception from a kernel callback. A pass constructs its guards in the
// order in which it acquires the resources, so that leaving the scope releases them in the
// reverse order, and it returns its status only after all of them are released:
//
//   load:  file, symbol table (SymbolTableScope), row buffer, entry array, palette block;
//          released palette block first, then entry array, row buffer and table, file last.
//          An ordinary picture of more than 256 colors: file, its color symbol table
//          (ManyColorTableScope), row buffer; row buffer first, file last.
//   save:  file, symbol list (SymbolList), row access (RowAccess);
//          row access ends first, then the symbol list goes, file last.
//
// The other guards live beside what they guard (reader/symbol_table.h, reader/load.cpp,
// writer/row_access.h, writer/symbol_list.h) and follow the same rule.
#pragma once

#include <cstdint>

#include "filter/xpmfilter.h"

namespace xpm {

// A kernel file handle opened by the module; closed when the guard ends unless it is -1.
class KernelFile {
public:
    explicit KernelFile(int32_t handle) : handle_(handle) {}
    ~KernelFile() {
        if (handle_ != -1) krnClose(handle_);
    }
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    int32_t get() const { return handle_; }
    bool isOpen() const { return handle_ != -1; }

private:
    int32_t handle_;
};

// A block from krnAlloc holding `count` records of T; freed with krnFree when the guard ends.
template <typename T>
class KernelBlock {
public:
    KernelBlock() = default;
    ~KernelBlock() { reset(); }
    KernelBlock(const KernelBlock&) = delete;
    KernelBlock& operator=(const KernelBlock&) = delete;

    // Allocates room for `count` records; false when the kernel has no block, or when the size
    // does not fit the kernel's 32-bit size argument.
    bool allocate(uint64_t count) {
        reset();
        const uint64_t bytes = count * sizeof(T);
        if (count != 0 && bytes / count != sizeof(T)) return false;
        if (bytes > UINT32_MAX) return false;
        block_ = static_cast<T*>(krnAlloc(static_cast<uint32_t>(bytes)));
        return block_ != nullptr;
    }
    void reset() {
        if (block_ != nullptr) krnFree(block_);
        block_ = nullptr;
    }

    T* get() const { return block_; }

private:
    T* block_ = nullptr;
};

}  // namespace xpm
