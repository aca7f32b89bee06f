// The module's one load session.
#include "reader/load_session.h"

namespace xpm {

constinit LoadSession loadSession;

}  // namespace xpm
