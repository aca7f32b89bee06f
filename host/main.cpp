// xpmhost: shows, inspects and converts XPM files through the filter module.
//
// The program loads libxpmfilter.so with dlopen, finds its entry points with dlsym and serves
// it the stand-in kernel that the program is linked with.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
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
    "       xpmhost [--module PATH] view [--color | --no-color] [--opaque] [--size CxL] FILE\n"
    "       xpmhost [--module PATH] convert IN OUT [OPTIONS]\n"
    "       xpmhost [--module PATH] convert IN... --output-dir DIR --to xpm|png [OPTIONS]\n"
    "       xpmhost [COMMAND] --help | --version\n";

constexpr const char* programHelp =
    "xpmhost shows, inspects and converts XPM files through the XPM filter module.\n"
    "\n"
    "Commands:\n"
    "  info FILE...      width, height, bits per pixel and size in bytes of each file\n"
    "  view FILE         the picture in the terminal\n"
    "  convert IN OUT    XPM to PNG, PNG to XPM or XPM to XPM, chosen by the extensions\n"
    "\n"
    "Options:\n"
    "  --module PATH     the filter module to load (default: libxpmfilter.so beside xpmhost,\n"
    "                    else in ../lib from it)\n"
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
     "  --verbose, -v  also, after decoding: the form (palette or the module's byte form),\n"
     "                 the distinct colors, whether the None color occurs, the size in memory\n"},
    {"view",
     "usage: xpmhost [--module PATH] view [--color | --no-color] [--opaque] [--size CxL] FILE\n",
     "Draws the XPM or PNG picture in the terminal, two pixels per character cell, fitted to\n"
     "the terminal: a larger picture is scaled down to fit its width and height (each cell\n"
     "the average of the pixels it covers), a smaller one enlarged by a whole factor.\n"
     "  --size CxL   fit C columns and L lines instead of the terminal's size\n"
     "  --color      24-bit color escapes with half blocks, even when not writing to a terminal\n"
     "  --no-color   plain text: one character per pixel pair from the ramp \" .:-=+*#%@\",\n"
     "               dark to bright\n"
     "Without either, color is used when standard output is a terminal.\n"
     "  --opaque     draw the None color (#B2C0DC) of an 8-bit picture as a color, not as\n"
     "               transparent\n"},
    {"convert",
     "usage: xpmhost [--module PATH] convert IN OUT [OPTIONS]\n"
     "       xpmhost [--module PATH] convert IN... --output-dir DIR --to xpm|png [OPTIONS]\n",
     "Converts by the extensions (.xpm, .png) of IN and OUT: XPM to PNG, PNG to XPM, or XPM\n"
     "to XPM. '-' as IN reads standard input (XPM or PNG by its first bytes), '-' as OUT\n"
     "writes standard output in the format that --to gives. OUT may be a directory: the\n"
     "output is then IN's name in it with the other format's extension, or --to's. With\n"
     "--output-dir every file named is an input; a failed one is reported and the others\n"
     "are still converted, and the exit status is then 1.\n"
     "The array in a written XPM file is named after OUT's file name up to its first '.'.\n"
     "OUT is written under a temporary name beside it and renamed into place only when\n"
     "complete, so a failed conversion leaves an existing OUT as it was; a symbolic link as\n"
     "OUT is written through to its target.\n"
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

// The (input, output) pairs that a convert command names.
std::vector<std::pair<std::string, std::string>> conversions(const Arguments& args) {
    const char* usage = args.command->usage;
    const auto& files = args.operands;
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto unknownFormat = [&](const std::string& file) {
        return UsageError("cannot tell the format of '" + file + "': name it .xpm or .png", usage);
    };
    // An input of unknown format is XPM or PNG by its first bytes only when read from standard
    // input.
    const auto checkInput = [&](const std::string& input) {
        if (input != "-" && kindOfPath(input) == FileKind::unknown) throw unknownFormat(input);
    };
    // The output format for an input written into a directory: --to, else the other one.
    const auto formatFor = [&](const std::string& input) {
        if (args.to != FileKind::unknown) return args.to;
        if (input == "-") throw UsageError("an output for standard input needs --to", usage);
        return kindOfPath(input) == FileKind::png ? FileKind::xpm : FileKind::png;
    };
    if (args.outputDir) {
        if (files.empty()) throw UsageError("convert needs an input file", usage);
        if (args.to == FileKind::unknown) throw UsageError("--output-dir needs --to", usage);
        for (const std::string& input : files) {
            checkInput(input);
            if (input == "-")
                throw UsageError("standard input cannot be one of several inputs", usage);
            pairs.emplace_back(input, outputInDirectory(input, *args.outputDir, args.to));
        }
    } else {
        if (files.size() != 2)
            throw UsageError("convert takes an input and an output file, or --output-dir", usage);
        const std::string& input = files[0];
        const std::string& output = files[1];
        checkInput(input);
        if (output == "-" && args.to == FileKind::unknown)
            throw UsageError("writing to standard output needs --to xpm or --to png", usage);
        if (output != "-" && isDirectory(output))
            pairs.emplace_back(input, outputInDirectory(input, output, formatFor(input)));
        else if (args.to == FileKind::unknown && kindOfPath(output) == FileKind::unknown)
            throw unknownFormat(output);
        else
            pairs.emplace_back(input, output);
    }
    for (const auto& [input, output] : pairs) {
        // Standard input's format is known only from its data.
        const FileKind in = input == "-" ? FileKind::unknown : kindOfPath(input);
        const FileKind out = args.to != FileKind::unknown ? args.to : kindOfPath(output);
        if (in == FileKind::png && out == FileKind::png)
            throw UsageError("one of IN and OUT must be an XPM file", usage);
        if (args.depth != 0 && out != FileKind::xpm)
            throw UsageError("--depth applies to an XPM output only", usage);
    }
    return pairs;
}

void checkOperands(const Arguments& args) {
    const std::string_view name = args.command->name;
    const size_t n = args.operands.size();
    if (name == "info" && n == 0) throw UsageError("info needs a file", args.command->usage);
    if (name == "view" && n != 1) throw UsageError("view takes one file", args.command->usage);
    if (name == "convert") conversions(args);
}

void reportError(const std::string& message) { std::cerr << "xpmhost: " << message << '\n'; }

int runView(const Module& module, const Arguments& args) {
    const Input input(args.operands[0]);
    const Picture picture =
        loadPicture(module, input, args.opaque ? NoneColor::opaque : NoneColor::transparent);
    const bool useColor = args.color.value_or(isatty(STDOUT_FILENO) == 1);
    const Picture fitted = fitToView(picture, args.size.value_or(terminalSize()));
    std::cout << (useColor ? renderColor(fitted) : renderPlain(fitted));
    std::cout.flush();
    return std::cout ? 0 : exitFailure;
}

int runConvert(const Module& module, const Arguments& args) {
    const auto pairs = conversions(args);
    ConvertOptions options;
    options.depth = args.depth;
    options.none = args.opaque ? NoneColor::opaque : NoneColor::transparent;
    options.dither = args.dither;
    options.to = args.to;
    // Progress for a batch, on a terminal only: one line, rewritten for every file.
    const bool progress = pairs.size() > 1 && isatty(STDERR_FILENO) == 1;
    int status = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& [input, output] = pairs[i];
        if (progress)
            std::cerr << "\r\x1b[Kxpmhost: [" << i + 1 << "/" << pairs.size() << "] " << input
                      << std::flush;
        try {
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
        return runInfo(module, args.operands, InfoOptions{args.check, args.verbose});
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
