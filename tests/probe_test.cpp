// fltInfo: recognising XPM files by their leading comment and reporting the values line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "filter/xpmfilter.h"
#include "reader/probe.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;

std::string xpmWithValues(const std::string& values) {
    return "/* XPM */\nstatic char *x[] = {\n\"" + values + "\",\n\"a c #000000\",\n};\n";
}

// An ImageInfo filled with a pattern, so that every byte the probe writes can be seen.
ImageInfo patternedInfo() {
    ImageInfo info;
    std::memset(&info, 0xA5, sizeof info);
    return info;
}

class ProbeTest : public KernelTest {
protected:
    // Runs fltInfo on `bytes` through a handle that the test opens and closes, as a kernel does.
    StatusCode runInfo(const std::string& bytes, ImageInfo& out) {
        const std::string path = dir.write("probe.xpm", bytes);
        const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
        EXPECT_GT(handle, 0);
        InfoRequest request = krnMakeInfoRequest(handle, &out);
        const StatusCode status = fltInfo(&request);
        EXPECT_EQ(krnTestOpenHandles().size(), 1u) << "the probe must leave the kernel's file open";
        krnClose(handle);
        return status;
    }
};

TEST_F(ProbeTest, FillsOnlyTheSevenFieldsOfImageInfo) {
    ImageInfo info = patternedInfo();
    ASSERT_EQ(runInfo(xpmWithValues("16 16 2 1"), info), FLT_OK);
    EXPECT_EQ(info.format, 109);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.height, 16);
    EXPECT_EQ(info.bitsPerPixel, 8);
    EXPECT_EQ(info.sizeInBytes, 256u);
    EXPECT_EQ(info.pictureCount, 1u);
    EXPECT_EQ(info.pictureIndex, 0u);

    // Every other byte keeps the pattern.
    ImageInfo expected = patternedInfo();
    expected.format = info.format;
    expected.width = info.width;
    expected.height = info.height;
    expected.bitsPerPixel = info.bitsPerPixel;
    expected.sizeInBytes = info.sizeInBytes;
    expected.pictureCount = info.pictureCount;
    expected.pictureIndex = info.pictureIndex;
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
}

struct SizeCase {
    const char* values;
    int32_t bitsPerPixel;
    uint32_t sizeInBytes;
};

TEST_F(ProbeTest, DerivesDepthAndPaddedSizeFromTheValuesLine) {
    const SizeCase cases[] = {
        {"16 16 2 1", 8, 256},
        {"16 16 256 1", 8, 256},
        // More colors: 24 bits, but for the writer's byte form, exactly its values lines.
        {"16 16 257 2", 24, 768},
        {"16 16 300 2", 24, 768},
        {"16 16 65534 2", 24, 768},
        {"16 16 65535 2", 16, 512},
        {"16 16 65535 3", 24, 768},
        {"16 16 65535 1", 24, 768},
        {"16 16 65536 2", 24, 768},
        {"16 16 16777215 2", 24, 768},
        {"16 16 16777215 7", 24, 768},
        {"16 16 2147483647 2", 24, 768},
        {"16 16 4294967294 2", 24, 768},
        {"16 16 4294967295 2", 32, 1024},
        {"16 16 4294967295 3", 24, 768},
        {"16 16 4294967295 -2", 24, 768},
        {"3 1 2 1", 8, 4},        // a row of 3 bytes is padded to 4
        {"3 2 70000 2", 24, 24},  // 9 bytes padded to 12
        {"1 1 65535 2", 16, 4},
        {"-10 1 2 1", 8, 536870904},  // unsigned arithmetic: a negative width wraps
        {"0 5 2 1", 8, 0},
        {"16 16 2 1 0 0", 8, 256},  // hot spot numbers are ignored
        {"16 16 2 1 XPMEXT", 8, 256},
        {"8 8 4 -1", 8, 64},  // a negative chars-per-pixel passes the probe
        {"  \t16\t16  2 1  ", 8, 256},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.values);
        ImageInfo info = patternedInfo();
        ASSERT_EQ(runInfo(xpmWithValues(c.values), info), FLT_OK);
        EXPECT_EQ(info.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(info.sizeInBytes, c.sizeInBytes);
    }
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    bool recognised;
};

