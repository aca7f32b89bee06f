// The character reader's comment rule for the kernel's file: what follows a slash outside a
// string. The rest of readChar is inline in the header.
#include "reader/char_reader.h"

namespace xpm {
namespace reader_detail {
AfterSlash readAfterSlash(int32_t handle) {
    KernelByteSource source{handle};
    return afterSlash(source);
}

}  // namespace reader_detail
}  // namespace xpm
