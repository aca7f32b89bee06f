// save.h - writing a kernel bitmap as an XPM file.
#pragma once

#include "filter/xpmfilter.h"

namespace xpm {

// The body of fltSave; `request` is never null.
StatusCode saveXpm(SaveRequest* request);

}  // namespace xpm
