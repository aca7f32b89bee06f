// xpmbench: the module's load, save and info against libXpm, gdk-pixbuf and the floor.
//
// It writes its own inputs, pictures of the kinds that users load: palette pictures of 2048 x 2048
// and 4096 x 4096 and icons of 16 to 48 pixels through ImageMagick's convert when it is installed,
// pictures of thousands of colors through libXpm and netpbm's ppmtoxpm, one with a comment on every
// line, an icon behind a licence comment, color lines of long names, and 16, 24 and 32-bit
// pictures in the module's byte form. Then it runs every case once per
// round, round after round, so that a slow moment of the machine hits all cases alike, and prints
// one table: the fastest round of each case, and for the module against each other the median of
// the ratios round by round, with their range.
//
// The floor of an operation is what the module's one-byte design costs by itself: as many
// one-byte krnRead calls as the operation makes (and, for a save, krnWrite calls of the same
// sizes in the same order), doing nothing else, in the loop shape that makes such calls fastest
// (see readFloor). It is the cost of the calls made one after another; a module that spends no
// time of its own between them comes within a few percent of it either way. The counts come from a
// run of the operation in a child process with the kernel's accounting switched on; peak memory
// comes from another child that runs the operation once and reads the peak resident size the system
// kept for it.
//
// Usage: xpmbench [--rounds N] [--quick] [--data DIR] [--only TEXT]
//   --rounds N  rounds of measurement (default 7)
//   --quick     small pictures and 3 rounds: a check that everything runs
//   --data DIR  keep the generated inputs in DIR (default: a temporary directory, removed)
//   --only TEXT measure only the operations whose name contains TEXT
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef XPMBENCH_HAVE_LIBXPM
#include <X11/xpm.h>
#endif
#ifdef XPMBENCH_HAVE_GDK_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

#include "kernel/kernel.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "xpmbench: %s\n", message.c_str());
    std::exit(1);
}

// ---- Inputs -------------------------------------------------------------------------------------

struct Rgb {
    uint8_t r, g, b;
};

// A deterministic picture of `colors` distinct colors: a diagonal ramp with fine noise on it, so
// that neighbouring pixels differ as in a dithered photograph.
struct IndexedPicture {
    int32_t width = 0, height = 0;
    std::vector<Rgb> palette;
    std::vector<uint32_t> pixels;  // palette indexes, row after row
};

// A small deterministic generator for the pictures' noise.
struct XorShift {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

IndexedPicture makeIndexedPicture(int32_t width, int32_t height, int colors) {
    IndexedPicture p;
    p.width = width;
    p.height = height;
    for (int i = 0; i < colors; ++i) {
        p.palette.push_back({static_cast<uint8_t>(i * 37 + 11), static_cast<uint8_t>(i * 91 + 3),
                             static_cast<uint8_t>(i)});
    }
    p.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    XorShift noise{0x2545F491u};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int ramp = (x + y) * colors / (width + height);
            const int index = (ramp + static_cast<int>(noise.next() % 9) - 4 + 4 * colors) % colors;
            p.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(index);
        }
    }
    return p;
}

// A picture of exactly `colors` distinct colors (at most the pixel count), every one used, as a
// photograph of many colors has them: a ramp through all colors in reading order, with noise on
// every other pixel, where neighbouring ramp steps stand for unrelated colors and color lines.
IndexedPicture makeManyColorPicture(int32_t width, int32_t height, uint32_t colors) {
    IndexedPicture p;
    p.width = width;
    p.height = height;
    // Multiplying by an odd number is one-to-one modulo 2^24: the colors are distinct.
    for (uint32_t k = 0; k < colors; ++k) {
        const uint32_t rgb = (k * 2654435761u) & 0xFFFFFFu;
        p.palette.push_back({static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                             static_cast<uint8_t>(rgb)});
    }
    XorShift noise{0x9E3779B9u};
    std::vector<uint32_t> line(colors);
    for (uint32_t k = 0; k < colors; ++k) line[k] = k;
    for (uint32_t k = colors; k > 1; --k) std::swap(line[k - 1], line[noise.next() % k]);
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    p.pixels.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t ramp = static_cast<int64_t>(i * colors / count);
        const int64_t jitter = (i & 1) != 0 ? static_cast<int64_t>(noise.next() % 9) - 4 : 0;
        p.pixels[i] = line[static_cast<size_t>((ramp + jitter + colors) % colors)];
    }
    return p;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path);
}

std::string ppmText(const IndexedPicture& p) {
    std::string ppm = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (uint32_t index : p.pixels) {
        const Rgb& c = p.palette[index];
        ppm += static_cast<char>(c.r);
        ppm += static_cast<char>(c.g);
        ppm += static_cast<char>(c.b);
    }
    return ppm;
}

// The 92-character symbol alphabet that ImageMagick, libXpm and ppmtoxpm take their symbols from.
constexpr char symbolAlphabet[] =
    " .XoO+@#$%&*=-;:>,<1234567890qwertyuipasdfghjklzxcvbnmMNBVCZASDFGHJKLPIUYTREWQ!~^/()_`'][{}|";
