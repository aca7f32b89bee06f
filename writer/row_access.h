// row_access.h - the save's hold on the bitmap's rows, through the request's callbacks.
#pragma once

#include <cstdint>
#include <exception>

#include "filter/xpmfilter.h"

namespace xpm {

// The request's three row callbacks and the values they take: the callback state and both
// arguments from the request, and the row-access values that the preparation callback hands out.
// Once prepare() has succeeded, the release callback runs exactly once, through end() or when the
// guard goes out of scope. An exception from the release callback passes on, except while another
// one is already unwinding the save (it would end the process); the save ends with -9 either way.
class RowAccess {
public:
    // Copies what it needs out of the request (a packed record); `request` may go afterwards.
    explicit RowAccess(const SaveRequest& request)
        : bitmap_(request.bitmap),
          prepareCallback_(request.prepareCallback),
          releaseCallback_(request.releaseCallback),
          rowCallback_(request.rowCallback),
          callbackState_(request.callbackState),
          callbackArg1_(request.callbackArg1),
          callbackArg2_(request.callbackArg2),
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

    // Calls the preparation callback with the bitmap's depth and returns its status; row access
    // is open when it is 1.
    StatusCode prepare();
    // Fetches `row` into rowBuffer(); 1 when the row is there.
    StatusCode fetch(int32_t row);
    // Calls the release callback if row access is open; later calls do nothing.
    void end();

    // The callback state as the last callback left it, for the request.
    uint32_t callbackState() const { return callbackState_; }
    const uint8_t* rowBuffer() const { return rowBuffer_; }

private:
    HostBitmap* bitmap_;
    SavePrepareCallback prepareCallback_;
    SaveReleaseCallback releaseCallback_;
    SaveRowCallback rowCallback_;
    uint32_t callbackState_;
    uint32_t callbackArg1_;
    uint32_t callbackArg2_;
    bool open_ = false;
    uint32_t rowSource_ = 0;
    uint8_t* rowBuffer_ = nullptr;
    uint32_t rowExtra_ = 0;
    int unwindingAtStart_;
};

}  // namespace xpm
