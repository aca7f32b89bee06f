#include "host/xpm_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/error.h"
#include "host/output_file.h"
#include "host/status.h"

namespace host {

XpmInfo readXpmInfo(const Module& module, const std::string& path) {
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

Picture loadXpm(const Module& module, const std::string& path, NoneColor none) {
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
    return pictureFromBitmap(*bitmap, path, none);
}

namespace {

// A name under which the kernel opens a descriptor of the host's, for as long as it lives.
class RegisteredDescriptor {
public:
    RegisteredDescriptor(std::string name, int fd) : name_(std::move(name)) {
        krnRegisterDescriptorFile(name_, fd);
    }
    ~RegisteredDescriptor() { krnUnregisterDescriptorFile(name_); }
    RegisteredDescriptor(const RegisteredDescriptor&) = delete;
    RegisteredDescriptor& operator=(const RegisteredDescriptor&) = delete;

private:
    std::string name_;
};

// fltSave into `fd`, which the module creates and writes through the kernel under `fileName`:
// the module takes the array name from that name, up to its first '.'.
void saveInto(const Module& module, KernelBitmap& bitmap, int fd, const std::string& fileName,
              const std::string& name) {
    const uint64_t ioErrorsBefore = krnIoErrorCount();
    StatusCode status;
    {
        const RegisteredDescriptor registered(fileName, fd);
        SaveRequest request = krnMakeSaveRequest(fileName.c_str(), &bitmap);
        status = module.save(&request);
    }
    if (status != FLT_OK) throw HostError(name, describeStatus(Operation::save, status));
    // The module does not see failed writes; the kernel counts them.
    if (krnIoErrorCount() != ioErrorsBefore)
        throw HostError(name, "cannot write the whole file (is the disk full?)");
}

struct DescriptorCloser {
    int fd;
    ~DescriptorCloser() { close(fd); }
};

}  // namespace

void saveXpm(const Module& module, KernelBitmap& bitmap, const std::string& path) {
    OutputFile output(path);
    saveInto(module, bitmap, output.descriptor(), output.finalName(), path);
    output.commit();
}

void saveXpmToStream(const Module& module, KernelBitmap& bitmap, const std::string& arrayName,
                     std::FILE* out, const std::string& name) {
    const DescriptorCloser file{anonymousTemporaryFile(name)};
    saveInto(module, bitmap, file.fd, arrayName + ".xpm", name);
    if (lseek(file.fd, 0, SEEK_SET) != 0)
        throw HostError(name, std::string("cannot read back the file: ") + std::strerror(errno));
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            ok = false;
            break;
        }
    }
    if (!ok || std::fflush(out) != 0)
        throw HostError(name, std::string("cannot write file: ") + std::strerror(errno));
}

}  // namespace host