constexpr uint32_t symbolAlphabetSize = sizeof symbolAlphabet - 1;
static_assert(symbolAlphabetSize == 92);

// The symbol of color line k in `cpp` characters of that alphabet: ImageMagick and libXpm count
// with the first character, ppmtoxpm with the last.
std::string symbolOf(uint32_t k, int cpp, bool lastCounts) {
    std::string s;
    for (int j = 0; j < cpp; ++j, k /= symbolAlphabetSize)
        s += symbolAlphabet[k % symbolAlphabetSize];
    if (lastCounts) std::reverse(s.begin(), s.end());
    return s;
}

// What one of those writers makes of the picture, with `cpp` characters per pixel: the comments,
// a values line, "c #RRGGBB" colors, one line per pixel row. `rowComment`, when not empty, follows
// every row and every color line as a comment of its own, as in a file that tools annotated.
struct XpmStyle {
    int cpp;
    bool lastCounts = false;
    std::string rowComment;
};

std::string styledXpm(const IndexedPicture& p, const std::string& name, const XpmStyle& style) {
    const uint32_t colors = static_cast<uint32_t>(p.palette.size());
    std::vector<std::string> symbols;
    for (uint32_t k = 0; k < colors; ++k)
        symbols.push_back(symbolOf(k, style.cpp, style.lastCounts));
    const std::string comment = style.rowComment.empty() ? "" : " /* " + style.rowComment + " */";
    std::string text = "/* XPM */\nstatic const char *" + name + "[] = {\n";
    text += "/* columns rows colors chars-per-pixel */\n";
    text += "\"" + std::to_string(p.width) + " " + std::to_string(p.height) + " " +
            std::to_string(colors) + " " + std::to_string(style.cpp) + " \",\n";
    char line[32];
    for (uint32_t k = 0; k < colors; ++k) {
        std::snprintf(line, sizeof line, " c #%02X%02X%02X\",", p.palette[k].r, p.palette[k].g,
                      p.palette[k].b);
        text += "\"" + symbols[k] + line + comment + "\n";
    }
    text += "/* pixels */\n";
    for (int32_t y = 0; y < p.height; ++y) {
        text += '"';
        for (int32_t x = 0; x < p.width; ++x) {
            text += symbols[p.pixels[static_cast<size_t>(y) * static_cast<size_t>(p.width) +
                                     static_cast<size_t>(x)]];
        }
        text += y + 1 < p.height ? "\"," : "\"";
        text += comment + "\n";
    }
    text += "};\n";
    return text;
}

int fewestSymbolCharacters(size_t colors) {
    int cpp = 1;
    for (size_t reach = symbolAlphabetSize; reach < colors; reach *= symbolAlphabetSize) ++cpp;
    return cpp;
}

bool haveCommand(const char* versionCommand) { return std::system(versionCommand) == 0; }

// Runs `command` with the picture as a PPM file in place of {}, the XPM text going to `path`.
bool convertFromPpm(const IndexedPicture& p, const std::string& path, const std::string& command) {
    const std::string ppmPath = path + ".ppm";
    writeBytes(ppmPath, ppmText(p));
    std::string line = command;
    line.replace(line.find("{}"), 2, "'" + ppmPath + "'");
    const bool converted = std::system(line.c_str()) == 0;
    fs::remove(ppmPath);
    return converted;
}

std::string stemOf(const std::string& path) { return fs::path(path).stem().string(); }

// Writes the picture as XPM through ImageMagick's convert, or in its style when convert is not
// there. Returns who wrote it.
std::string writePaletteXpm(const IndexedPicture& p, const std::string& path, bool useConvert) {
    if (useConvert && convertFromPpm(p, path, "convert {} '" + path + "' 2>/dev/null"))
        return "ImageMagick";
    writeBytes(path,
               styledXpm(p, stemOf(path), {fewestSymbolCharacters(p.palette.size()), false, {}}));
    return "ImageMagick's style";
}

// Writes the picture through libXpm with `cpp` characters per pixel (its own alphabet and order
// of symbols), or in its style without libXpm. Returns who wrote it.
std::string writeWithLibXpm(const IndexedPicture& p, const std::string& path, int cpp) {
#ifdef XPMBENCH_HAVE_LIBXPM
    std::vector<std::string> symbols, values;
    std::vector<XpmColor> table(p.palette.size());
    char value[8];
    for (uint32_t k = 0; k < p.palette.size(); ++k) {
        symbols.push_back(symbolOf(k, cpp, false));
        std::snprintf(value, sizeof value, "#%02X%02X%02X", p.palette[k].r, p.palette[k].g,
                      p.palette[k].b);
        values.emplace_back(value);
    }
    for (size_t k = 0; k < table.size(); ++k) {
        table[k] = XpmColor{};
        table[k].string = symbols[k].data();
        table[k].c_color = values[k].data();
    }
    std::vector<unsigned int> data(p.pixels.begin(), p.pixels.end());
    XpmImage image{};
    image.width = static_cast<unsigned>(p.width);
    image.height = static_cast<unsigned>(p.height);
    image.cpp = static_cast<unsigned>(cpp);
    image.ncolors = static_cast<unsigned>(table.size());
    image.colorTable = table.data();
    image.data = data.data();
    if (XpmWriteFileFromXpmImage(const_cast<char*>(path.c_str()), &image, nullptr) != XpmSuccess)
        fail("libXpm cannot write " + path);
    return "libXpm";
#else
    writeBytes(path, styledXpm(p, stemOf(path), {cpp, false, {}}));
    return "libXpm's style";
#endif
}

