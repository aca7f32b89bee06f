// Row access: the preparation, the fetch of one row and the release, each through its callback.
#include "writer/row_access.h"

namespace xpm {

StatusCode RowAccess::prepare() {
    const StatusCode status =
        prepareCallback_(bitmap_, &rowSource_, bitmap_->bitsPerPixel, &callbackState_, &rowBuffer_,
                         1, callbackArg1_, callbackArg2_, &rowExtra_);
    open_ = status == FLT_OK;
    return status;
}

void RowAccess::end() {
    if (!open_) return;
    open_ = false;
    releaseCallback_(bitmap_, &rowSource_, &callbackState_, &rowBuffer_, &rowExtra_);
}

StatusCode RowAccess::fetch(int32_t row) {
    return rowCallback_(bitmap_, rowSource_, rowBuffer_, row, 1, callbackState_, callbackArg1_,
                        callbackArg2_, rowExtra_);
}

}  // namespace xpm
