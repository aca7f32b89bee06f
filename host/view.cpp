/*
 * Turns a picture into terminal text in which each character cell shows two pixels, one above the
 * other. terminalSize gives the room in cells, fitToView scales a picture to it, and renderColor
 * or renderPlain walks the result two rows at a time. The renderers read RGBA bytes directly, so a
 * picture that holds only palette indices has to pass through fitToView first, which fills those
 * bytes in both of its branches.
 */
#include "host/view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace host {
namespace {

size_t offset(int64_t x, int64_t y, int64_t width) {
    return static_cast<size_t>((y * width + x) * 4);
}

// Every output pixel is the mean of the source pixels that its area covers (at least one);
// colors are weighted by alpha, so that transparent pixels lend no color to their neighbours.
void averageAreas(const Picture& from, Picture& to) {
    const int64_t w = from.width, h = from.height, ow = to.width, oh = to.height;
    for (int64_t y = 0; y < oh; ++y) {
        // Neighbouring areas share their bounds, so none overlap or leave gaps when shrinking: 10
        // source columns into 4 give 0-2, 2-5, 5-7 and 7-10, the end excluded. The `+ 1` below
        // keeps an area from being empty should the output be the larger side.
        const int64_t y0 = y * h / oh;
        const int64_t y1 = std::max(y0 + 1, (y + 1) * h / oh);
        for (int64_t x = 0; x < ow; ++x) {
            const int64_t x0 = x * w / ow;
            const int64_t x1 = std::max(x0 + 1, (x + 1) * w / ow);
            uint64_t r = 0, g = 0, b = 0, a = 0;
            for (int64_t sy = y0; sy < y1; ++sy)
                for (int64_t sx = x0; sx < x1; ++sx) {
                    uint8_t p[4];
                    pixelRgba(from, static_cast<size_t>(sy * w + sx), p);
                    r += uint64_t{p[0]} * p[3], g += uint64_t{p[1]} * p[3];
                    b += uint64_t{p[2]} * p[3], a += p[3];
                }
            const uint64_t count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
            uint8_t* out = &to.rgba[offset(x, y, ow)];
            // Without any alpha there is no weight to divide the colors by.
            if (a == 0) {
                out[0] = out[1] = out[2] = out[3] = 0;
                continue;
            }
            // Colors divide by the alpha sum, alpha by the pixel count; adding half the divisor
            // rounds. An opaque red of 200 beside a transparent pixel gives (51000 + 127) / 255 =
            // 200 with alpha (255 + 1) / 2 = 128.
            out[0] = static_cast<uint8_t>((r + a / 2) / a);
            out[1] = static_cast<uint8_t>((g + a / 2) / a);
            out[2] = static_cast<uint8_t>((b + a / 2) / a);
            out[3] = static_cast<uint8_t>((a + count / 2) / count);
        }
    }
}

// Null counts as not opaque, so the renderers can pass the missing row under an odd height
// unchecked.
bool opaque(const uint8_t* p) { return p != nullptr && p[3] >= opaqueAlpha; }

// The six levels of each channel of the 256-color palette's cube.
constexpr int cubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The nearest cube level's index to a channel's value.
int nearestLevel(int value) {
    int best = 0;
    // A tie stays with the lower level: 115 is 20 away from both 95 and 135 and yields 95.
    for (int i = 1; i < 6; ++i)
        if (std::abs(cubeLevels[i] - value) < std::abs(cubeLevels[best] - value)) best = i;
    return best;
}

int squaredDistance(const uint8_t* p, int r, int g, int b) {
    return (p[0] - r) * (p[0] - r) + (p[1] - g) * (p[1] - g) + (p[2] - b) * (p[2] - b);
}

// Selector "38" sets the foreground and "48" the background.
void appendColor(std::string& out, const char* selector, const uint8_t* p, bool trueColor) {
    out += "\x1b[";
    out += selector;
    if (trueColor)
        out += ";2;" + std::to_string(p[0]) + ';' + std::to_string(p[1]) + ';' +
               std::to_string(p[2]) + 'm';
    else
        out += ";5;" + std::to_string(nearestOf256(p)) + 'm';
}

// The weights add up to 1000, so the result stays within 0 to 255.
int brightness(const uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

// The pixel at (x, y), or null below the last row.
const uint8_t* pixelAt(const Picture& picture, int64_t x, int64_t y) {
    if (y >= picture.height) return nullptr;
    return &picture.rgba[offset(x, y, picture.width)];
}

// Returns 0 for a variable that is unset, not wholly a number or outside 1 to 100000; terminalSize
// takes that as unknown.
int positiveVariable(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value <= 100000 ? static_cast<int>(value)
                                                                       : 0;
}

}  // namespace

Picture fitToView(const Picture& picture, ViewSize size) {
    const int64_t w = picture.width, h = picture.height;
    const int64_t columns = std::max(size.columns, 1);
    // A line of text holds two pixel rows.
    const int64_t rows = 2 * static_cast<int64_t>(std::max(size.lines, 1));
    Picture fitted;
    if (w <= columns && h <= rows) {
        // Enlarging uses a whole factor, so every source pixel becomes an equal square: 16x16 in
        // 80 columns and 46 rows gets min(5, 2) = 2.
        const int64_t factor = std::max<int64_t>(1, std::min(columns / w, rows / h));
        fitted.width = static_cast<int32_t>(w * factor);
        fitted.height = static_cast<int32_t>(h * factor);
        fitted.rgba.resize(static_cast<size_t>(fitted.width) * fitted.height * 4);
        for (int64_t y = 0; y < fitted.height; ++y)
            for (int64_t x = 0; x < fitted.width; ++x)
                pixelRgba(picture, static_cast<size_t>(y / factor * w + x / factor),
                          &fitted.rgba[offset(x, y, fitted.width)]);
        return fitted;
    }
    // The side that needs the greater reduction sets the scale; the other follows, rounded.
    if (columns * h <= rows * w) {
        // The test cross-multiplies to compare columns / w with rows / h exactly. For 400x100 in
        // 80x46, 8000 <= 18400 makes the width 80 and the height (8000 + 200) / 400 = 20. The
        // minimum of 1 keeps a very flat picture from vanishing.
        fitted.width = static_cast<int32_t>(columns);
        fitted.height = static_cast<int32_t>(std::max<int64_t>(1, (h * columns + w / 2) / w));
    } else {
        fitted.height = static_cast<int32_t>(rows);
        fitted.width = static_cast<int32_t>(std::max<int64_t>(1, (w * rows + h / 2) / h));
    }
    fitted.rgba.resize(static_cast<size_t>(fitted.width) * fitted.height * 4);
    averageAreas(picture, fitted);
    return fitted;
}

int nearestOf256(const uint8_t* rgb) {
    const int r = nearestLevel(rgb[0]), g = nearestLevel(rgb[1]), b = nearestLevel(rgb[2]);
    const int cube = 16 + 36 * r + 6 * g + b;
    const int cubeDistance = squaredDistance(rgb, cubeLevels[r], cubeLevels[g], cubeLevels[b]);
    // The grays are 8, 18, ... 238: the nearest to the mean of the channels.
    const int mean = (rgb[0] + rgb[1] + rgb[2]) / 3;
    // Subtracting 3 picks the nearest gray: a mean of 100 gives step 9, level 98. The clamp holds
    // bright means at the last gray, 238.
    const int step = std::clamp((mean - 3) / 10, 0, 23);
    const int level = 8 + 10 * step;
    // A tie goes to the cube. For (100, 100, 100) the cube's 95s are 75 away and gray 98 only 12,
    // so the answer is 241.
    return squaredDistance(rgb, level, level, level) < cubeDistance ? 232 + step : cube;
}

// An empty NO_COLOR counts as unset, and a missing TERM does not rule color out.
bool colorByDefault() {
    const char* noColor = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && (noColor == nullptr || *noColor == '\0') &&
           (term == nullptr || std::string_view(term) != "dumb");
}

bool terminalHasTrueColor() {
    const char* colorTerm = std::getenv("COLORTERM");
    if (colorTerm == nullptr) return false;
    const std::string_view says(colorTerm);
    return says == "truecolor" || says == "24bit";
}

std::string renderColor(const Picture& picture, bool trueColor) {
    static constexpr char upperHalf[] = "\u2580";
    static constexpr char lowerHalf[] = "\u2584";
    std::string out;
    for (int64_t y = 0; y < picture.height; y += 2) {
        for (int64_t x = 0; x < picture.width; ++x) {
            const uint8_t* top = pixelAt(picture, x, y);
            const uint8_t* bottom = pixelAt(picture, x, y + 1);
            if (opaque(top) && opaque(bottom)) {
                appendColor(out, "38", top, trueColor);
                appendColor(out, "48", bottom, trueColor);
                out += upperHalf;
            } else if (opaque(top) || opaque(bottom)) {
                // Drops the background left by the cell before, which would otherwise show through
                // the transparent half.
                out += "\x1b[49m";
                appendColor(out, "38", opaque(top) ? top : bottom, trueColor);
                out += opaque(top) ? upperHalf : lowerHalf;
            } else {
                out += "\x1b[0m ";
            }
        }
        // Resets before the line break so that the last cell's background does not run on into the
        // next line.
        out += "\x1b[0m\n";
    }
    return out;
}

std::string renderPlain(const Picture& picture) {
    static constexpr int levels = sizeof plainRamp - 1;
    std::string out;
    for (int64_t y = 0; y < picture.height; y += 2) {
        for (int64_t x = 0; x < picture.width; ++x) {
            int sum = 0;
            int count = 0;
            for (const uint8_t* p : {pixelAt(picture, x, y), pixelAt(picture, x, y + 1)}) {
                // Transparent and missing pixels stay out of the mean, so a half-covered cell
                // takes the brightness of its one visible pixel.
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

ViewSize terminalSize() {
    winsize size{};
    int columns = 0;
    int lines = 0;
    // A terminal that reports zero for either side is not believed for the other; both then come
    // from the environment, and each falls back separately to 80 or 24.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        lines = size.ws_row;
    } else {
        columns = positiveVariable("COLUMNS");
        lines = positiveVariable("LINES");
    }
    // One line is kept for the prompt that follows.
    return ViewSize{columns > 0 ? columns : 80, std::max(1, (lines > 0 ? lines : 24) - 1)};
}

}  // namespace host