// Writes the picture through netpbm's ppmtoxpm, or in its style when it is not installed.
std::string writeWithPpmtoxpm(const IndexedPicture& p, const std::string& path) {
    if (haveCommand("command -v ppmtoxpm >/dev/null 2>&1") &&
        convertFromPpm(p, path, "ppmtoxpm -hexonly {} > '" + path + "' 2>/dev/null"))
        return "ppmtoxpm";
    writeBytes(path,
               styledXpm(p, stemOf(path), {fewestSymbolCharacters(p.palette.size()), true, {}}));
    return "ppmtoxpm's style";
}

// The text of an XPM file with a comment of about 1.5 KB right behind its first line, where icon
// sets put their licence.
std::string withLicenceComment(const std::string& xpm) {
    const std::string notice =
        "/*\n"
        " * This icon is part of a set of icons for a desktop. It may be copied, changed and\n"
        " * handed on, with or without changes, in source or in any other form, provided that\n"
        " * this notice stays with every copy, in full and unchanged.\n"
        " *\n"
        " * The set is given away as it is, without any promise of any kind, spoken or implied,\n"
        " * including but not limited to the promise that it is fit for any purpose or that it\n"
        " * infringes nothing. Nobody who made or handed on the set answers for any claim,\n"
        " * damage or other liability, whether in an action of contract, tort or otherwise,\n"
        " * arising from, out of or in connection with the set or its use.\n"
        " *\n"
        " * The set keeps its own record of who drew which icon and when; the record goes with\n"
        " * the set in a file of its own. Each icon comes in sizes of 16, 22, 24, 32 and 48\n"
        " * pixels, drawn one by one for each size rather than scaled, and in two color schemes.\n"
        " * Changes to an icon are welcome; send them to whoever keeps the set, with a note of\n"
        " * what was changed and why, and they will go into the next release of the set.\n"
        " * The colors follow the palette of the set: sixteen shades chosen to look well on a\n"
        " * light and on a dark panel alike, with a transparent background.\n"
        " */\n";
    const size_t firstLineEnd = xpm.find('\n');
    if (firstLineEnd == std::string::npos) fail("no first line in an icon");
    return xpm.substr(0, firstLineEnd + 1) + notice + xpm.substr(firstLineEnd + 1);
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in) fail("cannot read " + path);
    return text;
}

// A picture whose color lines give every color by a name of several words and also an "s" name,
// an "m" and a "g" color, as files of desktop themes do: 256 colors at two characters per pixel.
std::string longNameXpm(const IndexedPicture& p, const std::string& name) {
    static constexpr const char* colorNames[] = {
        "dark slate grey",   "light goldenrod yellow", "medium spring green", "cornflower blue",
        "dark olive green",  "lemon chiffon",          "medium violet red",   "pale turquoise",
        "light steel blue",  "navajo white",           "dark sea green",      "blanched almond",
        "medium aquamarine", "lavender blush",         "rosy brown",          "antique white"};
    static constexpr const char* grays[] = {"dark slate grey", "dim grey", "light grey",
                                            "slate grey"};
    const uint32_t colors = static_cast<uint32_t>(p.palette.size());
    std::vector<std::string> symbols;
    for (uint32_t k = 0; k < colors; ++k) symbols.push_back(symbolOf(k, 2, false));
    std::string text = "/* XPM */\nstatic char *" + name + "[] = {\n";
    text += "\"" + std::to_string(p.width) + " " + std::to_string(p.height) + " " +
            std::to_string(colors) + " 2\",\n";
    for (uint32_t k = 0; k < colors; ++k) {
        text += "\"" + symbols[k] + " s shade of the panel border number " + std::to_string(k) +
                " m " + (k % 2 == 0 ? "black" : "white") + " g " + grays[k % 4] + " c " +
                colorNames[k % 16] + "\",\n";
    }
    for (int32_t y = 0; y < p.height; ++y) {
        text += '"';
        for (int32_t x = 0; x < p.width; ++x) {
            text += symbols[p.pixels[static_cast<size_t>(y) * static_cast<size_t>(p.width) +
                                     static_cast<size_t>(x)]];
        }
        text += y + 1 < p.height ? "\",\n" : "\"\n";
    }
    text += "};\n";
    return text;
}

