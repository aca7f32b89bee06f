// The rules by which a color line gets its color, as a table of lines that both the module's
// load (tests/load_test.cpp) and the host's reading of the color lines (tests/host) are run over:
// the host must see the same color value as the module, so that it warns of a name exactly when
// the module reads that name as red, and takes a line for None exactly when the module does.
#pragma once

#include <string>
#include <vector>

namespace xpmtest {

struct ColorLineRule {
    const char* label;
    std::string pairs;          // the color line behind its one-character symbol and a blank
    std::vector<int> rgb;       // the color the module gives it
    const char* unknownName;    // the name of the line's color that the module reads as red, or ""
    bool definesSymbol = true;  // false for a line of "s" pairs alone, whose symbol no pixel has
};

inline std::vector<ColorLineRule> colorLineRules() {
    const std::string longName(39, 'A');
    return {
        {"one c pair", "c #FF0000", {255, 0, 0}, ""},
        {"s, m, then c: the c pair wins", "s name m white c red", {255, 0, 0}, ""},
        {"c first: the m pair behind it is not read", "c red m white", {255, 0, 0}, ""},
        {"only an m pair", "m white", {255, 255, 255}, ""},
        {"the last of several non-c pairs", "m white g #00FF00", {0, 255, 0}, ""},
        {"an s pair behind an m pair", "m #0000FF s name", {0, 0, 255}, ""},
        {"the first c pair ends the line", "g #00FF00 c #0000FF c #FF0000", {0, 0, 255}, ""},
        {"keys are case-sensitive: C does not end the line", "C red m #00FF00", {0, 255, 0}, ""},
        {"a key of three characters loses its third", "mxz #00FF00", {0, 255, 0}, ""},
        {"a longer key's rest from its fourth character on is its value",
         "mxz#00FF00",
         {0, 255, 0},
         ""},
        {"a key that begins with c ends the line", "cx #0000FF m #00FF00", {0, 0, 255}, ""},
        {"a key that begins with s gives no color", "sz #0000FF m #00FF00", {0, 255, 0}, ""},
        {"tabs and runs of blanks separate", "\t m \t #00FF00 \t", {0, 255, 0}, ""},
        {"only s pairs leave black", "s name", {0, 0, 0}, "", false},
        {"None as written", "c None", {178, 192, 220}, ""},
        {"none in lower case", "c none", {178, 192, 220}, ""},
        {"NONE in upper case", "c NONE", {178, 192, 220}, ""},
        {"none in mixed case behind an s pair", "s mask c nOnE", {178, 192, 220}, ""},
        {"a word that only begins with none is a name", "c nonesuch", {255, 0, 0}, "nonesuch"},
        {"a name that no color has reads red", "c foo", {255, 0, 0}, "foo"},
        {"a key's third character is dropped and the rest is the value",
         "colr blue",
         {255, 0, 0},
         "r blue"},
        {"a name of several words", "c dark slate grey", {47, 79, 79}, ""},
        {"tabs and runs of blanks inside a name", "c \tpeach \t  puff\t", {255, 218, 185}, ""},
        {"a key ends a name of several words", "m white g orange red", {255, 69, 0}, ""},
        {"a name of several words before the c pair",
         "m cornflower blue c slate gray",
         {112, 128, 144},
         ""},
        {"g4 and s end a value too", "g4 slate gray s the mask m #00FF00", {0, 255, 0}, ""},
        {"words behind 39 characters are dropped; the key behind them counts",
         "m light goldenrod yellow light goldenrod yellow c #0000FF",
         {0, 0, 255},
         ""},
        {"malformed hexadecimal form", "c #12", {128, 128, 128}, ""},
        {"a value cut after 39 characters begins the next key",
         "m " + longName + "c #0000FF",
         {0, 0, 255},
         ""},
        {"the rest of a long value behind c is skipped",
         "c #" + std::string(60, 'F') + " m #00FF00",
         {128, 128, 128},
         ""},
    };
}

}  // namespace xpmtest
