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

// The components that parseHexColor and lookupColorName fill one by one, preset to values no
// parse yields, so that a failed call that sets any of them shows.
struct Components {
    int32_t red = -1;
    int32_t green = -2;
    int32_t blue = -3;
};

void expectPreset(const Components& components) {
    EXPECT_EQ(components.red, -1);
    EXPECT_EQ(components.green, -2);
    EXPECT_EQ(components.blue, -3);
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

    Components components;
    EXPECT_EQ(xpm::lookupColorName("White", components.red, components.green, components.blue), 0);
    expectPreset(components);

    // The hexadecimal forms need no copy.
    ASSERT_EQ(xpm::parseColorValue("#3a7", color), 1);
    expectColor(color, 48, 160, 112);
}

TEST(ColorValue, HexFailuresAndNullNamesSetNoComponent) {
    const char* const texts[] = {nullptr, "FFF", " #FFF", "#12345", "#"};
    for (const char* text : texts) {
        SCOPED_TRACE(text != nullptr ? text : "null");
        Components components;
        EXPECT_EQ(xpm::parseHexColor(text, components.red, components.green, components.blue), 0);
        expectPreset(components);
    }
    Components components;
    EXPECT_EQ(xpm::lookupColorName(nullptr, components.red, components.green, components.blue), 0);
    expectPreset(components);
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

// Every row is found by its own name, whatever the case of its letters and with blanks between
// them, and gives its own color: the search reaches the whole table. The colors themselves are
// checked against known values in kColorValueCases.
TEST(NamedColorTable, EveryRowResolvesByItsNameInMixedCaseAndWithBlanks) {
    for (const xpm::NamedColor& row : xpm::NamedColorTable) {
        SCOPED_TRACE(row.name);
        std::string spaced;
        for (const char* p = row.name; *p != 0; ++p) spaced += std::string(" ") + *p;
        for (const std::string& text :
             {alternatingCase(row.name, true), alternatingCase(row.name, false), spaced}) {
            SCOPED_TRACE(text);
            ParsedColor color = kSentinel;
            ASSERT_EQ(xpm::parseColorValue(text.c_str(), color), 1);
            expectColor(color, static_cast<int>(row.color & 0xFF),
                        static_cast<int>((row.color >> 8) & 0xFF),
                        static_cast<int>((row.color >> 16) & 0xFF));
        }
    }
}

}  // namespace
