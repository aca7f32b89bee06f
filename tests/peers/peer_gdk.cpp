// gdk-pixbuf's side of the peers.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "peers/picture.h"

namespace peers {

// Decodes an image file through gdk-pixbuf into RGB pixels, row by row from the top. Transparency
// flags are added only when the pixbuf has an alpha channel, and only alpha 0 counts as
// transparent. On failure it returns nothing and passes the library's message on in `error`.
std::optional<Picture> readWithGdkPixbuf(const std::string& path, std::string& error) {
    GError* failure = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &failure);
    if (pixbuf == nullptr) {
        error = failure != nullptr ? failure->message : "no reason given";
        if (failure != nullptr) g_error_free(failure);
        return std::nullopt;
    }
    Picture picture;
    picture.width = gdk_pixbuf_get_width(pixbuf);
    picture.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* bytes = gdk_pixbuf_read_pixels(pixbuf);
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            // Rows are `stride` bytes apart, which may exceed width * channels because of padding.
            const guchar* p = bytes + static_cast<ptrdiff_t>(y) * stride + x * channels;
            picture.pixels.push_back(Rgb{p[0], p[1], p[2]});
            if (alpha) picture.transparent.push_back(p[3] == 0);
        }
    }
    g_object_unref(pixbuf);
    return picture;
}

}  // namespace peers
