// The character reader: comment removal outside strings, quote tracking, the pushback slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/char_reader.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;

class CharReaderTest : public KernelTest {
protected:
    // Opens `bytes` as a kernel file; the test closes it with closeFile.
    int32_t openBytes(const std::string& bytes, const char* name = "input") {
        const std::string path = dir.write(name, bytes);
        const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
        EXPECT_GT(handle, 0);
        return handle;
    }

    // Every value readChar delivers up to and including the first end of data.
    static std::vector<int32_t> drain(xpm::CharReader& reader) {
        std::vector<int32_t> out;
        for (;;) {
            const int32_t c = xpm::readChar(reader);
            out.push_back(c);
            if (c == xpm::endOfData || out.size() > 10000) return out;
        }
    }

    static std::vector<int32_t> bytesThenEnd(const std::string& text) {
        std::vector<int32_t> out(text.begin(), text.end());
        for (auto& c : out) c &= 0xFF;
        out.push_back(xpm::endOfData);
        return out;
    }
};

struct ReaderCase {
    const char* name;
    std::string input;
    std::string delivered;  // the bytes before the end of data
    int32_t inStringAfter;
};

TEST_F(CharReaderTest, DeliversTextWithCommentsOutsideStringsRemoved) {
    const ReaderCase cases[] = {
        {"leading comment leaves its line end", "/* XPM */\nstatic", "\nstatic", 0},
        {"lone slash comes back from the slot", "a/b", "a/b", 0},
        {"comment marker inside a string is text", "\"/*x*/\"", "\"/*x*/\"", 0},
        {"empty comment", "/**/x", "x", 0},
        {"star of the opener cannot close", "/*/ text */y", "y", 0},
        {"star and slash right behind the opener close", "/***/z", "z", 0},
        {"comments do not nest", "/* /* */x*/ ", "x*/ ", 0},
        {"quote right behind a comment does not toggle", "/**/\"a\"/*b*/", "\"a\"/*b*/", 1},
        {"slash then quote: the quote from the slot does not toggle", "/\"x", "/\"x", 0},
        {"two slashes are no comment marker", "//*x*/.", "//*x*/.", 0},
        {"slash right behind a comment opens nothing", "/**//*x*/.", "/*x*/.", 0},
        {"backslash has no meaning", "\"a\\\"b\"", "\"a\\\"b\"", 1},
        {"slash as the last byte is lost", "ab/", "ab", 0},
        {"end of data inside a comment", "x/* unterminated", "x", 0},
        {"end of data right behind a comment", "/**/", "", 0},
        {"end of data after the opener", "/*", "", 0},
        {"line ends and blanks pass", "\r\n \t", "\r\n \t", 0},
        {"byte 255 is a byte", "\xff\x01", "\xff\x01", 0},
        {"empty file", "", "", 0},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        xpm::CharReader reader{{openBytes(c.input)}};
        EXPECT_EQ(drain(reader), bytesThenEnd(c.delivered));
        EXPECT_EQ(reader.inString, c.inStringAfter);
        krnClose(reader.handle);
    }
}

TEST_F(CharReaderTest, EveryKernelReadAsksForOneByte) {
    xpm::CharReader reader{{openBytes("/* XPM */\n\"1 1 1 1\"/ /* c */ x")}};
    drain(reader);
    krnClose(reader.handle);
    const auto& counts = krnTestStats().readCounts;
    ASSERT_FALSE(counts.empty());
    for (int32_t count : counts) EXPECT_EQ(count, 1);
}

TEST_F(CharReaderTest, EndOfDataRepeatsAndKeepsState) {
    xpm::CharReader reader{{openBytes("\"ab")}};
    drain(reader);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(xpm::readChar(reader), xpm::endOfData);
    EXPECT_EQ(reader.inString, 1);
    krnClose(reader.handle);
}

TEST_F(CharReaderTest, EachReaderKeepsItsOwnSlotAndStringState) {
    // Two passes read in turn, as a load and a call made from its row callback do: the byte
    // waiting in one reader's slot and the string that the other has entered stay each with its
    // own reader, and reset() starts a reader clean on its file.
    xpm::CharReader first{{openBytes("a/b", "first")}};
    xpm::CharReader second{{openBytes("\"/*x*/\"", "second")}};
    EXPECT_EQ(xpm::readChar(first), 'a');
    EXPECT_EQ(xpm::readChar(second), '"');
    EXPECT_EQ(xpm::readChar(first), '/');
    EXPECT_EQ(first.pushbackChar, 'b');
    EXPECT_EQ(second.pushbackChar, xpm::emptySlot);
    EXPECT_EQ(xpm::readChar(second), '/') << "inside its string: no comment";
    EXPECT_EQ(xpm::readChar(second), '*');
    EXPECT_EQ(xpm::readChar(first), 'b');
    EXPECT_EQ(first.inString, 0);
    EXPECT_EQ(second.inString, 1);

    krnSeek(first.handle, 0, 0);
    first.pushbackChar = 'z';
    first.reset();
    EXPECT_EQ(first.pushbackChar, xpm::emptySlot);
    EXPECT_EQ(xpm::readChar(first), 'a');
    krnClose(first.handle);
    krnClose(second.handle);
}

TEST_F(CharReaderTest, FilePositionStandsBehindTheLastByteRead) {
    // After a lone slash the byte behind it waits in the slot, already read from the file.
    xpm::CharReader reader{{openBytes("a/bc")}};
    EXPECT_EQ(xpm::readChar(reader), 'a');
    EXPECT_EQ(xpm::readChar(reader), '/');
    EXPECT_EQ(krnSeek(reader.handle, 0, 1), 3);
    krnClose(reader.handle);
}

}  // namespace