TEST_F(ProbeTest, RecognisesTheLeadingCommentAndRejectsEverythingElse) {
    const std::string body = "\nstatic char *x[] = {\n\"4 4 2 1\",\n";
    const std::string eighty(80, '1');
    const HeaderCase cases[] = {
        {"plain", "/* XPM */" + body, true},
        {"no blanks, mixed case", "/*xPm*/" + body, true},
        {"blanks and tabs around the word and before the comment", " \t /*\t  XPM \t*/" + body,
         true},
        {"quote inside a later comment is dropped", "/* XPM */\n/* \"9 9 9 9\" */\n\"4 4 2 1\"",
         true},
        {"values line of exactly 80 characters",
         "/* XPM */\n\"4 4 2 1" + std::string(73, ' ') + "\"", true},
        {"line end before the comment", "\n/* XPM */" + body, false},
        {"comment opening with two stars", "/** XPM */" + body, false},
        {"digit behind the word", "/* XPM2 */" + body, false},
        {"second word", "/* XPM PIXMAP */" + body, false},
        {"word split", "/* XP M */" + body, false},
        {"other comment first", "/* x */ /* XPM */" + body, false},
        {"values line of 81 characters", "/* XPM */\n\"4 4 2 1" + std::string(74, ' ') + "\"",
         false},
        {"values line runs to the end", "/* XPM */\n\"4 4 2 1", false},
        {"no string at all", "/* XPM */\nstatic char *x[] = {};\n", false},
        {"two numbers only", "/* XPM */\n\"4 4\"", false},
        {"no colors", "/* XPM */\n\"8 8 0 1\"", false},
        {"no characters per pixel", "/* XPM */\n\"8 8 4 0\"", false},
        {"text instead of numbers", "/* XPM */\n\"width height\"", false},
        {"empty file", "", false},
        {"ends inside the opener's blanks", "/*   ", false},
        {"ends after the word", "/* XPM", false},
        {"ends inside the values line's leading comment", "/* XPM */ /* ", false},
        {"long run of blanks then nothing", std::string(100000, ' '), false},
        {"one number of eighty digits, no color count", "/* XPM */\n\"" + eighty + "\"", false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info = patternedInfo();
        const StatusCode status = runInfo(c.bytes, info);
        if (c.recognised) {
            EXPECT_EQ(status, FLT_OK);
        } else {
            EXPECT_EQ(status, FLT_ERR_FAILED);
            const ImageInfo untouched = patternedInfo();
            EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "a failed probe wrote";
        }
    }
}

TEST_F(ProbeTest, HandleZeroIsNoFileAndIsNotTouched) {
    ImageInfo info = patternedInfo();
    InfoRequest request = krnMakeInfoRequest(0, &info);
    EXPECT_EQ(fltInfo(&request), FLT_ERR_FAILED);
    EXPECT_EQ(krnTestStats().call(KrnService::krnSeek), 0u);
    EXPECT_EQ(krnTestStats().call(KrnService::krnRead), 0u);
}

TEST_F(ProbeTest, LeavesTheFileRightBehindTheValuesLine) {
    const std::string path = dir.write("p.xpm", "/* XPM */\n\"2 2 1 1\"Z");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    xpm::ValuesLine values;
    int32_t depth = 0;
    ASSERT_EQ(xpm::probeXpm(handle, values, depth), 1);
    EXPECT_EQ(values.width, 2);
    EXPECT_EQ(values.colorCount, 1u);
    char next = 0;
    EXPECT_EQ(krnRead(handle, &next, 1), 1);
    EXPECT_EQ(next, 'Z');
    // Every read of the probe asks for a single byte.
    for (int32_t count : krnTestStats().readCounts) EXPECT_EQ(count, 1);
    krnClose(handle);
}

// The numbers of the values line read the same on every target, as a 32-bit C runtime's scan
// reads them: a signed field clamps to its limits, the unsigned color count takes every
// magnitude beyond 32 bits as 4294967295 and wraps a negative number within 32 bits.
TEST(ParseValuesLine, NumbersReadTheSameOnEveryTarget) {
    const std::string huge(60, '9');
    const struct {
        std::string text;
        int32_t width, height;
        uint32_t colorCount;
        int32_t charsPerPixel;
    } cases[] = {
        {"4294967297 2147483648 4294967296 -2147483649", INT32_MAX, INT32_MAX, UINT32_MAX,
         INT32_MIN},
        {"2147483647 -2147483648 4294967295 2147483647", INT32_MAX, INT32_MIN, UINT32_MAX,
         INT32_MAX},
        {huge + " -" + huge + " " + huge + " -" + huge, INT32_MAX, INT32_MIN, UINT32_MAX,
         INT32_MIN},
        {"+5 +6 +7 +8", 5, 6, 7, 8},
        {"1 1 -1 1", 1, 1, 4294967295u, 1},
        {"1 1 -5 1", 1, 1, 4294967291u, 1},
        {"1 1 -4294967295 1", 1, 1, 1, 1},
        {"1 1 -4294967296 1", 1, 1, UINT32_MAX, 1},
        {"1 1 -" + huge + " 1", 1, 1, UINT32_MAX, 1},
        {std::string(70, '0') + "9 1 300 2", 9, 1, 300, 2},
        // A sign begins the next number; white space is any of the six C blanks.
        {"1-2 3+4", 1, -2, 3, 4},
        {"\n\v\f\r5\t6 7 8 9", 5, 6, 7, 8},
        // Scanning stops at the first text that is no number; the rest keep their values.
        {"- 5 1 1", 77, 77, 77, 77},
        {"+-5 1 1 1", 77, 77, 77, 77},
        {"12abc 5 5 5", 12, 77, 77, 77},
        {"0x10 1 1 1", 0, 77, 77, 77},
        {"3 4", 3, 4, 77, 77},
        {"", 77, 77, 77, 77},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        xpm::ValuesLine values{77, 77, 77, 77};
        xpm::parseValuesLine(c.text.c_str(), values);
        EXPECT_EQ(values.width, c.width);
        EXPECT_EQ(values.height, c.height);
        EXPECT_EQ(values.colorCount, c.colorCount);
        EXPECT_EQ(values.charsPerPixel, c.charsPerPixel);
    }
}

// A width beyond 32 bits is the largest width, not a small one: fltInfo reports 2147483647.
TEST_F(ProbeTest, WidthBeyondThirtyTwoBitsIsReportedClamped) {
    ImageInfo info = patternedInfo();
    ASSERT_EQ(runInfo(xpmWithValues("4294967297 1 2 1"), info), FLT_OK);
    EXPECT_EQ(info.width, INT32_MAX);
    EXPECT_EQ(info.height, 1);
}

}  // namespace
