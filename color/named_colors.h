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

// One table row, filled by position as {name, color}. The name points at a string literal, which
// lives as long as the program, so a row owns nothing and the whole table can be a compile-time
// constant that the assertions below read.
struct NamedColor {
    const char* name;  // letters and digits only, in its own case; compared case-insensitively
    // Red sits in the lowest byte, which lookupColorName relies on when it unpacks with shifts of
    // 0, 8 and 16. Coral (255, 114, 86) is stored as 255 + 29184 + 5636096 = 5665535.
    ColorRef color;    // red + green * 256 + blue * 65536
};

// Packs one row's color. Being consteval, a component outside 0..255 stops the build instead of
// spilling into the neighbouring byte.
consteval ColorRef makeColorRef(int red, int green, int blue) {
    // The packing below adds the components without masking them, so this range is what keeps the
    // three bytes apart. A green of 256 would add 65536 and come out as green 0, blue 1, which is
    // the very value of the "Transparent" row.
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) {
        // A throw cannot be part of a constant expression, so reaching it makes the call itself a
        // compile error. No exception can come from here at run time.
        throw "color component outside 0..255";
    }
    // The largest sum, for 255, 255, 255, is 16777215, so the int arithmetic cannot overflow and
    // the bits above the third byte stay 0.
    return static_cast<ColorRef>(red + green * 256 + blue * 65536);
}