// A bitmap of `bits` (16, 24 or 32) per pixel with smooth channels and some noise.
KernelBitmapPtr makeDirectBitmap(int32_t width, int32_t height, int32_t bits) {
    KernelBitmapPtr bitmap(krnCreateBitmap(width, height, bits));
    if (!bitmap) fail("no memory for a bitmap");
    const int32_t bytes = bits / 8;
    uint32_t noise = 0x9E3779B9u;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = krnBitmapRow(bitmap.get(), y);
        for (int32_t x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            for (int32_t b = 0; b < bytes; ++b) {
                row[x * bytes + b] =
                    static_cast<uint8_t>((x * (b + 1) + y * (3 - b)) / 8 + (noise >> (8 * b) & 7));
            }
        }
    }
    return bitmap;
}

// Loads a picture through the module into a bitmap of its own size (rows stored top-down).
KernelBitmapPtr loadWithModule(const std::string& path, int32_t width, int32_t height, int32_t bits,
                               StatusCode* status = nullptr) {
    KernelBitmapPtr bitmap(krnCreateBitmap(width, height, bits));
    if (!bitmap) fail("no memory for a bitmap");
    LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
    const StatusCode result = fltLoad(&request);
    if (status != nullptr) *status = result;
    return bitmap;
}

void saveWithModule(const std::string& path, KernelBitmap* bitmap) {
    SaveRequest request = krnMakeSaveRequest(path.c_str(), bitmap);
    if (fltSave(&request) != FLT_OK) fail("fltSave failed for " + path);
}

// ---- Measuring ----------------------------------------------------------------------------------

// Runs `work` in a child process and returns what the child wrote into the pipe.
std::string inChild(const std::function<std::string()>& work) {
    int fds[2];
    if (pipe(fds) != 0) fail("pipe failed");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) fail("fork failed");
    if (child == 0) {
        close(fds[0]);
        const std::string result = work();
        size_t done = 0;
        while (done < result.size()) {
            const ssize_t n = write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0) _exit(1);
            done += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char chunk[65536];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        result.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a measuring child failed");
    return result;
}

long statusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
    }
    return -1;
}

// The growth of the resident size while `work` runs once, in bytes; -1 when the system does not
// tell.
long long peakBytes(const std::function<void()>& work) {
    const std::string reply = inChild([&] {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = statusKilobytes("VmRSS:");
        work();
        const long peak = statusKilobytes("VmHWM:");
        return std::to_string(before < 0 || peak < 0 ? -1 : (peak - before) * 1024LL);
    });
    return std::atoll(reply.c_str());
}

// What the module asks of the kernel's file services in one run of `work`.
// Writes of one size in a row, so that replaying them reads little more than the calls need.
struct WriteRun {
    int32_t size;
    uint64_t count;
};

struct KernelCalls {
    uint64_t reads = 0;
    std::vector<WriteRun> writes;  // the byte count of every krnWrite, in order
};

KernelCalls countKernelCalls(const std::function<void()>& work) {
    const std::string reply = inChild([&] {
        krnTestReset();  // switches the accounting on, in the child only
        work();
        const KrnStats& stats = krnTestStats();
        std::string out(sizeof(uint64_t), '\0');
        const uint64_t reads = stats.call(KrnService::krnRead);
        std::memcpy(out.data(), &reads, sizeof reads);
        out.append(reinterpret_cast<const char*>(stats.writeCounts.data()),
                   stats.writeCounts.size() * sizeof(int32_t));
        return out;
    });
    KernelCalls calls;
    if (reply.size() < sizeof(uint64_t)) fail("no call counts from the child");
    std::memcpy(&calls.reads, reply.data(), sizeof calls.reads);
    for (size_t at = sizeof(uint64_t); at + sizeof(int32_t) <= reply.size();
         at += sizeof(int32_t)) {
        int32_t size;
        std::memcpy(&size, reply.data() + at, sizeof size);
        if (calls.writes.empty() || calls.writes.back().size != size)
            calls.writes.push_back({size, 0});
        ++calls.writes.back().count;
    }
    return calls;
}

// The floor loops make their calls four to a turn of the loop and, for a read, take each byte
// into a sum, as a reader does: of the loop shapes tried this way makes the calls fastest (a plain
// loop of one call per turn, reading into one byte that nothing looks at, took 5-15 % longer than
// the module's own large loads), so that the floor comes as close to the bare cost of the calls
// as a loop can.
// Where the floor loops leave the sum of the bytes, so that no read is optimised away.
volatile unsigned floorSink;

void readFloor(const std::string& path, uint64_t reads) {
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    unsigned char byte = 0;
    unsigned sum = 0;
    uint64_t i = 0;
    for (; i + 4 <= reads; i += 4) {
        krnRead(handle, &byte, 1);
        sum += byte;
        krnRead(handle, &byte, 1);
        sum += byte;
        krnRead(handle, &byte, 1);
        sum += byte;
        krnRead(handle, &byte, 1);
        sum += byte;
    }
    for (; i < reads; ++i) {
        krnRead(handle, &byte, 1);
        sum += byte;
    }
    krnClose(handle);
    floorSink = sum;
}

