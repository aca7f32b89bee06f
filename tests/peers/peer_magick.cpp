// ImageMagick's side of the peers (MagickCore, kept apart from the X11 headers of libXpm).
#include <magick/MagickCore.h>

#include <cstring>

#include "peers/picture.h"

namespace peers {
namespace {

// MagickCore is started once for the process and stopped when it ends.
struct MagickLibrary {
    MagickLibrary() { MagickCoreGenesis(nullptr, MagickFalse); }
    ~MagickLibrary() { MagickCoreTerminus(); }
};

// The static object is built on the first call and destroyed at normal process exit, so later
// calls do nothing. readWithMagick and writeWithMagick both call this before any other MagickCore
// function.
void startMagick() { static MagickLibrary library; }

// Either text of the exception may be null, so both are tested before a std::string is made from
// them.
std::string reasonOf(const ExceptionInfo* exception) {
    std::string text = exception->reason != nullptr ? exception->reason : "no reason given";
    if (exception->description != nullptr) text += std::string(" (") + exception->description + ")";
    return text;
}

}  // namespace

std::optional<Picture> readWithMagick(const std::string& path, std::string& error) {
    startMagick();
    ExceptionInfo* exception = AcquireExceptionInfo();
    ImageInfo* info = AcquireImageInfo();
    // The "xpm:" prefix names the format, so the file is read as XPM whatever its extension says.
    CopyMagickString(info->filename, ("xpm:" + path).c_str(), MaxTextExtent);
    Image* image = ReadImage(info, exception);
    std::optional<Picture> result;
    if (image == nullptr) {
        error = reasonOf(exception);
    } else {
        Picture picture;
        picture.width = static_cast<int32_t>(image->columns);
        picture.height = static_cast<int32_t>(image->rows);
        // The width is widened to size_t first, so the product is not computed in 32 bits.
        std::vector<unsigned char> rgba(static_cast<size_t>(picture.width) * picture.height * 4);
        if (ExportImagePixels(image, 0, 0, image->columns, image->rows, "RGBA", CharPixel,
                              rgba.data(), exception) == MagickFalse) {
            error = reasonOf(exception);
        } else {
            for (size_t i = 0; i < rgba.size(); i += 4) {
                picture.pixels.push_back(Rgb{rgba[i], rgba[i + 1], rgba[i + 2]});
                // Only alpha 0 counts as transparent; a partly transparent pixel is recorded as
                // opaque.
                picture.transparent.push_back(rgba[i + 3] == 0);
            }
            result = std::move(picture);
        }
        DestroyImage(image);
    }
    DestroyImageInfo(info);
    DestroyExceptionInfo(exception);
    return result;
}

bool writeWithMagick(const Picture& picture, const std::string& path, std::string& error) {
    startMagick();
    std::vector<unsigned char> rgb;
    // Components are packed without row padding, as ConstituteImage expects for the "RGB" map.
    for (const Rgb& p : picture.pixels) rgb.insert(rgb.end(), {p.red, p.green, p.blue});
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* image =
        ConstituteImage(static_cast<size_t>(picture.width), static_cast<size_t>(picture.height),
                        "RGB", CharPixel, rgb.data(), exception);
    bool written = false;
    if (image == nullptr) {
        error = reasonOf(exception);
    } else {
        ImageInfo* info = AcquireImageInfo();
        CopyMagickString(image->filename, ("xpm:" + path).c_str(), MaxTextExtent);
        CopyMagickString(info->filename, image->filename, MaxTextExtent);
        written = WriteImage(info, image) == MagickTrue;
        // WriteImage leaves its error in the image's own exception, not in the local one, so the
        // reason must be copied out before DestroyImage below.
        if (!written) error = reasonOf(&image->exception);
        DestroyImageInfo(info);
        DestroyImage(image);
    }
    DestroyExceptionInfo(exception);
    return written;
}

}  // namespace peers
