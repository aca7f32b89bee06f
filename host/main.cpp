// xpmhost: shows, inspects and converts XPM files through the filter module.
//
// The program loads libxpmfilter.so with dlopen, finds its entry points with dlsym and serves
// it the stand-in kernel that the program is linked with.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/batch.h"
#include "host/command_line.h"
#include "host/convert.h"
#include "host/error.h"
#include "host/imagequant.h"
#include "host/info.h"
#include "host/input.h"
#include "host/module.h"
#include "host/view.h"
#include "host/xpm_io.h"

namespace {

using namespace host;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// A size of the view, COLUMNSxLINES.
ViewSize parseSize(const std::string& text) {
    const size_t x = text.find('x');
    const auto number = [&](const std::string& part) {
        if (part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) == 0)
            throw UsageError{"--size must be COLUMNSxLINES, such as 80x24, not '" + text + "'"};
        return std::stoi(part);
    };
    if (x == std::string::npos) number("");
    return ViewSize{number(text.substr(0, x)), number(text.substr(x + 1))};
}

FileKind parseFormat(const std::string& text) {
    const FileKind kind = kindNamed(text);
    if (kind != FileKind::unknown) return kind;
    throw UsageError{"--to must be xpm or png, not '" + text + "'"};
}

// A size in bytes, or in kilo-, mega- or gigabytes (powers of 1024) with a K, M or G after it.
uint64_t parseStreamLimit(const std::string& text) {
    const UsageError bad{
        "--stream-limit must be a size such as 300M, from 1 byte to 2G less one, not '" + text +
        "'"};
    const size_t digits = text.find_first_not_of("0123456789");
    if (text.empty() || digits == 0 || text.size() > 12) throw bad;
    const std::string suffix = digits == std::string::npos ? "" : text.substr(digits);
    int shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (!suffix.empty())
        throw bad;
    const uint64_t number = std::stoull(text.substr(0, digits));
    if (number == 0 || number > (maxStreamLimit >> shift)) throw bad;
    return number << shift;
}

// The number of worker processes of a batch: 1 for one file after the other.
unsigned parseJobs(const std::string& text) {
    const bool digits = !text.empty() && text.size() <= 4 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(text) < 1)
        throw UsageError{"--jobs must be a number of processes from 1 to 9999, not '" + text + "'"};
    return static_cast<unsigned>(std::stoi(text));
}

// A number of pixels, or thousands, millions or billions of them with a K, M or G after it.
uint64_t parseMaxPixels(const std::string& text) {
    const UsageError bad{
        "--max-pixels must be a number of pixels such as 500M, from 1 to 2G, not '" + text + "'"};
    const size_t digits = text.find_first_not_of("0123456789");
    if (text.empty() || digits == 0 || text.size() > 11) throw bad;
    const std::string suffix = digits == std::string::npos ? "" : text.substr(digits);
    uint64_t unit = 1;
    if (suffix == "K" || suffix == "k")
        unit = 1'000;
    else if (suffix == "M" || suffix == "m")
        unit = 1'000'000;
    else if (suffix == "G" || suffix == "g")
        unit = 1'000'000'000;
    else if (!suffix.empty())
        throw bad;
    // 32767 x 32767, the largest picture the module handles, fits below 2G.
    constexpr uint64_t most = 2'000'000'000;
    const uint64_t number = std::stoull(text.substr(0, digits));
    if (number == 0 || number > most / unit) throw bad;
    return number * unit;
}

// A whole number from `low` to `high` for `option`.
int parseWhole(const std::string& text, const char* option, int low, int high) {
    const bool digits = !text.empty() && text.size() <= 3 &&
                        text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(text) < low || std::stoi(text) > high)
        throw UsageError{std::string(option) + " must be a whole number from " +
                         std::to_string(low) + " to " + std::to_string(high) + ", not '" + text +
                         "'"};
    return std::stoi(text);
}

// A level of dithering: a decimal number from 0 to 1.
float parseDitherLevel(const std::string& text) {
    const UsageError bad{"--dither must be a number from 0 to 1, such as 0.8, not '" + text + "'"};
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.') != text.rfind('.') || text == ".")
        throw bad;
    const float level = std::stof(text);
    if (level < 0 || level > 1) throw bad;
    return level;
}

int parseDepth(const std::string& text) {
    if (text == "8" || text == "16" || text == "24" || text == "32") return std::stoi(text);
    throw UsageError{"--depth must be 8, 16, 24 or 32, not '" + text + "'"};
}

