// save.h - writing a kernel bitmap as an XPM file.
//
// The format is described in filter/xpm_format.h: an 8-bit bitmap is written with one color line
// per palette color, a 16, 24 or 32-bit bitmap in the byte form.
#pragma once

#include <cstddef>

#include "filter/xpmfilter.h"
#include "writer/symbol_list.h"

namespace xpm {

// A save runs in this order: check the bitmap, derive the array name, create the file, open row
// access through the request's preparation callback, write the header and the color lines, then
// fetch and write every pixel row, end row access and close the array.

// At most this many characters of the file name go into the array name; one leading '_' may
// come on top when the name would otherwise be empty or begin with a digit.
inline constexpr std::size_t arrayNameLimit = 40;
inline constexpr std::size_t arrayNameSize = arrayNameLimit + 2;  // leading '_' and NUL

// Writes the C identifier that names the array: `fileName` up to its first '.', at most 40
// characters, with every byte outside A-Z, a-z, 0-9 and '_' turned into '_', and a leading '_'
// when the result is empty or begins with a digit. A null `fileName` counts as empty.
void makeArrayName(const char* fileName, char (&name)[arrayNameSize]);

// 1 when the bitmap is one this writer can save: 8 bits with 1 to 256 palette colors, or 16, 24
// or 32 bits; otherwise -27. A null bitmap counts as one of no writable depth.
StatusCode checkBitmap(const HostBitmap* bitmap);

// The state of one save, owned by its call (fltSave) and handed down: what the save holds on the
// module's C heap hangs from it, the symbol list of a palette of more than 64 colors. The save's
// guards release it on every ordinary way out (module/kernel_guards.h), and release() from this
// one place for a call whose frames are left without their guards running; a save left by a
// longjmp keeps it.
struct SaveSession {
    SymbolList symbols;

    void release() { symbols.reset(); }
};

// The body of fltSave; `request` is never null, and `session` is the call's own, fresh.
StatusCode saveXpm(SaveRequest* request, SaveSession& session);

}  // namespace xpm
