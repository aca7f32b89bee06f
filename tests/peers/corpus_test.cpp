// Real XPM files (the corpus that scripts/fetch-corpus.sh fetches from Debian packages) read by
// the module and by libXpm: status, size and every pixel's color must agree, except where the
// module reads XPM differently on purpose. Each such difference is a rule below; the count of
// files, color lines and pixels under each rule is printed at the end.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "color/color_parser.h"
#include "peers/peer_io.h"
#include "support/test_support.h"

namespace {

using peers::Rgb;

// The reasons for which the module's picture may differ from libXpm's.
enum class Reason {
    name,           // a name that the module's 234-name table resolves otherwise or lacks (red)
    none,           // None (in any case): the module gives 178,192,220, X11 programs transparency
    hexForm,        // a "#" value of no form the module has: gray 128,128,128
    mgKeys,         // the module takes an m/g/g4 pair although the line has a c pair
    charsPerPixel,  // more than 7 characters per pixel: the module refuses the file (-27)
    noneToDraw,     // 0 colors or 0 characters per pixel: fltInfo does not recognise it (-9)
    earlierForm,    // the XPM1 form (#define lines) or XPM2 (! XPM2): fltInfo recognises only
                    // files that begin with the /* XPM */ comment (-9)
    count
};

constexpr std::array<const char*, static_cast<size_t>(Reason::count)> reasonText = {
    "name the module's table resolves otherwise or lacks (red)",
    "None: the module's fixed color 178,192,220",
    "# value of no valid form (gray)",
    "m/g keys when a c key exists",
    "more than 7 characters per pixel (-27)",
    "0 colors or 0 characters per pixel (-9)",
    "XPM1 (#define lines) or XPM2 form (-9)",
};

constexpr Rgb moduleNone{178, 192, 220};
constexpr Rgb moduleGray{128, 128, 128};

// The color the module gives a value on its own: None in any case, else its color parser, gray
// for a value that the parser rejects.
Rgb moduleColorOf(const std::string& value) {
    if (peers::isNoneWord(value)) return moduleNone;
    xpm::ParsedColor parsed{};
    if (xpm::parseColorValue(value.c_str(), parsed) != 1) return moduleGray;
    return Rgb{parsed.red, parsed.green, parsed.blue};
}

bool hasModuleHexForm(const std::string& value) {
    return value.size() == 4 || value.size() == 7 || value.size() == 13;
}

// A file of an earlier XPM form: its first word is "#define" (XPM1: the values and the names of
// the color and pixel arrays in preprocessor lines) or its first line reads "! XPM2".
bool isEarlierForm(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return false;
    if (text.compare(start, 7, "#define") == 0) return true;
    if (text[start] != '!') return false;
    const size_t word = text.find_first_not_of(" \t", start + 1);
    return word != std::string::npos && text.compare(word, 4, "XPM2") == 0;
}

// Why the module may give `got` for a color line whose X11 color is `reference` (not equal to
// `got`); nothing when no rule explains the difference.
std::optional<Reason> explain(const peers::XpmColorLine& line, const peers::X11Color& reference,
                              const Rgb& got) {
    const std::string* value = peers::displayColor(line);
    if (value == nullptr) return std::nullopt;
    if (reference.kind == peers::X11Color::Kind::none) {
        return got == moduleNone ? std::optional(Reason::none) : std::nullopt;
    }
    if (!value->empty() && (*value)[0] == '#') {
        if (!hasModuleHexForm(*value) && got == moduleGray) return Reason::hexForm;
    } else if (got == moduleColorOf(*value)) {
        return Reason::name;
    }
    if (line.c.has_value()) {
        for (const auto* key : {&line.m, &line.g, &line.g4}) {
            if (key->has_value() && got == moduleColorOf(key->value())) return Reason::mgKeys;
        }
    }
    return std::nullopt;
}

// What the corpus holds, for the closing report.
struct Variety {
    std::map<uint32_t, int> charsPerPixel;
    int hexColors = 0, namedColors = 0, multiWordNames = 0;
    std::map<std::string, int> noneSpellings;
    int withM = 0, withG = 0, withG4 = 0, withS = 0;
    int hotSpots = 0, extensions = 0, moreThan256 = 0;
};

void noteVariety(const std::string& path, const peers::LibXpmPicture& decoded, Variety& variety) {
    variety.charsPerPixel[decoded.charsPerPixel]++;
    if (decoded.colors.size() > 256) variety.moreThan256++;
    bool m = false, g = false, g4 = false, s = false;
    for (const peers::XpmColorLine& line : decoded.colors) {
        m |= line.m.has_value();
        g |= line.g.has_value();
        g4 |= line.g4.has_value();
        s |= line.s.has_value();
        if (const std::string* value = peers::displayColor(line)) {
            if (peers::isNoneWord(*value)) {
                variety.noneSpellings[*value]++;
            } else if (!value->empty() && (*value)[0] == '#') {
                variety.hexColors++;
            } else {
                variety.namedColors++;
                if (value->find(' ') != std::string::npos) variety.multiWordNames++;
            }
        }
    }
    variety.withM += m;
    variety.withG += g;
    variety.withG4 += g4;
    variety.withS += s;
    const std::string text = xpmtest::readFile(path);
    if (text.find("XPMEXT") != std::string::npos) variety.extensions++;
    // A values line of six numbers carries a hot spot.
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close != std::string::npos) {
        std::istringstream values(text.substr(open + 1, close - open - 1));
        long number = 0;
        int numbers = 0;
        while (values >> number) numbers++;
        if (numbers >= 6) variety.hotSpots++;
    }
}

