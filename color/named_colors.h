// named_colors.h - the color names that a color value can use, and their colors.
//
// lookupColorName() finds a name by binary search, so the rows must stay in ascending order
// under compareColorNames(); the static assertions below prove that order, the row count and the
// form of every name when this header is compiled, so a misplaced or misspelled row cannot build.
#pragma once

#include <cstdint>
#include <iterator>

#include "filter/xpmfilter.h"

namespace xpm {

struct NamedColor {
    const char* name;  // letters and digits only, in its own case; compared case-insensitively
    ColorRef color;    // red + green * 256 + blue * 65536
};

// Packs one row's color. Being consteval, a component outside 0..255 stops the build instead of
// spilling into the neighbouring byte.
consteval ColorRef packRgb(int red, int green, int blue) {
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) {
        throw "color component outside 0..255";
    }
    return static_cast<ColorRef>(red + green * 256 + blue * 65536);
}

// Maps A-Z to a-z and leaves every other byte as it is, whatever the locale.
constexpr unsigned char foldColorNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Case-insensitive order of color names: bytes compared as unsigned values after folding A-Z to
// a-z, the first differing byte deciding, a name that is the beginning of the other sorting first.
// Returns a negative number, 0 or a positive number. Both the table's order and the lookup use it.
constexpr int compareColorNames(const char* left, const char* right) {
    for (;; ++left, ++right) {
        const unsigned char l = foldColorNameByte(*left);
        const unsigned char r = foldColorNameByte(*right);
        if (l != r || l == 0) {
            return static_cast<int>(l) - static_cast<int>(r);
        }
    }
}