// Maps A-Z to a-z and leaves every other byte as it is, whatever the locale.
constexpr unsigned char foldColorNameByte(char c) {
    // Plain char may be signed, and a byte from 128 up would then be negative. The conversion puts
    // it at 128 to 255 on every platform, so such bytes sort after the letters and digits
    // whichever way char is defined.
    const auto byte = static_cast<unsigned char>(c);
    // 'G' is 71 and becomes 71 - 65 + 97 = 103, 'g'. normalisedNameCopy folds the search key with
    // this same function, so a change here alters both the keys and the order in which the table
    // has to stand.
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Case-insensitive order of color names: bytes compared as unsigned values after folding A-Z to
// a-z, the first differing byte deciding, a name that is the beginning of the other sorting first.
// Returns a negative number, 0 or a positive number. Both the table's order and the lookup use it.
constexpr int compareColorNames(const char* left, const char* right) {
    // The loop needs no length, because it cannot run past either terminator: when one name ends
    // first, its 0 differs from the other's byte and the loop stops there. Both pointers must be
    // non-null and point at terminated text.
    for (;; ++left, ++right) {
        const unsigned char l = foldColorNameByte(*left);
        const unsigned char r = foldColorNameByte(*right);
        // The second test matters only when the bytes are equal, so `l == 0` then means that both
        // names ended together and are the same. Without it two equal names would be read beyond
        // their ends.
        if (l != r || l == 0) {
            // The difference lies between -255 and 255 and cannot overflow; callers use only its
            // sign. "Gray1" against "Gray10" gives 0 - 48 = -48, so the shorter name comes first,
            // and "Gray100" against "Gray11" gives 48 - 49 = -1, although 100 is the greater
            // number.
            return static_cast<int>(l) - static_cast<int>(r);
        }
    }
}

// The numbered grays stand in text order ("Gray1", "Gray10", "Gray100", "Gray11", ...), because
// that is the order the search compares in.
inline constexpr NamedColor NamedColorTable[] = {
    {"AliceBlue", makeColorRef(240, 248, 255)},
    {"AntiqueWhite", makeColorRef(250, 235, 215)},
    {"Aquamarine", makeColorRef(50, 191, 193)},
    {"Azure", makeColorRef(240, 255, 255)},
    {"Beige", makeColorRef(245, 245, 220)},
    {"Bisque", makeColorRef(255, 228, 196)},
    {"Black", makeColorRef(0, 0, 0)},
    {"BlanchedAlmond", makeColorRef(255, 235, 205)},
    {"Blue", makeColorRef(0, 0, 255)},
    {"BlueViolet", makeColorRef(138, 43, 226)},
    {"Brown", makeColorRef(165, 42, 42)},
    {"burlywood", makeColorRef(222, 184, 135)},
    {"CadetBlue", makeColorRef(95, 146, 158)},
    {"chartreuse", makeColorRef(127, 255, 0)},
    {"chocolate", makeColorRef(210, 105, 30)},
    {"Coral", makeColorRef(255, 114, 86)},
    {"CornflowerBlue", makeColorRef(34, 34, 152)},
    {"cornsilk", makeColorRef(255, 248, 220)},
    {"Cyan", makeColorRef(0, 255, 255)},
    {"DarkGoldenrod", makeColorRef(184, 134, 11)},
    {"DarkGreen", makeColorRef(0, 86, 45)},
    {"DarkKhaki", makeColorRef(189, 183, 107)},
    {"DarkOliveGreen", makeColorRef(85, 86, 47)},
    {"DarkOrange", makeColorRef(255, 140, 0)},
    {"DarkOrchid", makeColorRef(139, 32, 139)},
    {"DarkSalmon", makeColorRef(233, 150, 122)},
    {"DarkSeaGreen", makeColorRef(143, 188, 143)},
    {"DarkSlateBlue", makeColorRef(56, 75, 102)},
    {"DarkSlateGray", makeColorRef(47, 79, 79)},
    {"DarkTurquoise", makeColorRef(0, 166, 166)},
    {"DarkViolet", makeColorRef(148, 0, 211)},
    {"DeepPink", makeColorRef(255, 20, 147)},
    {"DeepSkyBlue", makeColorRef(0, 191, 255)},
    {"DimGray", makeColorRef(84, 84, 84)},
    {"DodgerBlue", makeColorRef(30, 144, 255)},
    {"Firebrick", makeColorRef(142, 35, 35)},
    {"FloralWhite", makeColorRef(255, 250, 240)},
    {"ForestGreen", makeColorRef(80, 159, 105)},
    {"gainsboro", makeColorRef(220, 220, 220)},
    {"GhostWhite", makeColorRef(248, 248, 255)},
    {"Gold", makeColorRef(218, 170, 0)},
    {"Goldenrod", makeColorRef(239, 223, 132)},
    {"Gray", makeColorRef(126, 126, 126)},
    {"Gray0", makeColorRef(0, 0, 0)},
    {"Gray1", makeColorRef(3, 3, 3)},
    {"Gray10", makeColorRef(26, 26, 26)},
    {"Gray100", makeColorRef(255, 255, 255)},
    {"Gray11", makeColorRef(28, 28, 28)},
    {"Gray12", makeColorRef(31, 31, 31)},
    {"Gray13", makeColorRef(33, 33, 33)},
    {"Gray14", makeColorRef(36, 36, 36)},
    {"Gray15", makeColorRef(38, 38, 38)},
    {"Gray16", makeColorRef(41, 41, 41)},
    {"Gray17", makeColorRef(43, 43, 43)},
    {"Gray18", makeColorRef(46, 46, 46)},
    {"Gray19", makeColorRef(48, 48, 48)},
    {"Gray2", makeColorRef(5, 5, 5)},
    {"Gray20", makeColorRef(51, 51, 51)},
    {"Gray21", makeColorRef(54, 54, 54)},
    {"Gray22", makeColorRef(56, 56, 56)},
    {"Gray23", makeColorRef(59, 59, 59)},
    {"Gray24", makeColorRef(61, 61, 61)},
    {"Gray25", makeColorRef(64, 64, 64)},
    {"Gray26", makeColorRef(66, 66, 66)},
    {"Gray27", makeColorRef(69, 69, 69)},
    {"Gray28", makeColorRef(71, 71, 71)},
    {"Gray29", makeColorRef(74, 74, 74)},
    {"Gray3", makeColorRef(8, 8, 8)},
    {"Gray30", makeColorRef(77, 77, 77)},
    {"Gray31", makeColorRef(79, 79, 79)},
    {"Gray32", makeColorRef(82, 82, 82)},
    {"Gray33", makeColorRef(84, 84, 84)},
    {"Gray34", makeColorRef(87, 87, 87)},
    {"Gray35", makeColorRef(89, 89, 89)},
    {"Gray36", makeColorRef(92, 92, 92)},
    {"Gray37", makeColorRef(94, 94, 94)},
    {"Gray38", makeColorRef(97, 97, 97)},
    {"Gray39", makeColorRef(99, 99, 99)},
    {"Gray4", makeColorRef(10, 10, 10)},
    {"Gray40", makeColorRef(102, 102, 102)},
    {"Gray41", makeColorRef(105, 105, 105)},
    {"Gray42", makeColorRef(107, 107, 107)},
    {"Gray43", makeColorRef(110, 110, 110)},
    {"Gray44", makeColorRef(112, 112, 112)},
    {"Gray45", makeColorRef(115, 115, 115)},
    {"Gray46", makeColorRef(117, 117, 117)},
    {"Gray47", makeColorRef(120, 120, 120)},
    {"Gray48", makeColorRef(122, 122, 122)},
    {"Gray49", makeColorRef(125, 125, 125)},
    {"Gray5", makeColorRef(13, 13, 13)},
    {"Gray50", makeColorRef(127, 127, 127)},
    {"Gray51", makeColorRef(130, 130, 130)},
    {"Gray52", makeColorRef(133, 133, 133)},
    {"Gray53", makeColorRef(135, 135, 135)},
    {"Gray54", makeColorRef(138, 138, 138)},
    {"Gray55", makeColorRef(140, 140, 140)},
    {"Gray56", makeColorRef(143, 143, 143)},
    {"Gray57", makeColorRef(145, 145, 145)},
    {"Gray58", makeColorRef(148, 148, 148)},
    {"Gray59", makeColorRef(150, 150, 150)},
    {"Gray6", makeColorRef(15, 15, 15)},
    {"Gray60", makeColorRef(153, 153, 153)},
    {"Gray61", makeColorRef(156, 156, 156)},
    {"Gray62", makeColorRef(158, 158, 158)},
    {"Gray63", makeColorRef(161, 161, 161)},
    {"Gray64", makeColorRef(163, 163, 163)},
    {"Gray65", makeColorRef(166, 166, 166)},
    {"Gray66", makeColorRef(168, 168, 168)},
    {"Gray67", makeColorRef(171, 171, 171)},
    {"Gray68", makeColorRef(173, 173, 173)},
    {"Gray69", makeColorRef(176, 176, 176)},
    {"Gray7", makeColorRef(18, 18, 18)},
    {"Gray70", makeColorRef(179, 179, 179)},
    {"Gray71", makeColorRef(181, 181, 181)},
    {"Gray72", makeColorRef(184, 184, 184)},
    {"Gray73", makeColorRef(186, 186, 186)},
    {"Gray74", makeColorRef(189, 189, 189)},
    {"Gray75", makeColorRef(191, 191, 191)},
    {"Gray76", makeColorRef(194, 194, 194)},
    {"Gray77", makeColorRef(196, 196, 196)},
    {"Gray78", makeColorRef(199, 199, 199)},
    {"Gray79", makeColorRef(201, 201, 201)},
    {"Gray8", makeColorRef(20, 20, 20)},
    {"Gray80", makeColorRef(204, 204, 204)},
    {"Gray81", makeColorRef(207, 207, 207)},
    {"Gray82", makeColorRef(209, 209, 209)},
    {"Gray83", makeColorRef(212, 212, 212)},
    {"Gray84", makeColorRef(214, 214, 214)},
    {"Gray85", makeColorRef(217, 217, 217)},
    {"Gray86", makeColorRef(219, 219, 219)},
    {"Gray87", makeColorRef(222, 222, 222)},
    {"Gray88", makeColorRef(224, 224, 224)},
    {"Gray89", makeColorRef(227, 227, 227)},
    {"Gray9", makeColorRef(23, 23, 23)},
    {"Gray90", makeColorRef(229, 229, 229)},
    {"Gray91", makeColorRef(232, 232, 232)},
    {"Gray92", makeColorRef(235, 235, 235)},
    {"Gray93", makeColorRef(237, 237, 237)},
    {"Gray94", makeColorRef(240, 240, 240)},
    {"Gray95", makeColorRef(242, 242, 242)},
    {"Gray96", makeColorRef(245, 245, 245)},
    {"Gray97", makeColorRef(247, 247, 247)},
    {"Gray98", makeColorRef(250, 250, 250)},
    {"Gray99", makeColorRef(252, 252, 252)},
    {"Green", makeColorRef(0, 255, 0)},
    {"GreenYellow", makeColorRef(173, 255, 47)},
    {"honeydew", makeColorRef(240, 255, 240)},
    {"HotPink", makeColorRef(255, 105, 180)},
    {"IndianRed", makeColorRef(107, 57, 57)},
    {"ivory", makeColorRef(255, 255, 240)},
    {"Khaki", makeColorRef(179, 179, 126)},
    {"lavender", makeColorRef(230, 230, 250)},
    {"LavenderBlush", makeColorRef(255, 240, 245)},
    {"LawnGreen", makeColorRef(124, 252, 0)},
    {"LemonChiffon", makeColorRef(255, 250, 205)},
    {"LightBlue", makeColorRef(176, 226, 255)},
    {"LightCoral", makeColorRef(240, 128, 128)},
    {"LightCyan", makeColorRef(224, 255, 255)},
    {"LightGoldenrod", makeColorRef(238, 221, 130)},
    {"LightGoldenrodYellow", makeColorRef(250, 250, 210)},
    {"LightGray", makeColorRef(168, 168, 168)},
    {"LightPink", makeColorRef(255, 182, 193)},
    {"LightSalmon", makeColorRef(255, 160, 122)},
    {"LightSeaGreen", makeColorRef(32, 178, 170)},
    {"LightSkyBlue", makeColorRef(135, 206, 250)},
    {"LightSlateBlue", makeColorRef(132, 112, 255)},
    {"LightSlateGray", makeColorRef(119, 136, 153)},
    {"LightSteelBlue", makeColorRef(124, 152, 211)},
    {"LightYellow", makeColorRef(255, 255, 224)},
    {"LimeGreen", makeColorRef(0, 175, 20)},
    {"linen", makeColorRef(250, 240, 230)},
    {"Magenta", makeColorRef(255, 0, 255)},
    {"Maroon", makeColorRef(143, 0, 82)},
    {"MediumAquamarine", makeColorRef(0, 147, 143)},
    {"MediumBlue", makeColorRef(50, 50, 204)},
    {"MediumForestGreen", makeColorRef(50, 129, 75)},
    {"MediumGoldenrod", makeColorRef(209, 193, 102)},
    {"MediumOrchid", makeColorRef(189, 82, 189)},
    {"MediumPurple", makeColorRef(147, 112, 219)},
    {"MediumSeaGreen", makeColorRef(52, 119, 102)},
    {"MediumSlateBlue", makeColorRef(106, 106, 141)},
    {"MediumSpringGreen", makeColorRef(35, 142, 35)},
    {"MediumTurquoise", makeColorRef(0, 210, 210)},
    {"MediumVioletRed", makeColorRef(213, 32, 121)},
    {"MidnightBlue", makeColorRef(47, 47, 100)},
    {"MintCream", makeColorRef(245, 255, 250)},
    {"MistyRose", makeColorRef(255, 228, 225)},
    {"moccasin", makeColorRef(255, 228, 181)},
    {"NavajoWhite", makeColorRef(255, 222, 173)},
    {"Navy", makeColorRef(35, 35, 117)},
    {"NavyBlue", makeColorRef(35, 35, 117)},
    {"OldLace", makeColorRef(253, 245, 230)},
    {"OliveDrab", makeColorRef(107, 142, 35)},
    {"Orange", makeColorRef(255, 135, 0)},
    {"OrangeRed", makeColorRef(255, 69, 0)},
    {"Orchid", makeColorRef(239, 132, 239)},
    {"PaleGoldenrod", makeColorRef(238, 232, 170)},
    {"PaleGreen", makeColorRef(115, 222, 120)},
    {"PaleTurquoise", makeColorRef(175, 238, 238)},
    {"PaleVioletRed", makeColorRef(219, 112, 147)},
    {"PapayaWhip", makeColorRef(255, 239, 213)},
    {"PeachPuff", makeColorRef(255, 218, 185)},
    {"peru", makeColorRef(205, 133, 63)},
    {"Pink", makeColorRef(255, 181, 197)},
    {"Plum", makeColorRef(197, 72, 155)},
    {"PowderBlue", makeColorRef(176, 224, 230)},
    {"purple", makeColorRef(160, 32, 240)},
    {"Red", makeColorRef(255, 0, 0)},
    {"RosyBrown", makeColorRef(188, 143, 143)},
    {"RoyalBlue", makeColorRef(65, 105, 225)},
    {"SaddleBrown", makeColorRef(139, 69, 19)},
    {"Salmon", makeColorRef(233, 150, 122)},
    {"SandyBrown", makeColorRef(244, 164, 96)},
    {"SeaGreen", makeColorRef(82, 149, 132)},
    {"seashell", makeColorRef(255, 245, 238)},
    {"Sienna", makeColorRef(150, 82, 45)},
    {"SkyBlue", makeColorRef(114, 159, 255)},
    {"SlateBlue", makeColorRef(126, 136, 171)},
    {"SlateGray", makeColorRef(112, 128, 144)},
    {"snow", makeColorRef(255, 250, 250)},
    {"SpringGreen", makeColorRef(65, 172, 65)},
    {"SteelBlue", makeColorRef(84, 112, 170)},
    {"Tan", makeColorRef(222, 184, 135)},
    {"Thistle", makeColorRef(216, 191, 216)},
    {"tomato", makeColorRef(255, 99, 71)},
    {"Transparent", makeColorRef(0, 0, 1)},
    {"Turquoise", makeColorRef(25, 204, 223)},
    {"Violet", makeColorRef(156, 62, 206)},
    {"VioletRed", makeColorRef(243, 62, 150)},
    {"Wheat", makeColorRef(245, 222, 179)},
    {"White", makeColorRef(255, 255, 255)},
    {"WhiteSmoke", makeColorRef(245, 245, 245)},
    {"Yellow", makeColorRef(255, 255, 0)},
    {"YellowGreen", makeColorRef(50, 216, 56)},
};

// Taken from the array, so the search bounds follow when a row is added or removed. It is signed
// because findNamedColor lets its upper bound fall to -1 when a key sorts before the first row.
// With 234 rows a search makes at most 8 comparisons, and `low + high` stays at or below 466.
inline constexpr int32_t namedColorCount = static_cast<int32_t>(std::size(NamedColorTable));

namespace named_color_checks {

// Comparing neighbors is enough: the order is transitive, so if each row sorts after the one
// before it, the whole table ascends.
constexpr bool isStrictlyAscending() {
    for (int32_t i = 1; i < namedColorCount; ++i) {
        // Equality is refused as well as a wrong order, so two rows cannot differ in case alone.
        // With both "Tan" and "tan" present, the color found would depend on which row the search
        // happened to probe first. Folding is also what lets "burlywood" stand before "CadetBlue";
        // by raw bytes the lower-case 'b' (98) would sort after 'C' (67).
        if (compareColorNames(NamedColorTable[i - 1].name, NamedColorTable[i].name) >= 0) {
            return false;
        }
    }
    return true;
}

// True when `text` begins with `word` (lower case), ignoring the case of `text`.
constexpr bool startsWithFolded(const char* text, const char* word) {
    // Only the end of `word` is tested, yet a shorter `text` is not overrun: its terminator
    // differs from the next byte of `word`, and the function returns there. An empty `word`
    // matches everything.
    for (; *word != 0; ++text, ++word) {
        // Only `text` is folded, so a capital in `word` could never match and the check would
        // silently pass every name.
        if (foldColorNameByte(*text) != static_cast<unsigned char>(*word)) {
            return false;
        }
    }
    return true;
}

// A lookup removes blanks and rewrites "grey" to gray before it searches, so a name holding a
// blank, any other non-alphanumeric byte, or the letters "grey" could never be found.
constexpr bool isReachableName(const char* name) {
    // An empty name would skip the loop below and be accepted. It has to be refused here, because
    // a text of nothing but blanks is reduced to an empty key, which would then find that row
    // instead of falling back to red.
    if (*name == 0) {
        return false;
    }
    // Each position is tried as a possible start of "grey", so the spelling is caught inside a
    // name too: "DarkGreyBlue" would fail at its fifth character. "Green" passes, since its fourth
    // letter is 'e' and not 'y'.
    for (const char* p = name; *p != 0; ++p) {
        // After folding, one letter range covers both cases, and a byte above 127 falls outside
        // both ranges and is refused.
        const unsigned char c = foldColorNameByte(*p);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) || startsWithFolded(p, "grey")) {
            return false;
        }
    }
    return true;
}

// The answer is a single yes or no for the whole table, so a failed build does not say which row
// is at fault; look first at the rows just edited.
constexpr bool allNamesReachable() {
    for (const NamedColor& row : NamedColorTable) {
        if (!isReachableName(row.name)) {
            return false;
        }
    }
    return true;
}

}  // namespace named_color_checks

// This catches a row lost by accident, which the order check cannot see: a table with one row
// removed still ascends. A deliberate addition or removal has to change the number here and in the
// message.
static_assert(namedColorCount == 234, "the color name table must hold 234 rows");
// The search discards half of the remaining rows on the sign of one comparison. Its first probe is
// row (0 + 233) / 2 = 116, and a row standing on the wrong side of a probe would be discarded with
// that half and its name would read as red.
static_assert(
    named_color_checks::isStrictlyAscending(),
    "color names must ascend strictly under compareColorNames, or the search misses rows");
// Like the two assertions above, this is evaluated wherever the header is included and costs
// nothing at run time. It also means that the helpers it calls, down to foldColorNameByte, have to
// stay usable in constant expressions.
static_assert(named_color_checks::allNamesReachable(),
              "every color name must be letters and digits only, without the spelling \"grey\"");

}  // namespace xpm
