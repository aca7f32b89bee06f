// save_pixels.h - the pixel lines of a save, after the "/* pixels */" comment.
#pragma once

#include <cstdint>

#include "filter/xpmfilter.h"
#include "writer/row_access.h"
#include "writer/save_internal.h"

namespace xpm {

// Writes every pixel row in the bitmap's row order, each fetched through `rows`, each line
// opened by a quote and all but the last followed by "\",\n". Returns 1, or -9 when a row cannot
// be fetched; the rows before it stay written. `symbols` is null in the one-character form.
StatusCode writePixelRows(int32_t file, const SaveLayout& layout, const char* symbols,
                          RowAccess& rows);

}  // namespace xpm