// The module against libXpm over a set of files: status, size and every pixel, each difference
// explained by a rule or counted as a failure (the first few shown).
class Comparison {
public:
    explicit Comparison(const peers::X11Names& x11Names) : names(x11Names) {}

    void compare(const std::string& path);
    std::string report(size_t files) const;

    struct Count {
        std::set<std::string> files;
        int colorLines = 0;
        long pixels = 0;
    };
    std::array<Count, static_cast<size_t>(Reason::count)> counts;
    int failures = 0;
    static constexpr int failuresShown = 40;

private:
    const peers::X11Names& names;
    Variety variety;
    int compared = 0, identical = 0, refusedByLibXpm = 0;
};

void Comparison::compare(const std::string& path) {
    SCOPED_TRACE(path);
    const peers::LibXpmPicture decoded = peers::readWithLibXpm(path);
    krnTestReset();
    const peers::ModuleResult module = peers::loadWithModule(path);
    EXPECT_TRUE(krnTestOpenHandles().empty() && krnTestLiveBlocks().empty())
        << "the module left a file open or a block live";
    if (decoded.status < 0) {
        refusedByLibXpm++;  // no reference; the load above must still end cleanly
        return;
    }
    compared++;
    noteVariety(path, decoded, variety);

    auto fail = [&](const std::string& what) {
        if (++failures <= failuresShown) ADD_FAILURE() << path << ": " << what;
    };
    auto countFile = [&](Reason reason) { counts[static_cast<size_t>(reason)].files.insert(path); };
    // Files that the module refuses as a whole, each class with the status it must give.
    const auto refused = [&]() -> std::optional<std::pair<Reason, StatusCode>> {
        if (isEarlierForm(xpmtest::readFile(path)))
            return std::pair(Reason::earlierForm, FLT_ERR_FAILED);
        if (decoded.colors.empty() || decoded.charsPerPixel == 0)
            return std::pair(Reason::noneToDraw, FLT_ERR_FAILED);
        if (decoded.charsPerPixel > 7) return std::pair(Reason::charsPerPixel, FLT_ERR_UNSUPPORTED);
        return std::nullopt;
    }();
    if (refused) {
        if (module.status == refused->second) {
            countFile(refused->first);
        } else {
            fail("status " + std::to_string(module.status) + " where " +
                 reasonText[static_cast<size_t>(refused->first)] + " gives " +
                 std::to_string(refused->second));
        }
        return;
    }
    if (module.status != FLT_OK) {
        fail("status " + std::to_string(module.status) + ", libXpm reads it");
        return;
    }
    const peers::Picture& got = module.picture;
    if (got.width != static_cast<int32_t>(decoded.width) ||
        got.height != static_cast<int32_t>(decoded.height)) {
        fail("size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", libXpm " +
             std::to_string(decoded.width) + "x" + std::to_string(decoded.height));
        return;
    }

    // Every pixel: the module's color against the X11 color of libXpm's color line.
    std::vector<peers::X11Color> reference;
    for (const peers::XpmColorLine& line : decoded.colors) {
        const std::string* value = peers::displayColor(line);
        reference.push_back(value != nullptr ? peers::resolveX11(*value, names)
                                             : peers::X11Color{});
    }
    std::map<std::pair<uint32_t, uint32_t>, std::optional<Reason>> explained;
    bool same = true, failed = false;
    for (uint32_t y = 0; y < decoded.height && !failed; ++y) {
        for (uint32_t x = 0; x < decoded.width; ++x) {
            const uint32_t index = decoded.indices[y * decoded.width + x];
            const peers::X11Color& want = reference[index];
            const Rgb& have = got.at(static_cast<int32_t>(x), static_cast<int32_t>(y));
            if (want.kind == peers::X11Color::Kind::color && have == want.rgb) continue;
            same = false;
            const auto key = std::make_pair(
                index, uint32_t{have.red} << 16 | uint32_t{have.green} << 8 | have.blue);
            auto it = explained.find(key);
            if (it == explained.end()) {
                it = explained.emplace(key, explain(decoded.colors[index], want, have)).first;
                if (it->second) counts[static_cast<size_t>(*it->second)].colorLines++;
            }
            if (!it->second) {
                const std::string* value = peers::displayColor(decoded.colors[index]);
                fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                     peers::describe(have) + ", libXpm's color \"" +
                     (value != nullptr ? *value : std::string("(no color key)")) + "\" is " +
                     (want.kind == peers::X11Color::Kind::color  ? peers::describe(want.rgb)
                      : want.kind == peers::X11Color::Kind::none ? std::string("transparent")
                                                                 : std::string("unknown to X11")));
                failed = true;
                break;
            }
            countFile(*it->second);
            counts[static_cast<size_t>(*it->second)].pixels++;
        }
    }
    if (same) identical++;
}

