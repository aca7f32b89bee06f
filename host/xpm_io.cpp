#include "host/xpm_io.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "filter/xpm_format.h"
#include "host/color_lines.h"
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
    InfoRequest request = krnMakeInfoRequest(handle, &info);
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
    if (uint64_t(info.width) * uint64_t(info.height) > maxPixels())
        throw HostError(path, beyondMaxPixels(info.width, info.height));

    // Height 0: the kernel's row callback adds every row that the module delivers.
    KernelBitmapPtr bitmap(krnCreateBitmap(info.width, 0, info.bitsPerPixel));
    if (!bitmap) throw HostError(path, describeStatus(Operation::load, FLT_ERR_MEMORY));
    LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
    const StatusCode status = module.load(&request);
    if (status != FLT_OK) throw HostError(path, describeStatus(Operation::load, status));
    if (bitmap->desc.height != info.height)
        throw HostError(path, "the module delivered " + std::to_string(bitmap->desc.height) +
                                  " rows of " + std::to_string(info.height));
    // The None color is transparency only where the file's color lines say None: elsewhere a
    // pixel of that color is a color like any other.
    ColorLines lines = readColorLines(path);
    ClearPixels clear;
    if (none == NoneColor::transparent) {
        clear.entries = lines.noneEntries;
        clear.noneColor = lines.saysNone;
        clear.pixels = lines.nonePixels;
    }
    Picture picture = pictureFromBitmap(*bitmap, path, clear);
    picture.colorLines = std::move(lines);
    return picture;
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

// Why a file that the kernel could not write completely is short: the file-size limit (the
// kernel's writes then fail with EFBIG, when SIGXFSZ is ignored) when the file has reached it,
// else most likely a full disk.
std::string incompleteWrite(int fd) {
    struct rlimit limit {};
    struct stat status {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<rlim_t>(status.st_size) >= limit.rlim_cur)
        return std::string("cannot write file: ") + std::strerror(EFBIG);
    return "cannot write the whole file (is the disk full?)";
}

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
    if (krnIoErrorCount() != ioErrorsBefore) throw HostError(name, incompleteWrite(fd));
}

struct DescriptorCloser {
    int fd;
    ~DescriptorCloser() { close(fd); }
};

std::string reason() { return std::strerror(errno); }

// The value that the module writes for the None color (filter/xpm_format.h), and what the host
// writes instead.
constexpr std::array<char, xpm::writtenColorValueLength> noneValueDigits = [] {
    std::array<char, xpm::writtenColorValueLength> digits{};
    char value[xpm::writtenColorValueLength];
    xpm::writeColorValue(noneColor.red, noneColor.green, noneColor.blue, value);
    std::copy(std::begin(value), std::end(value), digits.begin());
    return digits;
}();
constexpr std::string_view noneValueWritten(noneValueDigits.data(), noneValueDigits.size());
static_assert(noneValueWritten == "#b2b2c0c0dcdc");
constexpr std::string_view noneValue = "None";

// The color lines of `entries` (palette indices) in `head`, the beginning of a file that the
// module wrote, made to say None. The module writes one color line per palette entry in order of
// the entries, behind the line "/* colors */", each as "SYMBOL c #RRRRGGGGBBBB" (the form of
// filter/xpm_format.h); an entry's line must hold the None color. False, with `head` as it was,
// when the head does not read so.
bool sayNoneIn(std::string& head, const std::vector<int32_t>& entries) {
    const std::string_view marker = xpm::writtenColorsComment;
    const size_t colors = head.find(marker);
    if (colors == std::string::npos) return false;
    std::vector<size_t> lineStarts{colors + marker.size()};
    const int32_t last = *std::max_element(entries.begin(), entries.end());
    while (static_cast<int32_t>(lineStarts.size()) <= last) {
        const size_t end = head.find('\n', lineStarts.back());
        if (end == std::string::npos) return false;
        lineStarts.push_back(end + 1);
    }
    const std::string ending = xpm::writtenColorKey + std::string(noneValueWritten) + "\",";
    std::string result = head;
    // From the last line to the first, so that the earlier offsets stay valid.
    std::vector<int32_t> order = entries;
    std::sort(order.rbegin(), order.rend());
    for (const int32_t entry : order) {
        const size_t start = lineStarts[static_cast<size_t>(entry)];
        const size_t end = head.find('\n', start);
        if (end == std::string::npos || end - start < ending.size() ||
            head.compare(end - ending.size(), ending.size(), ending) != 0)
            return false;
        result.replace(end - 2 - noneValueWritten.size(), noneValueWritten.size(), noneValue);
    }
    head = std::move(result);
    return true;
}

// Copies the file that the module wrote into `from` to `write`, the color lines of the clear
// entries made to say None, which every other XPM reader takes for transparent (the module reads
// it back as the None color, as it wrote it). `write` returns false when it fails. Throws
// HostError naming `name`.
void copyOut(int from, const std::vector<int32_t>& clearEntries,
             const std::function<bool(const char*, size_t)>& write, const std::string& name) {
    if (lseek(from, 0, SEEK_SET) != 0)
        throw HostError(name, "cannot read back the file: " + reason());
    // The head holds the values line and the color lines (at most 256 of a few bytes each).
    std::string block(64 * 1024, '\0');
    bool head = !clearEntries.empty();
    for (;;) {
        block.resize(64 * 1024);
        size_t filled = 0;
        while (filled < block.size()) {
            const ssize_t n = read(from, block.data() + filled, block.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw HostError(name, "cannot read back the file: " + reason());
            if (n == 0) break;
            filled += static_cast<size_t>(n);
        }
        if (filled == 0) return;
        block.resize(filled);
        if (head && !sayNoneIn(block, clearEntries))
            throw HostError(name,
                            "the module's color lines are not as expected; cannot write None");
        head = false;
        if (!write(block.data(), block.size()))
            throw HostError(name, "cannot write file: " + reason());
    }
}

// Writes all of `size` bytes to `fd`.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void saveXpm(const Module& module, const BitmapToSave& toSave, const std::string& path) {
    OutputFile output(path);
    if (toSave.clearEntries.empty()) {
        saveInto(module, *toSave.bitmap, output.descriptor(), output.finalName(), path);
    } else {
        const DescriptorCloser file{anonymousTemporaryFile(path)};
        saveInto(module, *toSave.bitmap, file.fd, output.finalName(), path);
        const int fd = output.descriptor();
        copyOut(
            file.fd, toSave.clearEntries,
            [fd](const char* data, size_t size) { return writeAll(fd, data, size); }, path);
    }
    output.commit();
}

void saveXpmToStream(const Module& module, const BitmapToSave& toSave, const std::string& arrayName,
                     std::FILE* out, const std::string& name) {
    const DescriptorCloser file{anonymousTemporaryFile(name)};
    saveInto(module, *toSave.bitmap, file.fd, arrayName + ".xpm", name);
    copyOut(
        file.fd, toSave.clearEntries,
        [out](const char* data, size_t size) { return std::fwrite(data, 1, size, out) == size; },
        name);
    if (std::fflush(out) != 0) throw HostError(name, "cannot write file: " + reason());
}

}  // namespace host
