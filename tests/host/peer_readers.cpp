/*
 * Reads one XPM file with several independent readers and reduces each result to the same form: a
 * size and one transparency flag per pixel in row order, so that the views can be compared with
 * each other. The library readers are compiled in by macros and decode in this process.
 * ImageMagick and netpbm run as child programs and leave an intermediate file in the scratch
 * directory, which is then read back. A reader that fails still returns a view, with opened false
 * and an error text.
 */
#include "peer_readers.h"

#include <strings.h>

#include <cstdio>

#include "png_files.h"
#include "run_host.h"
#include "support/test_support.h"

// After the test headers: X11's headers define None as a macro.
#if XPM_HAVE_LIBXPM
#include <X11/xpm.h>
#endif
#if XPM_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

namespace hosttest {
namespace {

#if XPM_HAVE_LIBXPM
PeerView libXpmView(const std::string& file) {
    PeerView view;
    view.reader = "libXpm";
    XpmImage image{};
    const int status = XpmReadFileToXpmImage(const_cast<char*>(file.c_str()), &image, nullptr);
    if (status != XpmSuccess) {
        view.error = XpmGetErrorString(status);
        return view;
    }
    view.opened = true;
    view.width = image.width;
    view.height = image.height;
    // The image data holds one color table index per pixel, so transparency is looked up through
    // the table. An entry may lack a color value, hence the null check before the comparison,
    // which ignores case.
    for (size_t i = 0; i < size_t{image.width} * image.height; ++i) {
        const XpmColor& color = image.colorTable[image.data[i]];
        view.clear.push_back(color.c_color != nullptr && strcasecmp(color.c_color, "None") == 0);
    }
    XpmFreeXpmImage(&image);
    return view;
}
#endif

#if XPM_HAVE_GDK_PIXBUF
PeerView gdkPixbufView(const std::string& file) {
    PeerView view;
    view.reader = "gdk-pixbuf";
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (pixbuf == nullptr) {
        // The message is copied into the view before the error that owns it is freed.
        view.error = error != nullptr ? error->message : "failed";
        if (error != nullptr) g_error_free(error);
        return view;
    }
    view.opened = true;
    view.width = static_cast<unsigned>(gdk_pixbuf_get_width(pixbuf));
    view.height = static_cast<unsigned>(gdk_pixbuf_get_height(pixbuf));
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // Rows may be padded, so a row starts at y times the stride, not at y times width times
    // channels. With four channels, pixel (2, 1) has its alpha at stride + 11. Without an alpha
    // channel the short circuit keeps that fourth byte from being read.
    for (unsigned y = 0; y < view.height; ++y)
        for (unsigned x = 0; x < view.width; ++x)
            view.clear.push_back(alpha &&
                                 pixels[static_cast<size_t>(y) * stride + x * channels + 3] < 128);
    g_object_unref(pixbuf);
    return view;
}
#endif

PeerView imageMagickView(const std::string& file, const std::string& scratch) {
    PeerView view;
    view.reader = "ImageMagick";
    const std::string png = scratch + "/imagemagick-view.png";
    // The PNG32 prefix forces RGBA output, so alpha is present even where ImageMagick would choose
    // a smaller PNG type.
    const auto result = runProgram(imageMagickConvert(), {file, "PNG32:" + png});
    if (result.exitCode != 0) {
        view.error = result.err;
        return view;
    }
    const auto read = readTestPng(png);
    view.opened = read.ok;
    view.error = read.error;
    view.width = read.picture.width;
    view.height = read.picture.height;
    for (const Rgba& p : read.picture.pixels) view.clear.push_back(p.a < 128);
    return view;
}

// xpmtoppm writes the colors to standard output and the transparency as a PBM file, whose set
// bits are the transparent pixels.
PeerView netpbmView(const std::string& file, const std::string& scratch) {
    PeerView view;
    view.reader = "netpbm";
    const std::string mask = scratch + "/netpbm-alpha.pbm";
    const auto result = runProgram(XPM_XPMTOPPM, {"--alphaout=" + mask, file});
    if (result.exitCode != 0) {
        view.error = result.err;
        return view;
    }
    const std::string pbm = xpmtest::readFile(mask);
    unsigned width = 0, height = 0;
    int header = 0;
    // The %n conversion stores how many characters were consumed but is not counted in the result,
    // so success is 2. For a 3 x 2 mask the header "P4 3 2" gives 6, and the bits start at offset
    // 7.
    if (std::sscanf(pbm.c_str(), "P4 %u %u%n", &width, &height, &header) != 2) {
        view.error = "no PBM mask";
        return view;
    }
    // Each PBM row is padded to whole bytes: width 3 takes one byte, width 9 takes two.
    const size_t rowBytes = (width + 7) / 8;
    const size_t data = static_cast<size_t>(header) + 1;  // one blank after the height
    if (pbm.size() < data + rowBytes * height) {
        view.error = "short PBM mask";
        return view;
    }
    view.opened = true;
    view.width = width;
    view.height = height;
    // The leftmost pixel is the highest bit of its byte: x = 2 is shifted down by 5, and x = 8
    // starts the next byte.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
            view.clear.push_back(
                (static_cast<unsigned char>(pbm[data + y * rowBytes + x / 8]) >> (7 - x % 8) & 1) !=
                0);
    return view;
}

}  // namespace

std::vector<PeerView> libraryPeerViews(const std::string& file) {
    std::vector<PeerView> views;
#if XPM_HAVE_LIBXPM
    views.push_back(libXpmView(file));
#endif
#if XPM_HAVE_GDK_PIXBUF
    views.push_back(gdkPixbufView(file));
#endif
    return views;
}

std::vector<PeerView> peerViews(const std::string& file, const std::string& scratch) {
    std::vector<PeerView> views = libraryPeerViews(file);
    // An empty program path means that the reader is not available, and it is left out instead of
    // being reported as failed.
    if (*imageMagickConvert() != '\0') views.push_back(imageMagickView(file, scratch));
    if (*XPM_XPMTOPPM != '\0') views.push_back(netpbmView(file, scratch));
    return views;
}

}  // namespace hosttest