// The numbered grays stand in text order ("Gray1", "Gray10", "Gray100", "Gray11", ...), because
// that is the order the search compares in.
inline constexpr NamedColor NamedColorTable[] = {
    {"AliceBlue", packRgb(240, 248, 255)},
    {"AntiqueWhite", packRgb(250, 235, 215)},
    {"Aquamarine", packRgb(50, 191, 193)},
    {"Azure", packRgb(240, 255, 255)},
    {"Beige", packRgb(245, 245, 220)},
    {"Bisque", packRgb(255, 228, 196)},
    {"Black", packRgb(0, 0, 0)},
    {"BlanchedAlmond", packRgb(255, 235, 205)},
    {"Blue", packRgb(0, 0, 255)},
    {"BlueViolet", packRgb(138, 43, 226)},
    {"Brown", packRgb(165, 42, 42)},
    {"burlywood", packRgb(222, 184, 135)},
    {"CadetBlue", packRgb(95, 146, 158)},
    {"chartreuse", packRgb(127, 255, 0)},
    {"chocolate", packRgb(210, 105, 30)},
    {"Coral", packRgb(255, 114, 86)},
    {"CornflowerBlue", packRgb(34, 34, 152)},
    {"cornsilk", packRgb(255, 248, 220)},
    {"Cyan", packRgb(0, 255, 255)},
    {"DarkGoldenrod", packRgb(184, 134, 11)},
    {"DarkGreen", packRgb(0, 86, 45)},
    {"DarkKhaki", packRgb(189, 183, 107)},
    {"DarkOliveGreen", packRgb(85, 86, 47)},
    {"DarkOrange", packRgb(255, 140, 0)},
    {"DarkOrchid", packRgb(139, 32, 139)},
    {"DarkSalmon", packRgb(233, 150, 122)},
    {"DarkSeaGreen", packRgb(143, 188, 143)},
    {"DarkSlateBlue", packRgb(56, 75, 102)},
    {"DarkSlateGray", packRgb(47, 79, 79)},
    {"DarkTurquoise", packRgb(0, 166, 166)},
    {"DarkViolet", packRgb(148, 0, 211)},
    {"DeepPink", packRgb(255, 20, 147)},
    {"DeepSkyBlue", packRgb(0, 191, 255)},
    {"DimGray", packRgb(84, 84, 84)},
    {"DodgerBlue", packRgb(30, 144, 255)},
    {"Firebrick", packRgb(142, 35, 35)},
    {"FloralWhite", packRgb(255, 250, 240)},
    {"ForestGreen", packRgb(80, 159, 105)},
    {"gainsboro", packRgb(220, 220, 220)},
    {"GhostWhite", packRgb(248, 248, 255)},
    {"Gold", packRgb(218, 170, 0)},
    {"Goldenrod", packRgb(239, 223, 132)},
    {"Gray", packRgb(126, 126, 126)},
    {"Gray0", packRgb(0, 0, 0)},
    {"Gray1", packRgb(3, 3, 3)},
    {"Gray10", packRgb(26, 26, 26)},
    {"Gray100", packRgb(255, 255, 255)},
    {"Gray11", packRgb(28, 28, 28)},
    {"Gray12", packRgb(31, 31, 31)},
    {"Gray13", packRgb(33, 33, 33)},
    {"Gray14", packRgb(36, 36, 36)},
    {"Gray15", packRgb(38, 38, 38)},
    {"Gray16", packRgb(41, 41, 41)},
    {"Gray17", packRgb(43, 43, 43)},
    {"Gray18", packRgb(46, 46, 46)},
    {"Gray19", packRgb(48, 48, 48)},
    {"Gray2", packRgb(5, 5, 5)},
    {"Gray20", packRgb(51, 51, 51)},
    {"Gray21", packRgb(54, 54, 54)},
    {"Gray22", packRgb(56, 56, 56)},
    {"Gray23", packRgb(59, 59, 59)},
    {"Gray24", packRgb(61, 61, 61)},
    {"Gray25", packRgb(64, 64, 64)},
    {"Gray26", packRgb(66, 66, 66)},
    {"Gray27", packRgb(69, 69, 69)},
    {"Gray28", packRgb(71, 71, 71)},
    {"Gray29", packRgb(74, 74, 74)},
    {"Gray3", packRgb(8, 8, 8)},
    {"Gray30", packRgb(77, 77, 77)},
    {"Gray31", packRgb(79, 79, 79)},
    {"Gray32", packRgb(82, 82, 82)},
    {"Gray33", packRgb(84, 84, 84)},
    {"Gray34", packRgb(87, 87, 87)},
    {"Gray35", packRgb(89, 89, 89)},
    {"Gray36", packRgb(92, 92, 92)},
    {"Gray37", packRgb(94, 94, 94)},
    {"Gray38", packRgb(97, 97, 97)},
    {"Gray39", packRgb(99, 99, 99)},
    {"Gray4", packRgb(10, 10, 10)},
    {"Gray40", packRgb(102, 102, 102)},
    {"Gray41", packRgb(105, 105, 105)},
    {"Gray42", packRgb(107, 107, 107)},
    {"Gray43", packRgb(110, 110, 110)},
    {"Gray44", packRgb(112, 112, 112)},
    {"Gray45", packRgb(115, 115, 115)},
    {"Gray46", packRgb(117, 117, 117)},
    {"Gray47", packRgb(120, 120, 120)},
    {"Gray48", packRgb(122, 122, 122)},
    {"Gray49", packRgb(125, 125, 125)},
    {"Gray5", packRgb(13, 13, 13)},
    {"Gray50", packRgb(127, 127, 127)},
    {"Gray51", packRgb(130, 130, 130)},
    {"Gray52", packRgb(133, 133, 133)},
    {"Gray53", packRgb(135, 135, 135)},
    {"Gray54", packRgb(138, 138, 138)},
    {"Gray55", packRgb(140, 140, 140)},
    {"Gray56", packRgb(143, 143, 143)},
    {"Gray57", packRgb(145, 145, 145)},
    {"Gray58", packRgb(148, 148, 148)},
    {"Gray59", packRgb(150, 150, 150)},
    {"Gray6", packRgb(15, 15, 15)},
    {"Gray60", packRgb(153, 153, 153)},
    {"Gray61", packRgb(156, 156, 156)},
    {"Gray62", packRgb(158, 158, 158)},
    {"Gray63", packRgb(161, 161, 161)},
    {"Gray64", packRgb(163, 163, 163)},
    {"Gray65", packRgb(166, 166, 166)},
    {"Gray66", packRgb(168, 168, 168)},
    {"Gray67", packRgb(171, 171, 171)},
    {"Gray68", packRgb(173, 173, 173)},
    {"Gray69", packRgb(176, 176, 176)},
    {"Gray7", packRgb(18, 18, 18)},
    {"Gray70", packRgb(179, 179, 179)},
    {"Gray71", packRgb(181, 181, 181)},
    {"Gray72", packRgb(184, 184, 184)},
    {"Gray73", packRgb(186, 186, 186)},
    {"Gray74", packRgb(189, 189, 189)},
    {"Gray75", packRgb(191, 191, 191)},
    {"Gray76", packRgb(194, 194, 194)},
    {"Gray77", packRgb(196, 196, 196)},
    {"Gray78", packRgb(199, 199, 199)},
    {"Gray79", packRgb(201, 201, 201)},
    {"Gray8", packRgb(20, 20, 20)},
    {"Gray80", packRgb(204, 204, 204)},
    {"Gray81", packRgb(207, 207, 207)},
    {"Gray82", packRgb(209, 209, 209)},
    {"Gray83", packRgb(212, 212, 212)},
    {"Gray84", packRgb(214, 214, 214)},
    {"Gray85", packRgb(217, 217, 217)},
    {"Gray86", packRgb(219, 219, 219)},
    {"Gray87", packRgb(222, 222, 222)},
    {"Gray88", packRgb(224, 224, 224)},
    {"Gray89", packRgb(227, 227, 227)},
    {"Gray9", packRgb(23, 23, 23)},
    {"Gray90", packRgb(229, 229, 229)},
    {"Gray91", packRgb(232, 232, 232)},
    {"Gray92", packRgb(235, 235, 235)},
    {"Gray93", packRgb(237, 237, 237)},
    {"Gray94", packRgb(240, 240, 240)},
    {"Gray95", packRgb(242, 242, 242)},
    {"Gray96", packRgb(245, 245, 245)},
    {"Gray97", packRgb(247, 247, 247)},
    {"Gray98", packRgb(250, 250, 250)},
    {"Gray99", packRgb(252, 252, 252)},
    {"Green", packRgb(0, 255, 0)},
    {"GreenYellow", packRgb(173, 255, 47)},
    {"honeydew", packRgb(240, 255, 240)},
    {"HotPink", packRgb(255, 105, 180)},
    {"IndianRed", packRgb(107, 57, 57)},
    {"ivory", packRgb(255, 255, 240)},
    {"Khaki", packRgb(179, 179, 126)},
    {"lavender", packRgb(230, 230, 250)},
    {"LavenderBlush", packRgb(255, 240, 245)},
    {"LawnGreen", packRgb(124, 252, 0)},
    {"LemonChiffon", packRgb(255, 250, 205)},
    {"LightBlue", packRgb(176, 226, 255)},
    {"LightCoral", packRgb(240, 128, 128)},
    {"LightCyan", packRgb(224, 255, 255)},
    {"LightGoldenrod", packRgb(238, 221, 130)},
    {"LightGoldenrodYellow", packRgb(250, 250, 210)},
    {"LightGray", packRgb(168, 168, 168)},
    {"LightPink", packRgb(255, 182, 193)},
    {"LightSalmon", packRgb(255, 160, 122)},
    {"LightSeaGreen", packRgb(32, 178, 170)},
    {"LightSkyBlue", packRgb(135, 206, 250)},
    {"LightSlateBlue", packRgb(132, 112, 255)},
    {"LightSlateGray", packRgb(119, 136, 153)},
    {"LightSteelBlue", packRgb(124, 152, 211)},
    {"LightYellow", packRgb(255, 255, 224)},
    {"LimeGreen", packRgb(0, 175, 20)},
    {"linen", packRgb(250, 240, 230)},
    {"Magenta", packRgb(255, 0, 255)},
    {"Maroon", packRgb(143, 0, 82)},
    {"MediumAquamarine", packRgb(0, 147, 143)},
    {"MediumBlue", packRgb(50, 50, 204)},
    {"MediumForestGreen", packRgb(50, 129, 75)},
    {"MediumGoldenrod", packRgb(209, 193, 102)},
    {"MediumOrchid", packRgb(189, 82, 189)},
    {"MediumPurple", packRgb(147, 112, 219)},
    {"MediumSeaGreen", packRgb(52, 119, 102)},
    {"MediumSlateBlue", packRgb(106, 106, 141)},
    {"MediumSpringGreen", packRgb(35, 142, 35)},
    {"MediumTurquoise", packRgb(0, 210, 210)},
    {"MediumVioletRed", packRgb(213, 32, 121)},
    {"MidnightBlue", packRgb(47, 47, 100)},
    {"MintCream", packRgb(245, 255, 250)},
    {"MistyRose", packRgb(255, 228, 225)},
    {"moccasin", packRgb(255, 228, 181)},
    {"NavajoWhite", packRgb(255, 222, 173)},
    {"Navy", packRgb(35, 35, 117)},
    {"NavyBlue", packRgb(35, 35, 117)},
    {"OldLace", packRgb(253, 245, 230)},
    {"OliveDrab", packRgb(107, 142, 35)},
    {"Orange", packRgb(255, 135, 0)},
    {"OrangeRed", packRgb(255, 69, 0)},
    {"Orchid", packRgb(239, 132, 239)},
    {"PaleGoldenrod", packRgb(238, 232, 170)},
    {"PaleGreen", packRgb(115, 222, 120)},
    {"PaleTurquoise", packRgb(175, 238, 238)},
    {"PaleVioletRed", packRgb(219, 112, 147)},
    {"PapayaWhip", packRgb(255, 239, 213)},
    {"PeachPuff", packRgb(255, 218, 185)},
    {"peru", packRgb(205, 133, 63)},
    {"Pink", packRgb(255, 181, 197)},
    {"Plum", packRgb(197, 72, 155)},
    {"PowderBlue", packRgb(176, 224, 230)},
    {"purple", packRgb(160, 32, 240)},
    {"Red", packRgb(255, 0, 0)},
    {"RosyBrown", packRgb(188, 143, 143)},
    {"RoyalBlue", packRgb(65, 105, 225)},
    {"SaddleBrown", packRgb(139, 69, 19)},
    {"Salmon", packRgb(233, 150, 122)},
    {"SandyBrown", packRgb(244, 164, 96)},
    {"SeaGreen", packRgb(82, 149, 132)},
    {"seashell", packRgb(255, 245, 238)},
    {"Sienna", packRgb(150, 82, 45)},
    {"SkyBlue", packRgb(114, 159, 255)},
    {"SlateBlue", packRgb(126, 136, 171)},
    {"SlateGray", packRgb(112, 128, 144)},
    {"snow", packRgb(255, 250, 250)},
    {"SpringGreen", packRgb(65, 172, 65)},
    {"SteelBlue", packRgb(84, 112, 170)},
    {"Tan", packRgb(222, 184, 135)},
    {"Thistle", packRgb(216, 191, 216)},
    {"tomato", packRgb(255, 99, 71)},
    {"Transparent", packRgb(0, 0, 1)},
    {"Turquoise", packRgb(25, 204, 223)},
    {"Violet", packRgb(156, 62, 206)},
    {"VioletRed", packRgb(243, 62, 150)},
    {"Wheat", packRgb(245, 222, 179)},
    {"White", packRgb(255, 255, 255)},
    {"WhiteSmoke", packRgb(245, 245, 245)},
    {"Yellow", packRgb(255, 255, 0)},
    {"YellowGreen", packRgb(50, 216, 56)},
};

