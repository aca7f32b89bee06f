#include "writer/save.h"

namespace xpm {

StatusCode saveXpm(SaveRequest*) { return FLT_ERR_FAILED; }

}  // namespace xpm
