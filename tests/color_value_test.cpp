// Tests of the color value parser: the hexadecimal forms, the name lookup and its normalisation,
// the failures that leave the caller's record alone, and every row of the named color table.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>

#include "color/color_parser.h"
#include "color/named_colors.h"
#include "support/module_heap_watch.h"

namespace {

using xpm::ParsedColor;

// What a failed parse must leave behind untouched.
constexpr ParsedColor kSentinel{0x11, 0x22, 0x33};

constexpr ColorRef packed(int red, int green, int blue) {
    return static_cast<ColorRef>(red + green * 256 + blue * 65536);
}

void expectColor(const ParsedColor& color, int red, int green, int blue) {
    EXPECT_EQ(color.red, red);
    EXPECT_EQ(color.green, green);
    EXPECT_EQ(color.blue, blue);
}

void expectUnchanged(const ParsedColor& color) {
    EXPECT_EQ(color.red, kSentinel.red);
    EXPECT_EQ(color.green, kSentinel.green);
    EXPECT_EQ(color.blue, kSentinel.blue);
}

// ---- parseColorValue over a table of values --------------------------------------------------

struct ColorValueCase {
    const char* label;
    const char* text;
    int result;  // 1: expect the color below; 0: expect the record unchanged
    int red;
    int green;
    int blue;
};

constexpr ColorValueCase kColorValueCases[] = {
    // Hexadecimal forms, chosen by total length.
    {"3 digits upper", "#FFF", 1, 240, 240, 240},
    {"3 digits lower", "#fff", 1, 240, 240, 240},
    {"3 digits mixed", "#3a7", 1, 48, 160, 112},
    {"6 digits", "#FF0000", 1, 255, 0, 0},
    {"6 digits, components in order", "#123456", 1, 0x12, 0x34, 0x56},
    {"6 digits, letters either case", "#aBcDeF", 1, 0xAB, 0xCD, 0xEF},
    {"12 digits use the upper two of each four", "#12345678ABCD", 1, 18, 86, 171},
    {"non-digits count as 0", "#GG0000", 1, 0, 0, 0},
    {"non-digits beside digits", "#1G2H3I", 1, 0x10, 0x20, 0x30},
    {"bytes above 127 count as 0", "#\xFF\xC1\xE6", 1, 0, 0, 0},
    // Hexadecimal failures: other lengths.
    {"5 digits", "#12345", 0, 0, 0, 0},
    {"hash alone", "#", 0, 0, 0, 0},
    {"1 digit", "#F", 0, 0, 0, 0},
    {"2 digits", "#FF", 0, 0, 0, 0},
    {"4 digits", "#FFFF", 0, 0, 0, 0},
    {"9 digits", "#123456789", 0, 0, 0, 0},
    {"11 digits", "#12345678ABC", 0, 0, 0, 0},
    {"13 digits", "#12345678ABCDE", 0, 0, 0, 0},
    {"3 digits and a blank", "#FFF ", 0, 0, 0, 0},
    {"6 digits and a blank", "#FF0000 ", 0, 0, 0, 0},
    {"12 digits and a blank", "#12345678ABCD ", 0, 0, 0, 0},
    {"null", nullptr, 0, 0, 0, 0},
    // Not beginning with "#": always a name, always success.
    {"blank before the hash", " #FFF", 1, 255, 0, 0},
    {"empty", "", 1, 255, 0, 0},
    {"blanks only", "   ", 1, 255, 0, 0},
    {"upper case", "WHITE", 1, 255, 255, 255},
    {"capitalised", "White", 1, 255, 255, 255},
    {"lower case", "white", 1, 255, 255, 255},
    {"blanks between words", "light goldenrod yellow", 1, 250, 250, 210},
    {"blanks around and inside", "  Light  Goldenrod Yellow  ", 1, 250, 250, 210},
    {"a prefix of a longer name", "LightGoldenrod", 1, 238, 221, 130},
    {"grey alone", "Grey", 1, 126, 126, 126},
    {"grey upper case", "GREY", 1, 126, 126, 126},
    {"grey after a prefix", "LIGHTGREY", 1, 168, 168, 168},
    {"grey inside a name", "dark slate grey", 1, 47, 79, 79},
    {"grey with a number", "grey50", 1, 127, 127, 127},
    {"grey once blanks are gone", "g r e y", 1, 126, 126, 126},
    {"only the first grey is rewritten", "greygrey", 1, 255, 0, 0},
    {"a tab stays in the name", "Light\tGray", 1, 255, 0, 0},
    {"a trailing tab stays in the name", "Red\t", 1, 255, 0, 0},
    {"unknown name", "NoSuchColor", 1, 255, 0, 0},
    {"the red row", "red", 1, 255, 0, 0},
    {"blue 1", "Transparent", 1, 0, 0, 1},
    {"gray and gray50 differ", "Gray50", 1, 127, 127, 127},
    {"numbered gray after Gray1", "Gray10", 1, 26, 26, 26},
    {"numbered gray after Gray10", "Gray100", 1, 255, 255, 255},
    {"numbered gray after Gray89", "Gray9", 1, 23, 23, 23},
    {"gray beyond the numbers", "Gray101", 1, 255, 0, 0},
    {"two names, one color: navy", "navy", 1, 35, 35, 117},
    {"two names, one color: NavyBlue", "NavyBlue", 1, 35, 35, 117},
    {"first row", "aliceblue", 1, 240, 248, 255},
    {"last row", "YELLOWGREEN", 1, 50, 216, 56},
    {"past the last row", "zzz", 1, 255, 0, 0},
    {"before the first row", "0", 1, 255, 0, 0},
};

TEST(ColorValue, ParsesEveryFormAndName) {
    for (const ColorValueCase& c : kColorValueCases) {
        SCOPED_TRACE(c.label);
        ParsedColor color = kSentinel;
        ASSERT_EQ(xpm::parseColorValue(c.text, color), c.result);
        if (c.result == 1) {
            expectColor(color, c.red, c.green, c.blue);
        } else {
            expectUnchanged(color);
        }
    }
}

// Long names go through the heap copy, which has no size limit of its own.
TEST(ColorValue, LongNamesAreSafe) {
    struct LongCase {
        const char* label;
        std::string text;
        int red;
        int green;
        int blue;
    };
    const LongCase cases[] = {
        {"10000 letters", std::string(10000, 'a'), 255, 0, 0},
        {"10000 blanks, then a name", std::string(10000, ' ') + "Navy", 35, 35, 117},
        {"a name, then 10000 blanks", "Navy" + std::string(10000, ' '), 35, 35, 117},
        {"a name spread out by blanks", "S     k     y     B     l     u     e", 114, 159, 255},
        {"10000 letters and a grey", std::string(10000, 'x') + "grey", 255, 0, 0},
    };
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.label);
        ParsedColor color = kSentinel;
        ASSERT_EQ(xpm::parseColorValue(c.text.c_str(), color), 1);
        expectColor(color, c.red, c.green, c.blue);
    }
}

