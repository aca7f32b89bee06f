#include "host/xpm_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "host/error.h"
#include "host/output_file.h"
#include "host/status.h"

namespace host {

XpmInfo readXpmInfo(const Module& module, const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode))
        throw HostError(path, "is a directory");

    errno = 0;
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    if (handle == -1) {
        std::string message = describeStatus(Operation::info, FLT_ERR_OPEN);
        if (errno != 0) message += std::string(": ") + std::strerror(errno);
        throw HostError(path, message);
    }
    ImageInfo info{};
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = &info;
    const StatusCode status = module.info(&request);
    krnClose(handle);
    if (status != FLT_OK) throw HostError(path, describeStatus(Operation::info, status));
    return XpmInfo{info.width, info.height, info.bitsPerPixel, info.sizeInBytes};
}

Picture loadXpm(const Module& module, const std::string& path) {
    const XpmInfo info = readXpmInfo(module, path);
    if (info.width <= 0 || info.height <= 0)
        throw HostError(path, "the picture has no pixels (" + std::to_string(info.width) + " x " +
                                  std::to_string(info.height) + ")");
    if (info.width > maxPictureSide || info.height > maxPictureSide)
        throw HostError(path, "too large for the module: at most " +
                                  std::to_string(maxPictureSide) + " pixels wide and high");

    // Height 0: the kernel's row callback adds every row that the module delivers.
    KernelBitmapPtr bitmap(krnCreateBitmap(info.width, 0, info.bitsPerPixel));
    if (!bitmap) throw HostError(path, describeStatus(Operation::load, FLT_ERR_MEMORY));
    LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
    const StatusCode status = module.load(&request);
    if (status != FLT_OK) throw HostError(path, describeStatus(Operation::load, status));
    if (bitmap->desc.height != info.height)
        throw HostError(path, "the module delivered " + std::to_string(bitmap->desc.height) +
                                  " rows of " + std::to_string(info.height));
    return pictureFromBitmap(*bitmap, path);
}

void saveXpm(const Module& module, KernelBitmap& bitmap, const std::string& path) {
    AtomicOutput output(path);
    output.closeFile();  // the module creates and writes the file through the kernel
    const uint64_t ioErrorsBefore = krnIoErrorCount();
    StatusCode status;
    {
        WorkingDirectory inside(output.directory(), path);
        SaveRequest request = krnMakeSaveRequest(output.tempName().c_str(), &bitmap);
        status = module.save(&request);
    }
    if (status != FLT_OK) throw HostError(path, describeStatus(Operation::save, status));
    // The module does not see failed writes; the kernel counts them.
    if (krnIoErrorCount() != ioErrorsBefore)
        throw HostError(path, "cannot write the whole file (is the disk full?)");
    output.commit();
}

}  // namespace host
