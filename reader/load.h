// load.h - decoding an XPM file into the kernel's bitmap, row by row.
#pragma once

#include "filter/xpmfilter.h"

namespace xpm {

// The body of fltLoad; `request` is never null.
StatusCode loadXpm(LoadRequest* request);

}  // namespace xpm
