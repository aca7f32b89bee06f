// save.h - writing a kernel bitmap as an XPM file.
//
// The format is described in filter/xpm_format.h: an 8-bit bitmap is written with one color line
// per palette color, a 16, 24 or 32-bit bitmap in the byte form.
#pragma once

#include "filter/xpmfilter.h"

namespace xpm {

// The body of fltSave; `request` is never null.
StatusCode saveXpm(SaveRequest* request);

}  // namespace xpm