inline constexpr int32_t namedColorCount = static_cast<int32_t>(std::size(NamedColorTable));

namespace named_color_checks {

constexpr bool isStrictlyAscending() {
    for (int32_t i = 1; i < namedColorCount; ++i) {
        if (compareColorNames(NamedColorTable[i - 1].name, NamedColorTable[i].name) >= 0) {
            return false;
        }
    }
    return true;
}

// True when `text` begins with `word` (lower case), ignoring the case of `text`.
constexpr bool startsWithFolded(const char* text, const char* word) {
    for (; *word != 0; ++text, ++word) {
        if (foldColorNameByte(*text) != static_cast<unsigned char>(*word)) {
            return false;
        }
    }
    return true;
}

// A lookup removes blanks and rewrites "grey" to gray before it searches, so a name holding a
// blank, any other non-alphanumeric byte, or the letters "grey" could never be found.
constexpr bool isReachableName(const char* name) {
    if (*name == 0) {
        return false;
    }
    for (const char* p = name; *p != 0; ++p) {
        const unsigned char c = foldColorNameByte(*p);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) || startsWithFolded(p, "grey")) {
            return false;
        }
    }
    return true;
}

constexpr bool allNamesReachable() {
    for (const NamedColor& row : NamedColorTable) {
        if (!isReachableName(row.name)) {
            return false;
        }
    }
    return true;
}

}  // namespace named_color_checks

static_assert(namedColorCount == 234, "the color name table must hold 234 rows");
static_assert(
    named_color_checks::isStrictlyAscending(),
    "color names must ascend strictly under compareColorNames, or the search misses rows");
static_assert(named_color_checks::allNamesReachable(),
              "every color name must be letters and digits only, without the spelling \"grey\"");

}  // namespace xpm
