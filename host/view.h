// Pictures drawn in a terminal, two pixel rows per line of text.
#pragma once

#include <string>

#include "host/picture.h"

namespace host {

// Color mode: every character cell is an upper half block whose foreground is the upper pixel
// and whose background the lower one, in 24-bit color escapes; every line ends with a reset.
// A pixel whose alpha is below 128 is left to the terminal's own background.
std::string renderColor(const Picture& picture, int columns);

// Plain mode: one character per pixel pair, from the ramp " .:-=+*#%@" (dark to bright) by the
// pair's mean brightness (299 red + 587 green + 114 blue) / 1000; pixels whose alpha is below 128
// do not count, and a pair of two such pixels is a blank.
std::string renderPlain(const Picture& picture, int columns);

// The brightness ramp of plain mode, darkest first.
inline constexpr char plainRamp[] = " .:-=+*#%@";

// The width to draw for: the terminal's width when standard output is a terminal, else
// $COLUMNS when it holds a positive number, else 80.
int terminalColumns();

}  // namespace host