TEST(ColorValue, FailsWhenTheNameCopyCannotBeAllocated) {
    xpmtest::ModuleHeapWatch heap;
    heap.failEveryAllocation(true);

    ParsedColor color = kSentinel;
    EXPECT_EQ(xpm::parseColorValue("White", color), 0);
    expectUnchanged(color);
    EXPECT_EQ(xpm::parseColorValue("", color), 0);
    expectUnchanged(color);

    int32_t red = -1;
    int32_t green = -2;
    int32_t blue = -3;
    EXPECT_EQ(xpm::lookupColorName("White", red, green, blue), 0);
    EXPECT_EQ(red, -1);
    EXPECT_EQ(green, -2);
    EXPECT_EQ(blue, -3);

    // The hexadecimal forms need no copy.
    ASSERT_EQ(xpm::parseColorValue("#3a7", color), 1);
    expectColor(color, 48, 160, 112);
}

TEST(ColorValue, HexFailuresAndNullNamesSetNoComponent) {
    const char* const texts[] = {nullptr, "FFF", " #FFF", "#12345", "#"};
    for (const char* text : texts) {
        SCOPED_TRACE(text != nullptr ? text : "null");
        int32_t red = -1;
        int32_t green = -2;
        int32_t blue = -3;
        EXPECT_EQ(xpm::parseHexColor(text, red, green, blue), 0);
        EXPECT_EQ(red, -1);
        EXPECT_EQ(green, -2);
        EXPECT_EQ(blue, -3);
    }
    int32_t red = -1;
    int32_t green = -2;
    int32_t blue = -3;
    EXPECT_EQ(xpm::lookupColorName(nullptr, red, green, blue), 0);
    EXPECT_EQ(red, -1);
    EXPECT_EQ(green, -2);
    EXPECT_EQ(blue, -3);
}