void writeFloor(const std::string& path, const std::vector<WriteRun>& writes) {
    static const std::string junk(256, '.');
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT);
    for (const WriteRun& run : writes) {
        const int32_t size = std::min<int32_t>(run.size, 256);
        const char* bytes = junk.data();
        uint64_t i = 0;
        for (; i + 4 <= run.count; i += 4) {
            krnWrite(handle, bytes, size);
            krnWrite(handle, bytes, size);
            krnWrite(handle, bytes, size);
            krnWrite(handle, bytes, size);
        }
        for (; i < run.count; ++i) krnWrite(handle, bytes, size);
    }
    krnClose(handle);
}

// One measured operation of one contender.
struct Case {
    std::string operation;  // a row of the table
    std::string who;        // module, libXpm, gdk-pixbuf, floor
    std::function<void()> run;
    std::string output;           // a save's file: removed before each timing, so that no run pays
                                  // for emptying a file that another one wrote
    bool firstRoundOnly = false;  // seconds per run: timed in the first round, no peak taken
    int inner = 1;                // runs per timing, so that small pictures take measurable time
    std::vector<double> ms;       // per run, one entry per round
    long long peak = -1;
};

// Adds a case and returns it (for counting its kernel calls).
Case& addCase(std::vector<Case>& cases, const std::string& operation, const std::string& who,
              std::function<void()> run, const std::string& output = {}) {
    Case c;
    c.operation = operation;
    c.who = who;
    c.run = std::move(run);
    c.output = output;
    cases.push_back(std::move(c));
    return cases.back();
}

double timeOnce(Case& c) {
    if (!c.output.empty()) fs::remove(c.output);
    const auto start = Clock::now();
    for (int i = 0; i < c.inner; ++i) c.run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / c.inner;
}

// The fastest round: on a machine that also does other work, the one least disturbed by it.
double fastest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// a / b round by round (both were timed in the same round, so a slow moment of the machine
// weighs on both): the median of those ratios and their range.
struct PairedRatio {
    double median, low, high;
};

PairedRatio pairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t r = 0; r < std::min(a.size(), b.size()); ++r) ratios.push_back(a[r] / b[r]);
    if (ratios.empty()) return {0, 0, 0};
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    return {median, ratios.front(), ratios.back()};
}

// The cost of one one-byte krnRead against a bare out-of-line call that does as much, made the
// same way: through the global offset table into another shared library.
extern "C" int32_t benchBareRead(int32_t handle, void* buffer, int32_t count);

struct CallCost {
    double krnReadNs, bareNs;
};

CallCost measureCallCost(const std::string& path, uint64_t calls, int rounds) {
    std::vector<double> krn, bare;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        readFloor(path, calls);
        krn.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                      calls);
        unsigned char byte = 0;
        unsigned sum = 0;
        start = Clock::now();
        for (uint64_t i = 0; i + 4 <= calls; i += 4) {  // as the floor makes its calls
            for (int k = 0; k < 4; ++k) {
                benchBareRead(1, &byte, 1);
                sum += byte;
            }
        }
        floorSink = sum;
        bare.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                       calls);
    }
    return {fastest(krn), fastest(bare)};
}

// ---- The table ----------------------------------------------------------------------------------

struct Operation {
    std::string name;
    uint64_t fileBytes = 0;    // the bytes read or written
    uint64_t pixels = 0;       // 0: no time per pixel (info)
    uint64_t bitmapBytes = 0;  // loads: the bitmap, to which the peak is compared
};

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string peakText(long long peak, uint64_t bitmapBytes) {
    if (peak < 0) return "?";
    // Small peaks (icons) in KiB, where a tenth of a MB would hide the difference.
    std::string text = peak < 1000000 ? fixed(static_cast<double>(peak) / 1024, 0) + " KiB"
                                      : fixed(static_cast<double>(peak) / 1e6, 1) + " MB";
    if (bitmapBytes > 0)
        text +=
            " (" + fixed(static_cast<double>(peak) / static_cast<double>(bitmapBytes), 2) + "x)";
    return text;
}

const Case* findCase(const std::vector<Case>& cases, const std::string& op,
                     const std::string& who) {
    for (const Case& c : cases) {
        if (c.operation == op && c.who == who) return &c;
    }
    return nullptr;
}

std::string timeText(double ms) { return fixed(ms, ms < 1 ? 4 : 1); }

// The module against `other`: the ratio of the fastest rounds, then the paired median and range.
std::string ratioCells(const Case& module, const Case& other) {
    const PairedRatio paired = pairedRatio(module.ms, other.ms);
    return fixed(fastest(module.ms) / fastest(other.ms), 2) + " | " + fixed(paired.median, 2) +
           " (" + fixed(paired.low, 2) + "–" + fixed(paired.high, 2) + ") | ";
}

