// probe.h - recognising an XPM file and reading its values line.
#pragma once

#include <cstdint>

#include "filter/xpmfilter.h"
#include "reader/char_reader.h"
#include "reader/values_line.h"

namespace xpm {

// Reads the first double-quoted string of the reader's file as the values line into
// `values` (parseValuesLine; the fields start at 0). False when the data ends before the closing
// quote or the line is longer than valuesLineLimit.
bool readValuesLine(CharReader& reader, ValuesLine& values);

// Checks the leading "/* XPM */" comment of the open file `handle` and reads its values line.
// Returns 1 with `values` and `bitsPerPixel` set, or 0 when the file is not recognised.
int probeXpm(int32_t handle, ValuesLine& values, int32_t& bitsPerPixel);

// The body of fltInfo; `request` and its info record are never null.
StatusCode infoXpm(InfoRequest* request);

}  // namespace xpm
