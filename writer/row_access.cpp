// Row access: the preparation, the fetch of one row and the release, each through its callback.
#include "writer/row_access.h"

namespace xpm {

StatusCode RowAccess::prepare(SavePrepareCallback prepareRows, int32_t bitsPerPixel,
                              uint32_t callbackArg1, uint32_t callbackArg2) {
    const StatusCode status = prepareRows(bitmap_, &rowSource_, bitsPerPixel, &rowState_,
                                          &rowBuffer_, 1, callbackArg1, callbackArg2, &rowExtra_);
    open_ = status == FLT_OK;
    return status;
}

void RowAccess::end() {
    if (!open_) return;
    open_ = false;
    release_(bitmap_, &rowSource_, &rowState_, &rowBuffer_, &rowExtra_);
}

StatusCode RowAccess::fetch(SaveRowCallback fetchRow, int32_t row, uint32_t callbackArg1,
                            uint32_t callbackArg2) {
    return fetchRow(bitmap_, rowSource_, rowBuffer_, row, 1, rowState_, callbackArg1, callbackArg2,
                    rowExtra_);
}

}  // namespace xpm
