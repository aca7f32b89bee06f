// save.h - writing a kernel bitmap as an XPM file.
//
// The format is described in filter/xpm_format.h: an 8-bit bitmap is written with one color line
// per palette color, a 16, 24 or 32-bit bitmap in the byte form.
#pragma once

#include "filter/xpmfilter.h"
#include "writer/save_internal.h"

namespace xpm {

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
