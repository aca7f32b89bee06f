// fltInfo of a file as a host asks it, for the tests and the fuzz targets alike.
#pragma once

#include <string>

#include "kernel/kernel.h"

namespace xpmtest {

// fltInfo of the file at `path`, opened for the call and closed behind it, as a host asks before
// it makes the bitmap. Inline, so that programs which never probe need no fltInfo.
inline StatusCode probeFile(const std::string& path, ImageInfo& info) {
    InfoRequest request =
        krnMakeInfoRequest(krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT), &info);
    const StatusCode status = fltInfo(&request);
    krnClose(request.fileHandle);
    return status;
}

}  // namespace xpmtest
