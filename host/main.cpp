// xpmhost: shows, inspects and converts XPM files through the filter module.
//
// The program loads libxpmfilter.so with dlopen, finds its entry points with dlsym and serves
// it the stand-in kernel that the program is linked with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/convert.h"
#include "host/error.h"
#include "host/info.h"
#include "host/input.h"
#include "host/module.h"
#include "host/view.h"
#include "host/xpm_io.h"

namespace {

using namespace host;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr const char* programUsage =
    "usage: xpmhost [--module PATH] info [--check] [--verbose] FILE...\n"
    "       xpmhost [--module PATH] view [--color | --no-color] [--opaque] [--size CxL] FILE...\n"
    "       xpmhost [--module PATH] convert IN OUT [OPTIONS]\n"
    "       xpmhost [--module PATH] convert IN... --output-dir DIR [OPTIONS]\n"
    "       xpmhost [COMMAND] --help | --version\n";

constexpr const char* programHelp =
    "xpmhost shows, inspects and converts XPM files through the XPM filter module.\n"
    "\n"
    "Commands:\n"
    "  info FILE...      width, height, bits per pixel and size in bytes of each file\n"
    "  view FILE...      the pictures in the terminal\n"
    "  convert IN OUT    XPM to PNG, PNG to XPM or XPM to XPM: IN's format by its bytes,\n"
    "                    OUT's by --to or its extension\n"
    "\n"
    "Options:\n"
    "  --module PATH     the filter module to load (default: libxpmfilter.so beside xpmhost,\n"
    "                    else in ../lib from it)\n"
    "  --stream-limit SIZE  the most bytes read from an input that is not a regular file\n"
    "                    (standard input, a pipe, a device): SIZE bytes, or with K, M or G;\n"
    "                    default 256M, at most 2G less one byte\n"
    "  --help            this text; after a command, that command's help\n"
    "  --version         the program's version\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be handled, 2 wrong usage.\n";

struct Command {
    const char* name;
    const char* usage;
    const char* help;
};

constexpr Command commands[] = {
    {"info", "usage: xpmhost [--module PATH] info [--check] [--verbose] FILE...\n",
     "Reports what the module's fltInfo finds in each XPM file, and the size of PNG files:\n"
     "  FILE: WIDTH x HEIGHT pixels, BITS bits per pixel, SIZE bytes\n"
     "  FILE: WIDTH x HEIGHT pixels, PNG\n"
     "A file that cannot be read gets a line on standard error saying what is wrong; the\n"
     "exit status is then 1.\n"
     "  --check        also decode the whole file (fltLoad for XPM) and say whether it loads\n"
     "  --verbose, -v  also, after decoding: the form (palette, many colors without palette\n"
     "                 or the module's byte form), the distinct colors, whether the None color\n"
     "                 occurs, the size in memory\n"},
    {"view",
     "usage: xpmhost [--module PATH] view [--color | --no-color] [--opaque] [--size CxL] FILE...\n",
     "Draws each XPM or PNG picture in the terminal, two pixels per character cell, fitted to\n"
     "the terminal: a larger picture is scaled down to fit its width and height (each cell\n"
     "the average of the pixels it covers), a smaller one enlarged by a whole factor.\n"
     "  --size CxL   fit C columns and L lines instead of the terminal's size\n"
     "  --color      24-bit color escapes with half blocks, even when not writing to a terminal\n"
     "  --no-color   plain text: one character per pixel pair from the ramp \" .:-=+*#%@\",\n"
     "               dark to bright\n"
     "Without either, color is used when standard output is a terminal.\n"
     "  --opaque     draw the None color (#B2C0DC) of an 8-bit picture as a color, not as\n"
     "               transparent\n"
     "Several files are drawn one after the other, each after a line with its name.\n"},
    {"convert",
     "usage: xpmhost [--module PATH] convert IN OUT [OPTIONS]\n"
     "       xpmhost [--module PATH] convert IN... --output-dir DIR [OPTIONS]\n",
     "Converts XPM to PNG, PNG to XPM, or XPM to XPM. IN is XPM or PNG by its first bytes,\n"
     "whatever its name; OUT by --to, else by its extension (.xpm, .png), and the two must\n"
     "agree. '-' as IN reads standard input, '-' as OUT writes standard output in the format\n"
     "that --to gives. OUT may be a directory: the output is then IN's name in it with the\n"
     "other format's extension, or --to's. With --output-dir every file named is an input,\n"
     "written the same way into DIR, which is created when missing; two inputs that would\n"
     "write one output are refused before anything is written. A failed input is reported\n"
     "and the others are still converted, and the exit status is then 1.\n"
     "The array in a written XPM file is named after OUT's file name up to its first '.'.\n"
     "OUT is written under a temporary name beside it and renamed into place only when\n"
     "complete, so a failed conversion leaves an existing OUT as it was; a symbolic link as\n"
     "OUT is written through to its target. An OUT that exists and is no regular file (a\n"
     "FIFO, a device) is written into directly, never replaced.\n"
     "In 8-bit pictures the None color (#B2C0DC) stands for transparency: its palette entries\n"
     "become transparent in a PNG, and transparent pixels of a PNG become that color.\n"
     "  --depth N       bits per pixel of the XPM file written: 8 (a palette of at most 256\n"
     "                  colors, reduced with libimagequant when the picture has more), 16\n"
     "                  (RGB 5-5-5), 24 (RGB) or 32 (RGB and alpha). Without it an XPM input\n"
     "                  keeps its depth, and a PNG input gets 8 when its pixels are opaque or\n"
     "                  fully transparent and it has at most 256 colors, else 32 when it has\n"
     "                  transparency, else 24. Depths 16, 24 and 32 are the module's byte\n"
     "                  form, which other XPM readers do not open.\n"
     "  --no-dither     reduce colors for --depth 8 without dithering\n"
     "  --opaque        keep the None color of an 8-bit XPM input as a color\n"
     "  --to xpm|png    the format of the outputs\n"
     "  --output-dir DIR  write every output into DIR\n"},
};

const Command* findCommand(std::string_view name) {
    for (const Command& command : commands)
        if (name == command.name) return &command;
    return nullptr;
}

class UsageError {
public:
    UsageError(std::string message, const char* usage)
        : message(std::move(message)), usage(usage) {}
    std::string message;
    const char* usage;
};

struct Arguments {
    const Command* command = nullptr;
    bool help = false;
    std::optional<std::string> modulePath;
    uint64_t streamLimit = defaultStreamLimit;
    bool version = false;
    std::optional<bool> color;
    std::optional<ViewSize> size;
    bool check = false;
    bool verbose = false;
    bool opaque = false;
    bool dither = true;
    int depth = 0;
    FileKind to = FileKind::unknown;
    std::optional<std::string> outputDir;
    std::vector<std::string> operands;
};

ViewSize parseSize(const std::string& text, const char* usage) {
    const size_t x = text.find('x');
    const auto number = [&](const std::string& part) {
        if (part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) == 0)
            throw UsageError("--size must be COLUMNSxLINES, such as 80x24, not '" + text + "'",
                             usage);
        return std::stoi(part);
    };
    if (x == std::string::npos) number("");
    return ViewSize{number(text.substr(0, x)), number(text.substr(x + 1))};
}

