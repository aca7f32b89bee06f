// probe.h - recognising an XPM file by its leading comment and its values line.
#pragma once

#include <cstdint>

#include "filter/xpmfilter.h"
#include "reader/values_line.h"

namespace xpm {

// Checks the leading "/* XPM */" comment of the open file `handle` and reads its values line.
// Returns 1 with `values` and `bitsPerPixel` set, or 0 when the file is not recognised.
int probeXpm(int32_t handle, ValuesLine& values, int32_t& bitsPerPixel);

// The body of fltInfo; `request` and its info record are never null.
StatusCode infoXpm(InfoRequest* request);

}  // namespace xpm
