#include "reader/load.h"

namespace xpm {

StatusCode loadXpm(LoadRequest*) { return FLT_ERR_FAILED; }

}  // namespace xpm
