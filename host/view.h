// Pictures drawn in a terminal, two pixel rows per line of text.
#pragma once

#include <string>

#include "host/picture.h"

namespace host {

// Character cells to draw into: columns, and lines of text (two pixel rows each).
struct ViewSize {
    int columns;
    int lines;
};

// The picture fitted to `size`: a larger picture is scaled down, keeping its proportions, until
// it fits both the columns and the pixel rows of the lines, every new pixel the average of the
// pixels it covers (colors weighted by their alpha); a smaller one is enlarged by the largest
// whole factor that still fits. Only `rgba` is filled.
Picture fitToView(const Picture& picture, ViewSize size);

// Color mode: every character cell is an upper half block whose foreground is the upper pixel
// and whose background the lower one, in 24-bit color escapes, or with `trueColor` false in the
// nearest of the 256 colors of xterm's palette (its 6 x 6 x 6 cube and 24 grays); every line ends
// with a reset. A pixel whose alpha is below 128 is left to the terminal's own background.
std::string renderColor(const Picture& picture, bool trueColor = true);

// The index of the nearest color to red, green, blue among the cube (16 to 231) and the grays
// (232 to 255) of the 256-color palette.
int nearestOf256(const uint8_t* rgb);

// Whether view draws in color without --color or --no-color: standard output is a terminal,
// NO_COLOR is unset or empty, and TERM is not "dumb".
bool colorByDefault();

// Whether the terminal takes 24-bit colors: COLORTERM says "truecolor" or "24bit".
bool terminalHasTrueColor();

// Plain mode: one character per pixel pair, from the ramp ".,:-=+*#%@" (dark to bright) by the
// pair's mean brightness (299 red + 587 green + 114 blue) / 1000; pixels whose alpha is below 128
// do not count, and a pair of two such pixels is a blank.
std::string renderPlain(const Picture& picture);

// The brightness ramp of plain mode, darkest first; a blank is clear, so that black is not.
inline constexpr char plainRamp[] = ".,:-=+*#%@";

// The size to draw into: the terminal's when standard output is a terminal; else $COLUMNS and
// $LINES when they hold positive numbers; else 80 x 24; one line less for the prompt.
ViewSize terminalSize();

}  // namespace host
