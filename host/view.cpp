#include "host/view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace host {
namespace {

// Nearest-neighbour sampling onto a grid no wider than `columns` pixels, with the height scaled
// by the same factor so that the picture keeps its proportions.
class Sampler {
public:
    Sampler(const Picture& picture, int columns) : picture_(picture) {
        const int64_t w = picture.width;
        const int64_t h = picture.height;
        const int64_t limit = std::max(columns, 1);
        width_ = std::min(w, limit);
        height_ = w > limit ? std::max<int64_t>(1, (h * width_ + w / 2) / w) : h;
    }

    int64_t width() const { return width_; }
    int64_t height() const { return height_; }

    // The pixel for grid position (x, y): red, green, blue, alpha; null below the last row.
    const uint8_t* at(int64_t x, int64_t y) const {
        if (y >= height_) return nullptr;
        const int64_t sx = (2 * x + 1) * picture_.width / (2 * width_);
        const int64_t sy = (2 * y + 1) * picture_.height / (2 * height_);
        return &picture_.rgba[static_cast<size_t>((sy * picture_.width + sx) * 4)];
    }

private:
    const Picture& picture_;
    int64_t width_;
    int64_t height_;
};

bool opaque(const uint8_t* p) { return p != nullptr && p[3] >= 128; }

void appendColor(std::string& out, const char* selector, const uint8_t* p) {
    out += "\x1b[";
    out += selector;
    out += ";2;";
    out += std::to_string(p[0]) + ';' + std::to_string(p[1]) + ';' + std::to_string(p[2]) + 'm';
}

int brightness(const uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

}  // namespace

std::string renderColor(const Picture& picture, int columns) {
    static constexpr char upperHalf[] = "\u2580";
    static constexpr char lowerHalf[] = "\u2584";
    const Sampler grid(picture, columns);
    std::string out;
    for (int64_t y = 0; y < grid.height(); y += 2) {
        for (int64_t x = 0; x < grid.width(); ++x) {
            const uint8_t* top = grid.at(x, y);
            const uint8_t* bottom = grid.at(x, y + 1);
            if (opaque(top) && opaque(bottom)) {
                appendColor(out, "38", top);
                appendColor(out, "48", bottom);
                out += upperHalf;
            } else if (opaque(top) || opaque(bottom)) {
                out += "\x1b[49m";
                appendColor(out, "38", opaque(top) ? top : bottom);
                out += opaque(top) ? upperHalf : lowerHalf;
            } else {
                out += "\x1b[0m ";
            }
        }
        out += "\x1b[0m\n";
    }
    return out;
}

std::string renderPlain(const Picture& picture, int columns) {
    static constexpr int levels = sizeof plainRamp - 1;
    const Sampler grid(picture, columns);
    std::string out;
    for (int64_t y = 0; y < grid.height(); y += 2) {
        for (int64_t x = 0; x < grid.width(); ++x) {
            int sum = 0;
            int count = 0;
            for (const uint8_t* p : {grid.at(x, y), grid.at(x, y + 1)}) {
                if (!opaque(p)) continue;
                sum += brightness(p);
                ++count;
            }
            out += count == 0 ? ' ' : plainRamp[std::min(levels - 1, sum / count * levels / 256)];
        }
        out += '\n';
    }
    return out;
}

int terminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long value = std::strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && value > 0 && value <= 100000)
            return static_cast<int>(value);
    }
    return 80;
}

}  // namespace host
