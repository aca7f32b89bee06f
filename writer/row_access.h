// row_access.h - the save's hold on the bitmap's rows, through the request's callbacks.
#pragma once

#include <cstdint>
#include <exception>

#include "filter/xpmfilter.h"

namespace xpm {

// The row-access values that the preparation callback hands out, and the promise to hand them
// back: once prepare() has succeeded, the release callback runs exactly once, through end() or
// when the guard goes out of scope. An exception from the release callback passes on, except
// while another one is already unwinding the save (it would end the process); the save ends
// with -9 either way.
class RowAccess {
public:
    RowAccess(HostBitmap* bitmap, SaveReleaseCallback release, uint32_t callbackState)
        : bitmap_(bitmap),
          release_(release),
          rowState_(callbackState),
          unwindingAtStart_(std::uncaught_exceptions()) {}
    ~RowAccess() noexcept(false) {
        if (std::uncaught_exceptions() == unwindingAtStart_) {
            end();
            return;
        }
        try {
            end();
        } catch (...) {
        }
    }
    RowAccess(const RowAccess&) = delete;
    RowAccess& operator=(const RowAccess&) = delete;

    // Calls the preparation callback and returns its status; row access is open when it is 1.
    StatusCode prepare(SavePrepareCallback prepareRows, int32_t bitsPerPixel, uint32_t callbackArg1,
                       uint32_t callbackArg2);
    // Fetches `row` into rowBuffer(); 1 when the row is there.
    StatusCode fetch(SaveRowCallback fetchRow, int32_t row, uint32_t callbackArg1,
                     uint32_t callbackArg2);
    // Calls the release callback if row access is open; later calls do nothing.
    void end();

    uint32_t rowState() const { return rowState_; }
    const uint8_t* rowBuffer() const { return rowBuffer_; }

private:
    HostBitmap* bitmap_;
    SaveReleaseCallback release_;
    bool open_ = false;
    uint32_t rowSource_ = 0;
    uint32_t rowState_;
    uint8_t* rowBuffer_ = nullptr;
    uint32_t rowExtra_ = 0;
    int unwindingAtStart_;
};

}  // namespace xpm
