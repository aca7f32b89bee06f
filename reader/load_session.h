// load_session.h - the state of one call of the reader, as one object that the call owns.
//
// fltInfo and fltLoad each make a LoadSession in their own frame and hand it down: the character
// reader's pushback slot and in-string flag, the pixel symbol table with its direct index, and
// the many-color table live in it, and no other call sees them. So a call made from inside
// another (from a load's row callback), on another thread or on another stack of the thread runs
// with state of its own, and the call around it goes on with its own undisturbed. Each part keeps
// its own rules beside its code: reader/char_reader.h, reader/symbol_table.h,
// reader/color_symbols.h.
//
// Everything the session holds on the module's C heap hangs from it: its two tables. The load's
// guards release them on every ordinary way out (module/kernel_guards.h), and release() does it
// from this one place for a call whose frames are left without their guards running; a load left
// by a longjmp keeps them, since nothing can tell it is gone.
#pragma once

#include <optional>

#include "reader/char_reader.h"
#include "reader/color_symbols.h"
#include "reader/symbol_table.h"

namespace xpm {

struct LoadSession {
    CharReader reader;
    SymbolTable symbols;
    // The many-color table, while a load of many colors holds one.
    std::optional<ColorSymbolTable> manyColors;

    LoadSession() = default;
    ~LoadSession() { release(); }
    LoadSession(const LoadSession&) = delete;
    LoadSession& operator=(const LoadSession&) = delete;

    // Frees what the session holds on the module's C heap and gives back the direct index; a
    // second call finds nothing to do.
    void release() {
        manyColors.reset();
        freeSymbolTable(symbols);
    }
};

}  // namespace xpm
