// Other programs' reading of the XPM files that xpmhost writes: libXpm, gdk-pixbuf, ImageMagick
// and netpbm, each where the build found it.
#pragma once

#include <string>
#include <vector>

namespace hosttest {

// What one reader made of a file.
struct PeerView {
    std::string reader;
    bool opened = false;
    std::string error;  // why it did not open the file
    unsigned width = 0;
    unsigned height = 0;
    std::vector<bool> clear;  // per pixel, row after row: transparent (alpha below 128)
};

// The view of `file` by every reader that is available; `scratch` is a directory for the files
// that ImageMagick and netpbm write.
std::vector<PeerView> peerViews(const std::string& file, const std::string& scratch);

// The view of `file` by the readers that run in this process (libXpm, gdk-pixbuf), where the
// build found them.
std::vector<PeerView> libraryPeerViews(const std::string& file);

}  // namespace hosttest
