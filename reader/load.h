// load.h - decoding an XPM file into the kernel's bitmap, row by row.
//
// The format is described in filter/xpm_format.h. loadXpm opens the file named by the request,
// reads its values line, its color lines and its pixel rows through the character reader, gives
// the bitmap its palette (up to 256 colors) or clears its palette field (the byte form), and
// hands every decoded row to the request's row callback. Everything it takes is released before
// it returns, on every path (module/kernel_guards.h).
#pragma once

#include "filter/xpmfilter.h"
#include "reader/load_session.h"

namespace xpm {

// The body of fltLoad; `request` and its row callback are never null, and `session` is the
// call's own, fresh. Returns 1 when every row was delivered, the row callback's own value when it
// returned anything but 1, or a failure status: -14 (no file), -13 (no values line within 80
// characters), -27 (values outside what the load handles, or a null bitmap or one whose width or
// bits per pixel differ from the file's), -1 (no memory), -7 (the data ends early or a pixel
// symbol is undefined).
StatusCode loadXpm(LoadRequest* request, LoadSession& session);

}  // namespace xpm