std::string Comparison::report(size_t files) const {
    std::ostringstream report;
    report << files << " files, " << refusedByLibXpm << " refused by libXpm, " << compared
           << " compared, " << identical << " identical to libXpm's decode\n";
    report << "  differences by reason            files  color lines     pixels\n";
    for (size_t r = 0; r < counts.size(); ++r) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-56s %5zu %8d %10ld\n", reasonText[r],
                      counts[r].files.size(), counts[r].colorLines, counts[r].pixels);
        report << line;
    }
    report << "  characters per pixel:";
    for (const auto& [cpp, n] : variety.charsPerPixel) report << " " << cpp << ":" << n;
    report << "\n  color lines: " << variety.hexColors << " hex, " << variety.namedColors
           << " named (" << variety.multiWordNames << " of several words), None as";
    for (const auto& [spelling, n] : variety.noneSpellings) report << " " << spelling << ":" << n;
    report << "\n  files with keys m: " << variety.withM << ", g: " << variety.withG
           << ", g4: " << variety.withG4 << ", s: " << variety.withS
           << "; hot spots: " << variety.hotSpots << ", extensions: " << variety.extensions
           << ", more than 256 colors: " << variety.moreThan256 << "\n";
    return report.str();
}

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        files = xpmtest::corpusFiles();
        if (files.empty()) {
            GTEST_SKIP() << "no XPM corpus in " << xpmtest::corpusDir()
                         << ": run scripts/fetch-corpus.sh to fetch it";
        }
        std::string error;
        ASSERT_TRUE(names.load(error)) << error;
    }

    std::vector<std::string> files;
    peers::X11Names names;
};