TEST(ColorValue, HexDigitValueAtTheEdgesOfEachRange) {
    struct DigitCase {
        int c;
        int32_t value;
    };
    constexpr DigitCase cases[] = {
        {'0', 0}, {'9', 9}, {'a', 10},      {'f', 15},      {'A', 10}, {'F', 15},
        {'/', 0}, {':', 0}, {'@', 0},       {'G', 0},       {'`', 0},  {'g', 0},
        {0, 0},   {' ', 0}, {127, 0},       {128, 0},       {0xC1, 0}, {0xE6, 0},
        {255, 0}, {-1, 0},  {'0' + 128, 0}, {'a' + 128, 0},
    };
    for (const DigitCase& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_EQ(xpm::hexDigitValue(c.c), c.value);
    }
}

// ---- The named color table ------------------------------------------------------------------

struct ExpectedRow {
    const char* name;
    int red;
    int green;
    int blue;
};

// Typed in separately from the table itself, so that a wrong name, value or position in either
// one shows up here.
constexpr ExpectedRow kExpectedRows[] = {
    {"AliceBlue", 240, 248, 255},
    {"AntiqueWhite", 250, 235, 215},
    {"Aquamarine", 50, 191, 193},
    {"Azure", 240, 255, 255},
    {"Beige", 245, 245, 220},
    {"Bisque", 255, 228, 196},
    {"Black", 0, 0, 0},
    {"BlanchedAlmond", 255, 235, 205},
    {"Blue", 0, 0, 255},
    {"BlueViolet", 138, 43, 226},
    {"Brown", 165, 42, 42},
    {"burlywood", 222, 184, 135},
    {"CadetBlue", 95, 146, 158},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"Coral", 255, 114, 86},
    {"CornflowerBlue", 34, 34, 152},
    {"cornsilk", 255, 248, 220},
    {"Cyan", 0, 255, 255},
    {"DarkGoldenrod", 184, 134, 11},
    {"DarkGreen", 0, 86, 45},
    {"DarkKhaki", 189, 183, 107},
    {"DarkOliveGreen", 85, 86, 47},
    {"DarkOrange", 255, 140, 0},
    {"DarkOrchid", 139, 32, 139},
    {"DarkSalmon", 233, 150, 122},
    {"DarkSeaGreen", 143, 188, 143},
    {"DarkSlateBlue", 56, 75, 102},
    {"DarkSlateGray", 47, 79, 79},
    {"DarkTurquoise", 0, 166, 166},
    {"DarkViolet", 148, 0, 211},
    {"DeepPink", 255, 20, 147},
    {"DeepSkyBlue", 0, 191, 255},
    {"DimGray", 84, 84, 84},
    {"DodgerBlue", 30, 144, 255},
    {"Firebrick", 142, 35, 35},
    {"FloralWhite", 255, 250, 240},
    {"ForestGreen", 80, 159, 105},
    {"gainsboro", 220, 220, 220},
    {"GhostWhite", 248, 248, 255},
    {"Gold", 218, 170, 0},
    {"Goldenrod", 239, 223, 132},
    {"Gray", 126, 126, 126},
    {"Gray0", 0, 0, 0},
    {"Gray1", 3, 3, 3},
    {"Gray10", 26, 26, 26},
    {"Gray100", 255, 255, 255},
    {"Gray11", 28, 28, 28},
    {"Gray12", 31, 31, 31},
    {"Gray13", 33, 33, 33},
    {"Gray14", 36, 36, 36},
    {"Gray15", 38, 38, 38},
    {"Gray16", 41, 41, 41},
    {"Gray17", 43, 43, 43},
    {"Gray18", 46, 46, 46},
    {"Gray19", 48, 48, 48},
    {"Gray2", 5, 5, 5},
    {"Gray20", 51, 51, 51},
    {"Gray21", 54, 54, 54},
    {"Gray22", 56, 56, 56},
    {"Gray23", 59, 59, 59},
    {"Gray24", 61, 61, 61},
    {"Gray25", 64, 64, 64},
    {"Gray26", 66, 66, 66},
    {"Gray27", 69, 69, 69},
    {"Gray28", 71, 71, 71},
    {"Gray29", 74, 74, 74},
    {"Gray3", 8, 8, 8},
    {"Gray30", 77, 77, 77},
    {"Gray31", 79, 79, 79},
    {"Gray32", 82, 82, 82},
    {"Gray33", 84, 84, 84},
    {"Gray34", 87, 87, 87},
    {"Gray35", 89, 89, 89},
    {"Gray36", 92, 92, 92},
    {"Gray37", 94, 94, 94},
    {"Gray38", 97, 97, 97},
    {"Gray39", 99, 99, 99},
    {"Gray4", 10, 10, 10},
    {"Gray40", 102, 102, 102},
    {"Gray41", 105, 105, 105},
    {"Gray42", 107, 107, 107},
    {"Gray43", 110, 110, 110},
    {"Gray44", 112, 112, 112},
    {"Gray45", 115, 115, 115},
    {"Gray46", 117, 117, 117},
    {"Gray47", 120, 120, 120},
    {"Gray48", 122, 122, 122},
    {"Gray49", 125, 125, 125},
    {"Gray5", 13, 13, 13},
    {"Gray50", 127, 127, 127},
    {"Gray51", 130, 130, 130},
    {"Gray52", 133, 133, 133},
    {"Gray53", 135, 135, 135},
    {"Gray54", 138, 138, 138},
    {"Gray55", 140, 140, 140},
    {"Gray56", 143, 143, 143},
    {"Gray57", 145, 145, 145},
    {"Gray58", 148, 148, 148},
    {"Gray59", 150, 150, 150},
    {"Gray6", 15, 15, 15},
    {"Gray60", 153, 153, 153},
    {"Gray61", 156, 156, 156},
    {"Gray62", 158, 158, 158},
    {"Gray63", 161, 161, 161},
    {"Gray64", 163, 163, 163},
    {"Gray65", 166, 166, 166},
    {"Gray66", 168, 168, 168},
    {"Gray67", 171, 171, 171},
    {"Gray68", 173, 173, 173},
    {"Gray69", 176, 176, 176},
    {"Gray7", 18, 18, 18},
    {"Gray70", 179, 179, 179},
    {"Gray71", 181, 181, 181},
    {"Gray72", 184, 184, 184},
    {"Gray73", 186, 186, 186},
    {"Gray74", 189, 189, 189},
    {"Gray75", 191, 191, 191},
    {"Gray76", 194, 194, 194},
    {"Gray77", 196, 196, 196},
    {"Gray78", 199, 199, 199},
    {"Gray79", 201, 201, 201},
    {"Gray8", 20, 20, 20},
    {"Gray80", 204, 204, 204},
    {"Gray81", 207, 207, 207},
    {"Gray82", 209, 209, 209},
    {"Gray83", 212, 212, 212},
    {"Gray84", 214, 214, 214},
    {"Gray85", 217, 217, 217},
    {"Gray86", 219, 219, 219},
    {"Gray87", 222, 222, 222},
    {"Gray88", 224, 224, 224},
    {"Gray89", 227, 227, 227},
    {"Gray9", 23, 23, 23},
    {"Gray90", 229, 229, 229},
    {"Gray91", 232, 232, 232},
    {"Gray92", 235, 235, 235},
    {"Gray93", 237, 237, 237},
    {"Gray94", 240, 240, 240},
    {"Gray95", 242, 242, 242},
    {"Gray96", 245, 245, 245},
    {"Gray97", 247, 247, 247},
    {"Gray98", 250, 250, 250},
    {"Gray99", 252, 252, 252},
    {"Green", 0, 255, 0},
    {"GreenYellow", 173, 255, 47},
    {"honeydew", 240, 255, 240},
    {"HotPink", 255, 105, 180},
    {"IndianRed", 107, 57, 57},
    {"ivory", 255, 255, 240},
    {"Khaki", 179, 179, 126},
    {"lavender", 230, 230, 250},
    {"LavenderBlush", 255, 240, 245},
    {"LawnGreen", 124, 252, 0},
    {"LemonChiffon", 255, 250, 205},
    {"LightBlue", 176, 226, 255},
    {"LightCoral", 240, 128, 128},
    {"LightCyan", 224, 255, 255},
    {"LightGoldenrod", 238, 221, 130},
    {"LightGoldenrodYellow", 250, 250, 210},
    {"LightGray", 168, 168, 168},
    {"LightPink", 255, 182, 193},
    {"LightSalmon", 255, 160, 122},
    {"LightSeaGreen", 32, 178, 170},
    {"LightSkyBlue", 135, 206, 250},
    {"LightSlateBlue", 132, 112, 255},
    {"LightSlateGray", 119, 136, 153},
    {"LightSteelBlue", 124, 152, 211},
    {"LightYellow", 255, 255, 224},
    {"LimeGreen", 0, 175, 20},
    {"linen", 250, 240, 230},
    {"Magenta", 255, 0, 255},
    {"Maroon", 143, 0, 82},
    {"MediumAquamarine", 0, 147, 143},
    {"MediumBlue", 50, 50, 204},
    {"MediumForestGreen", 50, 129, 75},
    {"MediumGoldenrod", 209, 193, 102},
    {"MediumOrchid", 189, 82, 189},
    {"MediumPurple", 147, 112, 219},
    {"MediumSeaGreen", 52, 119, 102},
    {"MediumSlateBlue", 106, 106, 141},
    {"MediumSpringGreen", 35, 142, 35},
    {"MediumTurquoise", 0, 210, 210},
    {"MediumVioletRed", 213, 32, 121},
    {"MidnightBlue", 47, 47, 100},
    {"MintCream", 245, 255, 250},
    {"MistyRose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"NavajoWhite", 255, 222, 173},
    {"Navy", 35, 35, 117},
    {"NavyBlue", 35, 35, 117},
    {"OldLace", 253, 245, 230},
    {"OliveDrab", 107, 142, 35},
    {"Orange", 255, 135, 0},
    {"OrangeRed", 255, 69, 0},
    {"Orchid", 239, 132, 239},
    {"PaleGoldenrod", 238, 232, 170},
    {"PaleGreen", 115, 222, 120},
    {"PaleTurquoise", 175, 238, 238},
    {"PaleVioletRed", 219, 112, 147},
    {"PapayaWhip", 255, 239, 213},
    {"PeachPuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"Pink", 255, 181, 197},
    {"Plum", 197, 72, 155},
    {"PowderBlue", 176, 224, 230},
    {"purple", 160, 32, 240},
    {"Red", 255, 0, 0},
    {"RosyBrown", 188, 143, 143},
    {"RoyalBlue", 65, 105, 225},
    {"SaddleBrown", 139, 69, 19},
    {"Salmon", 233, 150, 122},
    {"SandyBrown", 244, 164, 96},
    {"SeaGreen", 82, 149, 132},
    {"seashell", 255, 245, 238},
    {"Sienna", 150, 82, 45},
    {"SkyBlue", 114, 159, 255},
    {"SlateBlue", 126, 136, 171},
    {"SlateGray", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"SpringGreen", 65, 172, 65},
    {"SteelBlue", 84, 112, 170},
    {"Tan", 222, 184, 135},
    {"Thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"Transparent", 0, 0, 1},
    {"Turquoise", 25, 204, 223},
    {"Violet", 156, 62, 206},
    {"VioletRed", 243, 62, 150},
    {"Wheat", 245, 222, 179},
    {"White", 255, 255, 255},
    {"WhiteSmoke", 245, 245, 245},
    {"Yellow", 255, 255, 0},
    {"YellowGreen", 50, 216, 56},
};

// Alternates the case of the letters, upper first when `upperFirst`, so that between the two
// phases every letter of a name is tried in both cases.
std::string alternatingCase(const char* name, bool upperFirst) {
    std::string text(name);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool upper = (i % 2 == 0) == upperFirst;
        text[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
    }
    return text;
}

TEST(NamedColorTable, EveryRowMatchesTheListAndResolvesInMixedCase) {
    ASSERT_EQ(std::size(kExpectedRows), 234u);
    ASSERT_EQ(xpm::namedColorCount, 234);
    ASSERT_EQ(std::size(xpm::NamedColorTable), std::size(kExpectedRows));

    for (int32_t i = 0; i < xpm::namedColorCount; ++i) {
        const ExpectedRow& expected = kExpectedRows[i];
        const xpm::NamedColor& row = xpm::NamedColorTable[i];
        SCOPED_TRACE(std::to_string(i) + " " + expected.name);
        EXPECT_STREQ(row.name, expected.name);
        EXPECT_EQ(row.color, packed(expected.red, expected.green, expected.blue));

        for (const bool upperFirst : {true, false}) {
            const std::string text = alternatingCase(expected.name, upperFirst);
            SCOPED_TRACE(text);
            ParsedColor color = kSentinel;
            ASSERT_EQ(xpm::parseColorValue(text.c_str(), color), 1);
            expectColor(color, expected.red, expected.green, expected.blue);
        }
    }
}

}  // namespace