void printTable(const std::vector<Operation>& operations, const std::vector<Case>& cases) {
    std::printf(
        "| operation | module ms | MB/s | ns/pixel | libXpm ms | module/libXpm | median "
        "| gdk-pixbuf ms | module/gdk-pixbuf | median | floor ms | module/floor | median "
        "| peak: module | peak: libXpm | peak: gdk-pixbuf |\n");
    std::printf(
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Operation& op : operations) {
        const Case* module = findCase(cases, op.name, "module");
        if (module == nullptr) continue;
        const double ms = fastest(module->ms);
        std::string row = "| " + op.name + " | " + timeText(ms) + " | " +
                          fixed(static_cast<double>(op.fileBytes) / 1e3 / ms, 0) + " | " +
                          (op.pixels > 0 ? fixed(ms * 1e6 / static_cast<double>(op.pixels), 2)
                                         : std::string("–")) +
                          " | ";
        for (const char* other : {"libXpm", "gdk-pixbuf", "floor"}) {
            const Case* c = findCase(cases, op.name, other);
            if (c == nullptr) {
                row += "– | – | – | ";
                continue;
            }
            row += timeText(fastest(c->ms)) + (c->firstRoundOnly ? " (1 run)" : "") + " | " +
                   ratioCells(*module, *c);
        }
        for (const char* who : {"module", "libXpm", "gdk-pixbuf"}) {
            const Case* c = findCase(cases, op.name, who);
            const bool measured = c != nullptr && !c->firstRoundOnly;
            row += (measured ? peakText(c->peak, op.bitmapBytes) : std::string("–")) + " | ";
        }
        row.pop_back();
        std::printf("%s\n", row.c_str());
    }
}

// ---- The run ------------------------------------------------------------------------------------

struct Options {
    int rounds = 7;
    bool quick = false;
    std::string dataDir;
    std::string only;
};

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--quick") {
            o.quick = true;
            o.rounds = 3;
        } else if (arg == "--data" && i + 1 < argc) {
            o.dataDir = argv[++i];
        } else if (arg == "--only" && i + 1 < argc) {
            o.only = argv[++i];
        } else {
            fail("usage: xpmbench [--rounds N] [--quick] [--data DIR] [--only TEXT]");
        }
    }
    return o;
}

// One picture file and what it decodes to.
struct Input {
    std::string name;  // in the table
    std::string path;
    bool peers;                               // a picture that libXpm and gdk-pixbuf read too
    bool saved;                               // also saved, from the module's load of it
    int32_t width = 0, height = 0, bits = 0;  // as fltInfo reports them
};

uint64_t fileSize(const std::string& path) { return static_cast<uint64_t>(fs::file_size(path)); }

void readInfo(Input& in) {
    ImageInfo info{};
    InfoRequest request =
        krnMakeInfoRequest(krnOpen(in.path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT), &info);
    const StatusCode status = fltInfo(&request);
    krnClose(request.fileHandle);
    if (status != FLT_OK) fail("fltInfo refuses " + in.path);
    in.width = info.width;
    in.height = info.height;
    in.bits = info.bitsPerPixel;
}

std::string sizeText(int32_t side) { return std::to_string(side) + "x" + std::to_string(side); }