TEST_F(CorpusTest, EveryFileReadsAsLibXpmReadsIt) {
    Comparison comparison(names);
    for (const std::string& path : files) comparison.compare(path);
    std::cout << "\nCorpus " << xpmtest::corpusDir() << ": " << comparison.report(files.size());
    EXPECT_EQ(comparison.failures, 0)
        << comparison.failures << " files differ for no listed reason (the first "
        << Comparison::failuresShown << " are shown above)";
}

// Classes of real files that libXpm reads and the module refuses, which a corpus may hold or
// not: each one, written here, is counted under its rule, so that the comparison passes on any
// corpus that holds such files.
TEST(CorpusRules, FilesTheModuleRefusesAreCountedUnderTheirRule) {
    peers::X11Names names;
    std::string error;
    ASSERT_TRUE(names.load(error)) << error;
    const std::string c3 = "/* XPM */\nstatic char *x[] = {\n";
    const struct {
        const char* name;
        std::string text;
        Reason reason;
    } cases[] = {
        {"xpm1.xpm",
         "#define pic_format 1\n#define pic_width 3\n#define pic_height 2\n"
         "#define pic_ncolors 2\n#define pic_chars_per_pixel 1\n"
         "static char *pic_colors[] = {\n\" \", \"#FF0000\",\n\".\", \"blue\"\n};\n"
         "static char *pic_pixels[] = {\n\" . \",\n\".. \"\n};\n",
         Reason::earlierForm},
        {"xpm2.xpm", "! XPM2\n3 1 2 1\n. c red\n# c blue\n.#.\n", Reason::earlierForm},
        {"no_chars_per_pixel.xpm",
         c3 + "\"3 2 2 0\",\n\" c #FF0000\",\n\" c blue\",\n\"\",\n\"\"\n};\n", Reason::noneToDraw},
        {"no_colors.xpm", c3 + "\"0 0 0 1\"\n};\n", Reason::noneToDraw},
        {"eight_chars_per_pixel.xpm", c3 + "\"1 1 1 8\",\n\"abcdefgh c red\",\n\"abcdefgh\"\n};\n",
         Reason::charsPerPixel},
    };
    xpmtest::ScratchDir dir;
    Comparison comparison(names);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(c.name, c.text);
        ASSERT_GE(peers::readWithLibXpm(path).status, 0) << "the fixture must be one libXpm reads";
        comparison.compare(path);
        EXPECT_EQ(comparison.counts[static_cast<size_t>(c.reason)].files.count(path), 1u)
            << "not counted under \"" << reasonText[static_cast<size_t>(c.reason)] << "\"";
    }
    EXPECT_EQ(comparison.failures, 0);
}

// Every corpus picture that the module reads as 8 bits, saved by the module, reads back in libXpm,
// gdk-pixbuf, ImageMagick and netpbm with exactly every pixel's color as the module loaded it.
TEST_F(CorpusTest, EightBitPicturesSavedByTheModuleReadBackInPeers) {
    if (const auto why = peers::netpbmMissing()) GTEST_SKIP() << *why;
    xpmtest::ScratchDir scratch;
    const std::string saved = scratch.file("saved.xpm");
    int pictures = 0, failures = 0;
    for (const std::string& path : files) {
        krnTestReset();
        const peers::ModuleResult module = peers::loadWithModule(path);
        if (module.status != FLT_OK || module.bitsPerPixel != 8) continue;
        pictures++;
        ASSERT_EQ(peers::saveWithModule(*module.bitmap, saved), FLT_OK) << path;
        for (const std::string& problem : peers::peersDisagree(saved, module.picture, names)) {
            if (++failures <= 40) ADD_FAILURE() << path << " saved: " << problem;
        }
    }
    std::cout << pictures << " corpus pictures of 8 bits saved and read back by four peers\n";
    EXPECT_GT(pictures, 0);
    EXPECT_EQ(failures, 0);
}

}  // namespace
