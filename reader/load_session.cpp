// The module's one load session.
#include "reader/load_session.h"

#include "reader/symbol_table.h"

namespace xpm {

constinit LoadSession loadSession;

void releaseLeftLoad() {
    loadSession.manyColors.reset();
    freeSymbolTable();
}

}  // namespace xpm
