// The module's instances of the tokens of reader/lexer.h, over the kernel's file.
#include "reader/lexer.h"

namespace xpm {

template bool readString<CharReader>(CharReader&, char*, int);
template class BasicPairReader<CharReader>;

}  // namespace xpm