FileKind parseFormat(const std::string& text, const char* usage) {
    if (text == "xpm") return FileKind::xpm;
    if (text == "png") return FileKind::png;
    throw UsageError("--to must be xpm or png, not '" + text + "'", usage);
}

// A size in bytes, or in kilo-, mega- or gigabytes (powers of 1024) with a K, M or G after it.
uint64_t parseStreamLimit(const std::string& text, const char* usage) {
    const auto bad = [&] {
        return UsageError(
            "--stream-limit must be a size such as 300M, from 1 byte to 2G less one, "
            "not '" +
                text + "'",
            usage);
    };
    const size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || text.size() > 12) throw bad();
    const std::string suffix = digits == std::string::npos ? "" : text.substr(digits);
    int shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (!suffix.empty())
        throw bad();
    const uint64_t number = std::stoull(text.substr(0, digits));
    if (number == 0 || number > (maxStreamLimit >> shift)) throw bad();
    return number << shift;
}

int parseDepth(const std::string& text, const char* usage) {
    if (text == "8" || text == "16" || text == "24" || text == "32") return std::stoi(text);
    throw UsageError("--depth must be 8, 16, 24 or 32, not '" + text + "'", usage);
}

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* usage = args.command != nullptr ? args.command->usage : programUsage;
        const std::string_view command = args.command != nullptr ? args.command->name : "";
        // An option's value either follows "=" or is the next argument.
        const auto value = [&](const std::string& option) -> std::string {
            if (arg.size() > option.size() && arg[option.size()] == '=')
                return arg.substr(option.size() + 1);
            if (i + 1 >= argc) throw UsageError(option + " needs a value", usage);
            return argv[++i];
        };
        const auto is = [&](const std::string& option) {
            return arg == option || arg.rfind(option + "=", 0) == 0;
        };

        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            if (args.command == nullptr) {
                args.command = findCommand(arg);
                if (args.command == nullptr)
                    throw UsageError("unknown command '" + arg + "'", programUsage);
            } else {
                args.operands.push_back(arg);
            }
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (arg == "--version") {
            args.version = true;
        } else if (is("--module")) {
            args.modulePath = value("--module");
        } else if (is("--stream-limit")) {
            args.streamLimit = parseStreamLimit(value("--stream-limit"), usage);
        } else if (command == "view" && (arg == "--color" || arg == "--no-color")) {
            args.color = arg == "--color";
        } else if (command == "info" && arg == "--check") {
            args.check = true;
        } else if (command == "info" && (arg == "--verbose" || arg == "-v")) {
            args.verbose = true;
        } else if (command == "view" && is("--size")) {
            args.size = parseSize(value("--size"), usage);
        } else if ((command == "view" || command == "convert") && arg == "--opaque") {
            args.opaque = true;
        } else if (command == "convert" && is("--depth")) {
            args.depth = parseDepth(value("--depth"), usage);
        } else if (command == "convert" && arg == "--no-dither") {
            args.dither = false;
        } else if (command == "convert" && is("--to")) {
            args.to = parseFormat(value("--to"), usage);
        } else if (command == "convert" && is("--output-dir")) {
            args.outputDir = value("--output-dir");
        } else {
            throw UsageError("unknown option '" + arg + "'", usage);
        }
    }
    return args;
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The format of an input before it is converted, for naming its output and refusing PNG to PNG:
// a regular file's by its first bytes. A stream cannot be looked at without taking its bytes from
// whoever reads it next, so a FIFO or device goes by its extension; a file that cannot be opened
// too, and fails when it is converted. Standard input is unknown.
FileKind peekKind(const std::string& input) {
    if (input == "-") return FileKind::unknown;
    struct stat status {};
    if (stat(input.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return kindOfPath(input);
    const int fd = open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kindOfPath(input);
    uint8_t head[8] = {};
    const ssize_t n = pread(fd, head, sizeof head, 0);
    close(fd);
    return n > 0 && signatureOf(head, static_cast<size_t>(n)) == Signature::png ? FileKind::png
                                                                                : FileKind::xpm;
}

struct Conversion {
    std::string input;
    std::string output;
    FileKind to;  // the output's format
};

// The conversions that a convert command names.
std::vector<Conversion> conversions(const Arguments& args) {
    const char* usage = args.command->usage;
    const auto& files = args.operands;
    std::vector<Conversion> list;
    // The output format for an input written into a directory: --to, else the other one.
    const auto formatFor = [&](const std::string& input, FileKind in) {
        if (args.to != FileKind::unknown) return args.to;
        if (input == "-") throw UsageError("an output for standard input needs --to", usage);
        if (in == FileKind::unknown)
            throw UsageError(
                "cannot tell the format of '" + input + "' before reading it: give --to", usage);
        return in == FileKind::png ? FileKind::xpm : FileKind::png;
    };
    const auto intoDirectory = [&](const std::string& input, const std::string& directory) {
        const FileKind to = formatFor(input, peekKind(input));
        list.push_back({input, outputInDirectory(input, directory, to), to});
    };
    if (args.outputDir) {
        if (files.empty()) throw UsageError("convert needs an input file", usage);
        for (const std::string& input : files) {
            if (input == "-")
                throw UsageError("standard input cannot be one of several inputs", usage);
            intoDirectory(input, *args.outputDir);
        }
    } else {
        if (files.size() != 2)
            throw UsageError("convert takes an input and an output file, or --output-dir", usage);
        const std::string& input = files[0];
        const std::string& output = files[1];
        const FileKind named = output == "-" ? FileKind::unknown : kindOfPath(output);
        if (output == "-" && args.to == FileKind::unknown)
            throw UsageError("writing to standard output needs --to xpm or --to png", usage);
        if (output != "-" && isDirectory(output)) {
            intoDirectory(input, output);
        } else if (args.to == FileKind::unknown && named == FileKind::unknown) {
            throw UsageError(
                "cannot tell the format of '" + output + "': name it .xpm or .png, or give --to",
                usage);
        } else if (args.to != FileKind::unknown && named != FileKind::unknown && named != args.to) {
            throw UsageError("--to " + std::string(extensionOf(args.to)) + " but '" + output +
                                 "' names a" + (named == FileKind::png ? " PNG" : "n XPM") +
                                 " file",
                             usage);
        } else {
            list.push_back({input, output, args.to != FileKind::unknown ? args.to : named});
        }
    }
    std::map<std::string, const std::string*> inputOf;
    for (const Conversion& each : list) {
        if (peekKind(each.input) == FileKind::png && each.to == FileKind::png)
            throw UsageError("one of IN and OUT must be an XPM file", usage);
        if (args.depth != 0 && each.to != FileKind::xpm)
            throw UsageError("--depth applies to an XPM output only", usage);
        // Two inputs of one name would write one output, the second over the first.
        const auto [at, added] = inputOf.emplace(each.output, &each.input);
        if (!added)
            throw UsageError(
                "'" + *at->second + "' and '" + each.input + "' both become '" + each.output + "'",
                usage);
    }
    return list;
}

void checkOperands(const Arguments& args) {
    const std::string_view name = args.command->name;
    const size_t n = args.operands.size();
    if (name == "info" && n == 0) throw UsageError("info needs a file", args.command->usage);
    if (name == "view" && n == 0) throw UsageError("view needs a file", args.command->usage);
    if (name == "convert") conversions(args);
}

void reportError(const std::string& message) { std::cerr << "xpmhost: " << message << '\n'; }

// Every file in turn; several each after a line with its name. A file that fails is reported and
// the others are still shown.
int runView(const Module& module, const Arguments& args) {
    const bool useColor = args.color.value_or(isatty(STDOUT_FILENO) == 1);
    const ViewSize size = args.size.value_or(terminalSize());
    int status = 0;
    for (const std::string& file : args.operands) {
        try {
            const Input input(file, args.streamLimit);
            const Picture picture = loadPicture(
                module, input, args.opaque ? NoneColor::opaque : NoneColor::transparent);
            if (args.operands.size() > 1) std::cout << input.name() << ":\n";
            std::cout << (useColor ? renderColor(fitToView(picture, size))
                                   : renderPlain(fitToView(picture, size)));
        } catch (const HostError& error) {
            std::cout.flush();
            reportError(error.what());
            status = exitFailure;
        }
    }
    std::cout.flush();
    return std::cout ? status : exitFailure;
}

// Creates the --output-dir that does not exist yet, with its missing parents.
void makeOutputDirectory(const std::string& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw HostError(directory, "cannot create the directory: " + error.message());
}

int runConvert(const Module& module, const Arguments& args) {
    const auto pairs = conversions(args);
    if (args.outputDir) makeOutputDirectory(*args.outputDir);
    ConvertOptions options;
    options.depth = args.depth;
    options.none = args.opaque ? NoneColor::opaque : NoneColor::transparent;
    options.dither = args.dither;
    options.streamLimit = args.streamLimit;
    // Progress for a batch, on a terminal only: one line, rewritten for every file.
    const bool progress = pairs.size() > 1 && isatty(STDERR_FILENO) == 1;
    int status = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& [input, output, to] = pairs[i];
        if (progress)
            std::cerr << "\r\x1b[Kxpmhost: [" << i + 1 << "/" << pairs.size() << "] " << input
                      << std::flush;
        try {
            options.to = to;
            convert(module, input, output, options);
        } catch (const HostError& error) {
            if (progress) std::cerr << "\r\x1b[K";
            reportError(error.what());
            status = exitFailure;
        } catch (const std::bad_alloc&) {
            if (progress) std::cerr << "\r\x1b[K";
            reportError(input + ": out of memory");
            status = exitFailure;
        }
    }
    if (progress) std::cerr << "\r\x1b[K" << std::flush;
    return status;
}

int run(const Arguments& args) {
    const Module module(args.modulePath ? *args.modulePath : findModule());
    const std::string_view name = args.command->name;
    if (name == "info")
        return runInfo(module, args.operands,
                       InfoOptions{args.check, args.verbose, args.streamLimit});
    if (name == "view") return runView(module, args);
    return runConvert(module, args);
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    try {
        args = parseArguments(argc, argv);
        if (args.version) {
            std::cout << "xpmhost " XPMHOST_VERSION "\n";
            return 0;
        }
        if (args.help) {
            std::cout << (args.command != nullptr ? args.command->usage : programUsage) << '\n'
                      << (args.command != nullptr ? args.command->help : programHelp);
            return 0;
        }
        if (args.command == nullptr) throw UsageError("no command given", programUsage);
        checkOperands(args);
    } catch (const UsageError& error) {
        std::cerr << "xpmhost: " << error.message << '\n'
                  << error.usage << "Try 'xpmhost --help' for more.\n";
        return exitUsage;
    }

    try {
        return run(args);
    } catch (const HostError& error) {
        reportError(error.what());
    } catch (const std::bad_alloc&) {
        reportError("out of memory");
    }
    return exitFailure;
}
