// load_session.h - the state that the reader keeps once for the whole module, as one object.
//
// The character reader's pushback slot and in-string flag, the pixel symbol table and its direct
// index of short symbols, the many-color table and the mark of the load that is running all
// outlive the call that set them: a pass that does not reset the reader goes on where the last
// one stopped, and a call must be able to tell that a load is running, or was left by its host
// without returning, and release what it held. So they are the fields of one LoadSession,
// `loadSession`, made before the module's first call and kept until it is unloaded. Nothing here
// is guarded: one load or probe at a time (reader/running_load.h). Each part keeps its own
// rules beside its code: reader/char_reader.h, reader/symbol_table.h, reader/color_symbols.h.
#pragma once

#include <cstdint>
#include <optional>
#include <thread>

#include "reader/color_symbols.h"

namespace xpm {

struct SymbolEntry;  // reader/symbol_table.h

// The character reader's state: a byte waiting in the one-byte pushback slot, and whether the
// position lies inside a double-quoted string.
struct CharReaderState {
    int32_t pushbackChar;  // emptySlot when empty
    int32_t inString;
};
inline constexpr int32_t emptySlot = -2;

// Where a call into the module stands: its thread and the frame address of its entry point.
struct CallPosition {
    std::thread::id thread;
    std::uintptr_t frame = 0;
};

// The number of keys of the direct index: the first byte and the second of a symbol.
inline constexpr uint32_t shortSymbolKeys = uint32_t{1} << 16;

struct LoadSession {
    CharReaderState reader{emptySlot, 0};

    // The pixel symbol table: the chain heads of its buckets, null for an empty bucket; no bucket
    // array while no table exists.
    SymbolEntry** symbolBuckets = nullptr;
    // Color index + 1 of each stored short symbol by its key, 0 where there is none; all 0 while
    // no table exists.
    uint16_t shortSymbols[shortSymbolKeys] = {};
    // Symbol comparisons made by the table's stores and lookups since the module was loaded.
    uint64_t symbolComparisons = 0;

    // The many-color table, while a load of many colors holds one.
    std::optional<ColorSymbolTable> manyColors;

    // Where the load that is running was called, while one runs.
    std::optional<CallPosition> runningLoad;
};

// The module's one session, made without running any code at start-up.
extern constinit LoadSession loadSession;

}  // namespace xpm