// A standard input, output or error that the host was started without is taken by the read end
// of an empty pipe, on which reads end at once and writes fail (EBADF): the files that the host
// opens then never become descriptor 0, 1 or 2, where its messages or its standard output would
// be written into them.
void holdMissingStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int ends[2];
        if (pipe(ends) != 0) return;
        close(ends[1]);  // the lowest free descriptor is `fd`, which the read end took
    }
}

// The exit status of a command that printed on standard output: a failure, with a message, when
// what it printed could not all be written.
int afterStandardOutput(int status) {
    std::cout.flush();
    if (std::cout) return status;
    reportError("standard output: cannot write file");
    return exitFailure;
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A file as its device and inode, for telling whether two names are one file.
using Identity = std::optional<std::pair<dev_t, ino_t>>;

// An input as it is before it is converted.
struct Peek {
    // The format, for naming its output and refusing PNG to PNG: a regular file's by its first
    // bytes. A stream cannot be looked at without taking its bytes from whoever reads it next, so
    // a FIFO or device goes by its extension; a file that cannot be opened too, and fails when
    // it is converted. Standard input is unknown.
    FileKind kind = FileKind::unknown;
    Identity identity;       // none for standard input or a file that does not exist
    bool directory = false;  // it is one
};

Peek peekAt(const std::string& input) {
    if (input == "-") return {};
    struct stat status {};
    if (stat(input.c_str(), &status) != 0) return {kindOfPath(input), std::nullopt};
    const Identity identity = std::pair{status.st_dev, status.st_ino};
    if (!S_ISREG(status.st_mode)) return {kindOfPath(input), identity, S_ISDIR(status.st_mode)};
    const int fd = open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {kindOfPath(input), identity};
    uint8_t head[8] = {};
    const ssize_t n = pread(fd, head, sizeof head, 0);
    close(fd);
    const bool png = n > 0 && signatureOf(head, static_cast<size_t>(n)) == Signature::png;
    return {png ? FileKind::png : FileKind::xpm, identity};
}

// Calls work(i) for every i below `count`, on several threads for a batch of many files: looking
// at a file is a few system calls, which cores do side by side. `work` must only look at files.
template <typename Work>
void forEachFile(size_t count, Work work) {
    constexpr size_t filesPerThread = 64;
    const size_t threads = std::min<size_t>(availableCores(), count / filesPerThread);
    if (threads <= 1) {
        for (size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<size_t> next{0};
    const auto take = [&] {
        for (size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(take);
    take();
    for (std::thread& helper : helpers) helper.join();
}

struct Conversion {
    std::string input;
    std::string output;
    FileKind to;  // the output's format
    Peek from;    // the input
    // Why the input is skipped (a directory without --recursive), or empty.
    std::string skipped;
    // The output's directory may not exist yet: a file of a tree given with --recursive.
    bool inTree = false;
};

// The output format for an input written into a directory: --to, else the other one.
FileKind formatInDirectory(const Arguments& args, const std::string& input, const Peek& peek) {
    if (args.to != FileKind::unknown) return args.to;
    if (input == "-") throw UsageError{"an output for standard input needs --to"};
    if (peek.kind == FileKind::unknown)
        throw UsageError{"cannot tell the format of '" + input + "' before reading it: give --to"};
    return peek.kind == FileKind::png ? FileKind::xpm : FileKind::png;
}

Conversion intoDirectory(const Arguments& args, const std::string& input,
                         const std::string& directory, const Peek& peek) {
    const FileKind to = formatInDirectory(args, input, peek);
    return {input, outputInDirectory(input, directory, to), to, peek, {}, false};
}

// The files of the tree under `root` that a --recursive batch converts, into the same tree under
// `outputDir`: XPM and PNG files by their extension, in the order of their paths, without those
// that are PNG already when the output is PNG. Links to directories are not followed, so that a
// loop of them ends.
void addTree(const Arguments& args, const std::string& root, const std::string& outputDir,
             std::vector<Conversion>& list) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        std::error_code kind;
        if (it->is_regular_file(kind) && kindOfPath(it->path().string()) != FileKind::unknown)
            files.push_back(it->path());
    }
    if (error) {
        list.push_back({root,
                        "",
                        FileKind::unknown,
                        {},
                        "cannot read the directory: " + error.message(),
                        false});
        return;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string input = file.string();
        const Peek peek = peekAt(input);
        const FileKind to = formatInDirectory(args, input, peek);
        if (to == FileKind::png && peek.kind == FileKind::png) continue;
        const fs::path within = file.lexically_relative(root).parent_path();
        const std::string directory = (fs::path(outputDir) / within).lexically_normal().string();
        list.push_back({input, outputInDirectory(input, directory, to), to, peek, {}, true});
    }
}

// convert IN... --output-dir DIR
std::vector<Conversion> batchConversions(const Arguments& args) {
    if (args.operands.empty()) throw UsageError{"convert needs an input file"};
    std::vector<Conversion> list;
    std::vector<Peek> peeks(args.operands.size());
    forEachFile(peeks.size(), [&](size_t i) { peeks[i] = peekAt(args.operands[i]); });
    for (size_t i = 0; i < args.operands.size(); ++i) {
        const std::string& input = args.operands[i];
        if (input == "-") throw UsageError{"standard input cannot be one of several inputs"};
        if (!peeks[i].directory)
            list.push_back(intoDirectory(args, input, *args.outputDir, peeks[i]));
        else if (args.recursive)
            addTree(args, input, *args.outputDir, list);
        else
            list.push_back({input,
                            "",
                            FileKind::unknown,
                            {},
                            "is a directory: skipped (--recursive converts the files in it)",
                            false});
    }
    return list;
}

// convert IN OUT, where OUT may be a directory or standard output.
Conversion singleConversion(const Arguments& args) {
    if (args.recursive) throw UsageError{"--recursive needs --output-dir"};
    if (args.operands.size() != 2)
        throw UsageError{"convert takes an input and an output file, or --output-dir"};
    const std::string& input = args.operands[0];
    const std::string& output = args.operands[1];
    if (output != "-" && isDirectory(output))
        return intoDirectory(args, input, output, peekAt(input));
    // Standard output without --to: the other format than the input's bytes say, known once
    // they are read, unless --depth says XPM.
    if (output == "-" && args.to == FileKind::unknown)
        return {input,         output, args.depth != 0 ? FileKind::xpm : FileKind::unknown,
                peekAt(input), {},     false};
    const FileKind named = output == "-" ? FileKind::unknown : kindOfPath(output);
    if (args.to == FileKind::unknown && named == FileKind::unknown) {
        if (const char* foreign = foreignFormatOfPath(output))
            throw UsageError{std::string(foreign) + " is not a format xpmhost writes (XPM, PNG)"};
        throw UsageError{"cannot tell the format of '" + output +
                         "': name it .xpm or .png, or give --to"};
    }
    if (args.to != FileKind::unknown && named != FileKind::unknown && named != args.to)
        throw UsageError{"--to " + std::string(extensionOf(args.to)) + " but '" + output +
                         "' names a" + (named == FileKind::png ? " PNG" : "n XPM") + " file"};
    return {input,         output, args.to != FileKind::unknown ? args.to : named,
            peekAt(input), {},     false};
}

// The file that `path` names (through links); none when it does not exist.
Identity fileIdentity(const std::string& path) {
    struct stat status {};
    if (path == "-" || stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

// An output that is another conversion's input, under whatever name, would be written over
// before it is read, or after it was read replaced by another file's picture.
void refuseOutputsThatAreOtherInputs(const std::vector<Conversion>& list) {
    std::map<std::pair<dev_t, ino_t>, const std::string*> inputAt;
    for (const Conversion& each : list)
        if (each.from.identity) inputAt.emplace(*each.from.identity, &each.input);
    std::vector<Identity> outputs(list.size());
    forEachFile(list.size(), [&](size_t i) { outputs[i] = fileIdentity(list[i].output); });
    for (size_t i = 0; i < list.size(); ++i) {
        const Conversion& each = list[i];
        const Identity& identity = outputs[i];
        const auto found = identity ? inputAt.find(*identity) : inputAt.end();
        if (found != inputAt.end() && each.from.identity != identity)
            throw UsageError{"'" + each.input + "' would become '" + each.output +
                             "', which is the input '" + *found->second + "'"};
    }
}

// The conversions that a convert command names.
std::vector<Conversion> conversions(const Arguments& args) {
    std::vector<Conversion> list =
        args.outputDir ? batchConversions(args) : std::vector{singleConversion(args)};
    std::map<std::string, const std::string*> inputOf;
    for (const Conversion& each : list) {
        if (!each.skipped.empty()) continue;
        if (each.from.kind == FileKind::png && each.to == FileKind::png)
            throw UsageError{"one of IN and OUT must be an XPM file"};
        if (args.depth != 0 && each.to == FileKind::png)
            throw UsageError{"--depth applies to an XPM output only"};
        // Two inputs of one name would write one output, the second over the first.
        const auto [at, added] = inputOf.emplace(each.output, &each.input);
        if (!added)
            throw UsageError{"'" + *at->second + "' and '" + each.input + "' both become '" +
                             each.output + "'"};
    }
    refuseOutputsThatAreOtherInputs(list);
    return list;
}

void checkFiles(const Arguments& args) {
    if (args.operands.empty()) throw UsageError{std::string(args.command->name) + " needs a file"};
}

// The conversions of the command line, as checked before the module is loaded: each input is
// looked at once.
std::vector<Conversion> checkedConversions;

void checkConversions(const Arguments& args) { checkedConversions = conversions(args); }

// Every file in turn; several each after a line with its name. A file that fails is reported and
// the others are still shown.
int runView(const Module& module, const Arguments& args) {
    const bool useColor = args.color.value_or(colorByDefault());
    const bool trueColor = terminalHasTrueColor();
    const ViewSize size = args.size.value_or(terminalSize());
    int status = 0;
    for (const std::string& file : args.operands) {
        try {
            const Input input(file, args.streamLimit);
            const Picture picture = loadPicture(
                module, input, args.opaque ? NoneColor::opaque : NoneColor::transparent);
            if (args.operands.size() > 1) std::cout << input.name() << ":\n";
            std::cout << (useColor ? renderColor(fitToView(picture, size), trueColor)
                                   : renderPlain(fitToView(picture, size)));
        } catch (const HostError& error) {
            std::cout.flush();
            reportError(error.what());
            status = exitFailure;
        }
    }
    return afterStandardOutput(status);
}

// The width of the terminal at `fd`, or 0 when it does not say.
size_t terminalColumns(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// `line` shortened to fewer than `columns` characters, so that the terminal does not wrap it and
// a carriage return goes back to its start: the line's middle gives way to "...". A character is
// a UTF-8 sequence; 0 columns leaves the line as it is.
std::string fitToColumns(const std::string& line, size_t columns) {
    std::vector<size_t> starts;  // where each character begins
    for (size_t i = 0; i < line.size(); ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (columns == 0 || starts.size() < columns) return line;
    const std::string dots = "...";
    if (columns <= dots.size() + 1) return line.substr(0, starts[columns - 1]);
    // The first half of what fits and the last half, the dots between.
    const size_t keep = columns - 1 - dots.size();
    return line.substr(0, starts[keep / 2]) + dots +
           line.substr(starts[starts.size() - (keep - keep / 2)]);
}

// Creates the --output-dir that does not exist yet, with its missing parents.
void makeOutputDirectory(const std::string& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw HostError(directory, "cannot create the directory: " + error.message());
}

// One conversion of a batch or command line; throws HostError.
void runConversion(const Module& module, const Conversion& each, const ConvertOptions& options) {
    if (!each.skipped.empty()) throw HostError(each.input, each.skipped);
    if (each.inTree) makeOutputDirectory(std::filesystem::path(each.output).parent_path().string());
    convert(module, each.input, each.output, options);
}

int runConvert(const Module& module, const Arguments& args) {
    const std::vector<Conversion> pairs = std::move(checkedConversions);
    if (args.outputDir) makeOutputDirectory(*args.outputDir);
    ConvertOptions options;
    options.depth = args.depth;
    options.none = args.opaque ? NoneColor::opaque : NoneColor::transparent;
    options.reduction = args.reduction;
    options.streamLimit = args.streamLimit;
    const auto convertOne = [&](size_t i) {
        const Conversion& each = pairs[i];
        ConvertOptions own = options;
        own.to = each.to;
        try {
            runConversion(module, each, own);
            return true;
        } catch (const HostError& error) {
            reportError(error.what());
        } catch (const std::bad_alloc&) {
            reportError(each.input + ": out of memory");
        }
        return false;
    };
    // Progress for a batch, on a terminal only: one line, rewritten for every file, taken away
    // for each report and at the end.
    const bool progress = pairs.size() > 1 && isatty(STDERR_FILENO) == 1 && !messagePolicy().quiet;
    const size_t columns = progress ? terminalColumns(STDERR_FILENO) : 0;
    const auto showProgress = [&](size_t i) {
        const std::string line = std::string(programName) + ": [" + std::to_string(i + 1) + "/" +
                                 std::to_string(pairs.size()) + "] " + pairs[i].input;
        std::cerr << "\r\x1b[K" << fitToColumns(line, columns) << std::flush;
    };
    const auto report = [&](const std::string& text) {
        if (progress && !text.empty()) std::cerr << "\r\x1b[K";
        std::cerr << text;
    };
    const size_t jobs =
        std::min<size_t>(args.jobs != 0 ? args.jobs : availableCores(), pairs.size());
    bool succeeded = true;
    if (jobs <= 1) {
        const auto* errors = std::cerr.rdbuf();
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (progress) showProgress(i);
            // A report of its own, so that it replaces the progress line.
            std::ostringstream captured;
            std::cerr.rdbuf(captured.rdbuf());
            const bool ok = convertOne(i);
            std::cerr.rdbuf(const_cast<std::streambuf*>(errors));
            report(captured.str());
            succeeded = succeeded && ok;
        }
    } else {
        BatchTasks tasks;
        tasks.count = pairs.size();
        tasks.run = convertOne;
        tasks.name = [&](size_t i) { return pairs[i].input; };
        tasks.done = [&](size_t i, const std::string& text) {
            if (progress) showProgress(i);
            report(text);
        };
        succeeded = runInWorkers(tasks, static_cast<unsigned>(jobs));
    }
    if (progress) std::cerr << "\r\x1b[K" << std::flush;
    return succeeded ? 0 : exitFailure;
}

int runInfoCommand(const Module& module, const Arguments& args) {
    return afterStandardOutput(runInfo(
        module, args.operands, InfoOptions{args.check, args.verbose, args.json, args.streamLimit}));
}

// ---- The tables of the command line ----

constexpr const char* infoForms[] = {"FILE..."};
constexpr Option infoOptions[] = {
    {"--check", nullptr, nullptr,
     "also decode the whole file (fltLoad for XPM) and say whether it loads; a warning names "
     "the color names that the module reads as red",
     [](Arguments& args, const std::string&) { args.check = true; }},
    {"--verbose", "-v", nullptr,
     "also, after decoding: the form (palette, many colors without palette or the module's "
     "byte form), the distinct colors, "
     "whether the None color occurs, the size in memory, and the color names whose color "
     "differs from X11's rgb.txt",
     [](Arguments& args, const std::string&) { args.verbose = true; }},
    {"--json", nullptr, nullptr,
     "one JSON object per file and line instead, after decoding: file, format, width, height, "
     "depth (bits per pixel, or a PNG's bit depth), color_type (PNG), bytes (XPM), loads, form, "
     "colors, transparent, none (XPM: whether a color line says None, and opaque pixels of its "
     "color), warnings and errors; errors also on standard error",
     [](Arguments& args, const std::string&) { args.json = true; }},
};

constexpr const char* viewForms[] = {"FILE..."};
constexpr Option viewOptions[] = {
    {"--color", nullptr, nullptr,
     "color escapes with half blocks, even when not writing to a terminal: 24-bit when "
     "COLORTERM says truecolor or 24bit, else the 256-color palette",
     [](Arguments& args, const std::string&) { args.color = true; }, true, true},
    {"--no-color", nullptr, nullptr,
     "plain text: one character per pixel pair from the ramp \".,:-=+*#%@\", dark to bright. "
     "(black is '.', clear a blank). Without either, color is used when standard output is a "
     "terminal, unless NO_COLOR is set and not empty or TERM is dumb",
     [](Arguments& args, const std::string&) { args.color = false; }},
    {"--opaque", nullptr, nullptr, "draw the None color (#B2C0DC) as a color, not as transparent",
     [](Arguments& args, const std::string&) { args.opaque = true; }},
    {"--size", nullptr, "CxL", "fit C columns and L lines instead of the terminal's size",
     [](Arguments& args, const std::string& value) { args.size = parseSize(value); }},
};

constexpr const char* convertForms[] = {"IN OUT", "IN... --output-dir DIR"};
constexpr Option convertOptions[] = {
    {"--depth", nullptr, "N",
     "bits per pixel of the XPM file written: 8 (the default: a standard file of at most 256 "
     "colors, reduced with libimagequant when the picture has more, with a note), 16 (RGB "
     "5-5-5), 24 (RGB) or 32 (RGB and alpha). Depths 16, 24 and 32 are the module's byte form, "
     "which keeps every color but which only this module reads",
     [](Arguments& args, const std::string& value) { args.depth = parseDepth(value); }},
    {"--jobs", "-j", "N",
     "convert a batch in N processes at once, each taking the next file as it is free "
     "(default: one for every core; 1 converts one file after the other). Outputs and messages "
     "are the same as one after the other, in the order of the files",
     [](Arguments& args, const std::string& value) { args.jobs = parseJobs(value); }},
    {"--no-dither", nullptr, nullptr, "reduce colors without dithering",
     [](Arguments& args, const std::string&) { args.reduction.ditherLevel = 0; }},
    {"--dither", nullptr, "LEVEL",
     "how strongly a reduction diffuses each pixel's error to its neighbours, from 0 (as "
     "--no-dither) to 1 (full Floyd-Steinberg); default 0.6",
     [](Arguments& args, const std::string& value) {
         args.reduction.ditherLevel = parseDitherLevel(value);
     }},
    {"--speed", nullptr, "N",
     "libimagequant's speed when colors are reduced: 1 (slowest, least error) to 10 (fastest); "
     "default 7 when dithering, else 3",
     [](Arguments& args, const std::string& value) {
         args.reduction.speed = parseWhole(value, "--speed", 1, 10);
     }},
    {"--quality", nullptr, "N",
     "the quality, 0 to 100, that a reduction aims for: below 100 it may keep fewer than 256 "
     "colors where they suffice; default 100",
     [](Arguments& args, const std::string& value) {
         args.reduction.quality = parseWhole(value, "--quality", 0, 100);
     }},
    {"--opaque", nullptr, nullptr, "keep the None color of an XPM input as a color",
     [](Arguments& args, const std::string&) { args.opaque = true; }},
    {"--to", nullptr, "xpm|png", "the format of the outputs",
     [](Arguments& args, const std::string& value) { args.to = parseFormat(value); }},
    {"--output-dir", nullptr, "DIR", "write every output into DIR",
     [](Arguments& args, const std::string& value) { args.outputDir = value; }},
    {"--recursive", "-r", nullptr,
     "with --output-dir: a directory among the inputs has its XPM and PNG files, in its whole "
     "tree, converted into the same tree under DIR (without it, a directory is skipped with a "
     "message)",
     [](Arguments& args, const std::string&) { args.recursive = true; }},
};

constexpr Command commands[] = {
    {"info", "width, height, bits per pixel and size in bytes of each file", infoForms,
     "Reports what the module's fltInfo finds in each XPM file, and the size of PNG files:\n"
     "  FILE: WIDTH x HEIGHT pixels, BITS bits per pixel, SIZE bytes\n"
     "  FILE: WIDTH x HEIGHT pixels, PNG, BITS-bit TYPE\n"
     "SIZE is the kernel bitmap's, rows padded to 4 bytes; a PNG file's bit depth and color\n"
     "type (gray, gray+alpha, palette, RGB, RGBA) come from its header alone. A picture\n"
     "wider or higher than 32767 pixels, which the module does not load, is marked so.\n"
     "A file that cannot be read gets a line on standard error saying what is wrong; the\n"
     "exit status is then 1.\n",
     infoOptions, checkFiles, runInfoCommand},
    {"view", "the pictures in the terminal", viewForms,
     "Draws each XPM or PNG picture in the terminal, two pixels per character cell, fitted to\n"
     "the terminal: a larger picture is scaled down to fit its width and height (each cell\n"
     "the average of the pixels it covers), a smaller one enlarged by a whole factor.\n"
     "Several files are drawn one after the other, each after a line with its name.\n",
     viewOptions, checkFiles, runView},
    {"convert",
     "XPM to PNG, PNG to XPM or XPM to XPM: IN's format by its bytes, OUT's by --to or its "
     "extension",
     convertForms,
     "Converts XPM to PNG, PNG to XPM, or XPM to XPM. IN is XPM or PNG by its first bytes,\n"
     "whatever its name; OUT by --to, else by its extension (.xpm, .png), and the two must\n"
     "agree. '-' as IN reads standard input, '-' as OUT writes standard output in the format\n"
     "that --to gives. OUT may be a directory: the output is then IN's name in it with the\n"
     "other format's extension, or --to's. With --output-dir every file named is an input,\n"
     "written the same way into DIR, which is created when missing; two inputs that would\n"
     "write one output, or an output that is another of the inputs, are refused before\n"
     "anything is written. A failed input is reported and the others are still converted,\n"
     "and the exit status is then 1.\n"
     "The array in a written XPM file is named after OUT's file name up to its first '.'.\n"
     "OUT is written beside it without a name and named only when complete, so a failed or\n"
     "killed conversion leaves an existing OUT as it was; a symbolic link as\n"
     "OUT is written through to its target. An OUT that exists and is no regular file (a\n"
     "FIFO, a device) is written into directly, never replaced.\n"
     "In files whose color lines say None, the None color (#B2C0DC) stands for transparency\n"
     "(its palette entries, or its pixels in a picture of more than 256 colors) and becomes\n"
     "transparent in a PNG. Transparent pixels are written into an XPM file as a color line\n"
     "that says None.\n",
     convertOptions, checkConversions, runConvert},
};

constexpr Option programOptions[] = {
    {"--module", nullptr, "PATH",
     "the filter module to load (default: libxpmfilter.so beside xpmhost, else "
     "in " XPMHOST_MODULE_DIR_FROM_BIN " from it)",
     [](Arguments& args, const std::string& value) { args.modulePath = value; }},
    {"--stream-limit", nullptr, "SIZE",
     "the most bytes read from an input that is not a regular file (standard input, a pipe, a "
     "device): SIZE bytes, or with K, M or G; default 256M, at most 2G less one byte",
     [](Arguments& args, const std::string& value) { args.streamLimit = parseStreamLimit(value); },
     false},
    {"--max-pixels", nullptr, "N",
     "the most pixels that a picture read may have, from its header, before anything of its "
     "size is allocated: N, or with K, M or G (thousands, millions, billions); default 128M",
     [](Arguments& args, const std::string& value) { args.maxPixels = parseMaxPixels(value); },
     false},
    {"--quiet", "-q", nullptr, "no notes, warnings or progress on standard error; errors stay",
     [](Arguments&, const std::string&) { messagePolicy().quiet = true; }, false},
    {"--strict", nullptr, nullptr,
     "every warning (color names that the module reads as red, ...) is an error of its file: "
     "exit status 1, and convert writes no output for it",
     [](Arguments&, const std::string&) { messagePolicy().strict = true; }, false},
    {"--help", "-h", nullptr, "this text; after a command, that command's help",
     [](Arguments& args, const std::string&) { args.help = true; }, false},
    {"--version", nullptr, nullptr, "the program's version",
     [](Arguments& args, const std::string&) { args.version = true; }, false},
};

constexpr Program program{
    programName, "xpmhost shows, inspects and converts XPM files through the XPM filter module.\n",
    commands, programOptions,
    "'--' ends the options: every later argument is the command or a file, even one that\n"
    "begins with '-'.\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be handled, 2 wrong usage.\n"};

}  // namespace

int host::prepareCommandLine(int argc, char** argv, Arguments& args) {
    try {
        parseArguments(program, argc, argv, args);
        if (args.version) {
            std::cout << programName << " " XPMHOST_VERSION "\n";
            return afterStandardOutput(0);
        }
        if (args.help) {
            std::cout << helpText(program, args.command);
            return afterStandardOutput(0);
        }
        if (args.command == nullptr) throw UsageError{"no command given"};
        setMaxPixels(args.maxPixels);
        args.command->check(args);
    } catch (const UsageError& error) {
        reportError(error.message);
        std::cerr << usageText(program, args.command) << "Try '" << programName
                  << " --help' for more.\n";
        return exitUsage;
    }
    return -1;
}

int main(int argc, char** argv) {
    holdMissingStandardDescriptors();
    prepareImageQuantEnvironment();
    Arguments args;
    if (const int status = prepareCommandLine(argc, argv, args); status >= 0) return status;

    try {
        const Module module(args.modulePath ? *args.modulePath : findModule());
        return args.command->run(module, args);
    } catch (const HostError& error) {
        reportError(error.what());
    } catch (const std::bad_alloc&) {
        reportError("out of memory");
    } catch (const std::exception& error) {
        reportError(error.what());
    }
    return exitFailure;
}