// A case that takes longer than this per run is timed once, in the first round.
constexpr double slowCaseMs = 1000;

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const int32_t side = options.quick ? 256 : 2048;
    const int32_t largeSide = options.quick ? 512 : 4096;
    const int32_t manySide = options.quick ? 128 : 1024;
    const uint32_t fewerMany = options.quick ? 2000 : 5000;
    const uint32_t moreMany = options.quick ? 9000 : 70000;
    const int32_t commentSide = options.quick ? 128 : 512;

    bool removeDir = false;
    std::string dir = options.dataDir;
    if (dir.empty()) {
        std::string templ = (fs::temp_directory_path() / "xpmbench.XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) fail("cannot create a temporary directory");
        dir = templ;
        removeDir = true;
    }
    fs::create_directories(dir);
    auto file = [&](const std::string& name) { return (fs::path(dir) / name).string(); };

    // Inputs.
    const bool useConvert = haveCommand("convert -version >/dev/null 2>&1");
    const std::string writer =
        writePaletteXpm(makeIndexedPicture(side, side, 256), file("colors256.xpm"), useConvert);
    writePaletteXpm(makeIndexedPicture(side, side, 64), file("colors64.xpm"), useConvert);
    writePaletteXpm(makeIndexedPicture(largeSide, largeSide, 256), file("large256.xpm"),
                    useConvert);
    writePaletteXpm(makeIndexedPicture(16, 16, 2), file("icon16.xpm"), useConvert);
    writePaletteXpm(makeIndexedPicture(32, 32, 16), file("icon.xpm"), useConvert);
    writePaletteXpm(makeIndexedPicture(48, 48, 16), file("icon48.xpm"), useConvert);
    const std::string fewerWriter = writeWithLibXpm(
        makeManyColorPicture(manySide, manySide, fewerMany), file("many-fewer.xpm"), 3);
    const IndexedPicture morePicture = makeManyColorPicture(manySide, manySide, moreMany);
    const std::string moreLibXpmWriter =
        writeWithLibXpm(morePicture, file("many-more-libxpm.xpm"), 3);
    const std::string moreWriter = writeWithPpmtoxpm(morePicture, file("many-more.xpm"));
    const std::string fewerPpmWriter = writeWithPpmtoxpm(
        makeManyColorPicture(manySide, manySide, fewerMany), file("many-fewer-ppm.xpm"));
    writeBytes(file("icon-licence.xpm"), withLicenceComment(readWholeFile(file("icon.xpm"))));
    writeBytes(file("long-names.xpm"), longNameXpm(makeIndexedPicture(64, 64, 256), "long_names"));
    // A row of about 200 characters of comment behind every line of the file.
    std::string remark = "** row notes: ";
    while (remark.size() < 190)
        remark += "/ a remark ** of a tool that kept its notes in the file ";
    writeBytes(file("comments.xpm"), styledXpm(makeIndexedPicture(commentSide, commentSide, 64),
                                               "comments", {1, false, remark}));
    for (int32_t bits : {16, 24, 32}) {
        KernelBitmapPtr bitmap = makeDirectBitmap(side, side, bits);
        saveWithModule(file("bytes" + std::to_string(bits) + ".xpm"), bitmap.get());
    }
    const std::string manyText = ", 3 chars/pixel, " + sizeText(manySide);
    std::vector<Input> inputs = {
        {"256 colors, 2 chars/pixel, " + sizeText(side), file("colors256.xpm"), true, true},
        {"64 colors, 1 char/pixel, " + sizeText(side), file("colors64.xpm"), true, true},
        {"256 colors, 2 chars/pixel, " + sizeText(largeSide), file("large256.xpm"), true, false},
        {"icon, 2 colors, 16x16", file("icon16.xpm"), true, false},
        {"icon, 16 colors, 32x32", file("icon.xpm"), true, false},
        {"icon, 16 colors, 48x48", file("icon48.xpm"), true, false},
        {"icon, 16 colors, 32x32, behind a licence comment", file("icon-licence.xpm"), true, false},
        {"256 colors of long names with s, m and g keys, 64x64", file("long-names.xpm"), true,
         false},
        {std::to_string(fewerMany) + " colors" + manyText + " (" + fewerWriter + ")",
         file("many-fewer.xpm"), true, false},
        {std::to_string(fewerMany) + " colors" + manyText + " (" + fewerPpmWriter + ")",
         file("many-fewer-ppm.xpm"), true, false},
        {std::to_string(moreMany) + " colors" + manyText + " (" + moreLibXpmWriter + ")",
         file("many-more-libxpm.xpm"), true, false},
        {std::to_string(moreMany) + " colors" + manyText + " (" + moreWriter + ")",
         file("many-more.xpm"), true, false},
        {"64 colors, a comment on every line, " + sizeText(commentSide), file("comments.xpm"), true,
         false},
        {"16-bit byte form, " + sizeText(side), file("bytes16.xpm"), false, true},
        {"24-bit byte form, " + sizeText(side), file("bytes24.xpm"), false, true},
        {"32-bit byte form, " + sizeText(side), file("bytes32.xpm"), false, true},
    };
    for (Input& in : inputs) {
        readInfo(in);
        StatusCode status;
        loadWithModule(in.path, in.width, in.height, in.bits, &status);
        if (status != FLT_OK) fail("the module cannot load " + in.path);
    }

    std::vector<Operation> operations;
    std::vector<Case> cases;
    uint64_t firstLoadReads = 0;

    for (const Input& in : inputs) {
        const uint64_t pixels = static_cast<uint64_t>(in.width) * static_cast<uint64_t>(in.height);
        const uint64_t bitmapBytes = pixels * static_cast<uint64_t>(in.bits / 8);
        const std::string op = "load " + in.name;
        operations.push_back({op, fileSize(in.path), pixels, bitmapBytes});
        const KernelCalls calls =
            countKernelCalls(addCase(cases, op, "module", [in] {
                                 loadWithModule(in.path, in.width, in.height, in.bits);
                             }).run);
        if (firstLoadReads == 0) firstLoadReads = calls.reads;
        addCase(cases, op, "floor", [in, calls] { readFloor(in.path, calls.reads); });
        if (in.peers) {
#ifdef XPMBENCH_HAVE_LIBXPM
            addCase(cases, op, "libXpm", [in] {
                XpmImage image;
                XpmInfo info{};
                if (XpmReadFileToXpmImage(const_cast<char*>(in.path.c_str()), &image, &info) !=
                    XpmSuccess) {
                    fail("libXpm cannot read " + in.path);
                }
                XpmFreeXpmImage(&image);
                XpmFreeXpmInfo(&info);
            });
#endif
#ifdef XPMBENCH_HAVE_GDK_PIXBUF
            addCase(cases, op, "gdk-pixbuf", [in] {
                GError* error = nullptr;
                GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(in.path.c_str(), &error);
                if (pixbuf == nullptr) fail("gdk-pixbuf cannot read " + in.path);
                g_object_unref(pixbuf);
            });
#endif
        }

        const std::string infoOp = "info " + in.name;
        const KernelCalls infoCalls = countKernelCalls(
            addCase(cases, infoOp, "module", [in] {
                ImageInfo info{};
                InfoRequest request = krnMakeInfoRequest(
                    krnOpen(in.path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT), &info);
                if (fltInfo(&request) != FLT_OK) fail("fltInfo failed");
                krnClose(request.fileHandle);
            }).run);
        operations.push_back({infoOp, infoCalls.reads, 0, 0});
        addCase(cases, infoOp, "floor", [in, infoCalls] { readFloor(in.path, infoCalls.reads); });
    }

    // Saves of the palette pictures and of a 24-bit picture, each from a bitmap loaded before.
    std::vector<std::shared_ptr<KernelBitmap>> sources;
#ifdef XPMBENCH_HAVE_LIBXPM
    std::vector<std::shared_ptr<XpmImage>> images;
#endif
    for (const Input& in : inputs) {
        if (!in.saved) continue;
        KernelBitmapPtr loaded = loadWithModule(in.path, in.width, in.height, in.bits);
        std::shared_ptr<KernelBitmap> source(loaded.release(), KernelBitmapDeleter{});
        sources.push_back(source);
        const uint64_t pixels = static_cast<uint64_t>(in.width) * static_cast<uint64_t>(in.height);
        const std::string op = "save " + in.name;
        const std::string out = file("saved-" + std::to_string(in.bits) + "-" +
                                     std::to_string(operations.size()) + ".xpm");
        const KernelCalls calls = countKernelCalls(
            addCase(
                cases, op, "module", [source, out] { saveWithModule(out, source.get()); }, out)
                .run);
        operations.push_back({op, fileSize(out), pixels, 0});
        const std::string floorOut = out + ".floor";
        addCase(
            cases, op, "floor", [floorOut, calls] { writeFloor(floorOut, calls.writes); },
            floorOut);
#ifdef XPMBENCH_HAVE_LIBXPM
        if (in.peers) {
            auto image = std::shared_ptr<XpmImage>(new XpmImage, [](XpmImage* i) {
                XpmFreeXpmImage(i);
                delete i;
            });
            if (XpmReadFileToXpmImage(const_cast<char*>(in.path.c_str()), image.get(), nullptr) !=
                XpmSuccess) {
                fail("libXpm cannot read " + in.path);
            }
            images.push_back(image);
            const std::string peerOut = out + ".libxpm";
            addCase(
                cases, op, "libXpm",
                [image, peerOut] {
                    if (XpmWriteFileFromXpmImage(const_cast<char*>(peerOut.c_str()), image.get(),
                                                 nullptr) != XpmSuccess) {
                        fail("libXpm cannot write " + peerOut);
                    }
                },
                peerOut);
        }
#endif
    }

    const auto unwanted = [&](const std::string& name) {
        return name.find(options.only) == std::string::npos;
    };
    std::erase_if(cases, [&](const Case& c) { return unwanted(c.operation); });
    std::erase_if(operations, [&](const Operation& op) { return unwanted(op.name); });

    // Calibrate, take the peaks (less what the measuring itself takes), then the interleaved
    // rounds. A case of seconds per run (libXpm on symbols that its hash handles badly) keeps
    // its calibrating run as its only one.
    const long long peakOfNothing = peakBytes([] {});
    for (Case& c : cases) {
        const double once = timeOnce(c);
        if (once > slowCaseMs && c.who != "module") {
            c.firstRoundOnly = true;
            c.ms.push_back(once);
            continue;
        }
        c.inner = std::clamp(static_cast<int>(20.0 / std::max(once, 1e-4)), 1, 100000);
        if (c.who != "floor") c.peak = std::max(0LL, peakBytes(c.run) - peakOfNothing);
    }
    for (int round = 0; round < options.rounds; ++round) {
        for (Case& c : cases) {
            if (!c.firstRoundOnly) c.ms.push_back(timeOnce(c));
        }
    }
    const CallCost cost = measureCallCost(inputs.front().path, firstLoadReads, options.rounds);

    std::printf(
        "xpmbench: %d rounds; the fastest round per case, and the median of the rounds' "
        "ratios with their range; palette inputs written by %s%s\n\n",
        options.rounds, writer.c_str(), options.quick ? " (quick: small pictures)" : "");
    printTable(operations, cases);
    std::printf("\none-byte krnRead: %.2f ns; bare out-of-line call: %.2f ns; ratio %.2f\n",
                cost.krnReadNs, cost.bareNs, cost.krnReadNs / cost.bareNs);
    std::printf(
        "module/libXpm and module/gdk-pixbuf below 1: the module is faster; module/floor: "
        "the module's time over the bare one-byte kernel calls it makes, four to a turn of a "
        "loop that does nothing else (for a read: adds up the bytes); (1 run): a case of "
        "seconds per run, timed once.\n");
    std::printf(
        "The floor is no strict lower bound: the calls form one chain through the file's "
        "position in memory, which sets their pace, and a caller whose own work fits between "
        "them runs at that pace too; such a module/floor lies within a few percent of 1, on "
        "either side.\n");
    std::printf(
        "peak: growth of the resident size during one run (x: times the bitmap's bytes).\n");

    if (removeDir) fs::remove_all(dir);
    return 0;
}
