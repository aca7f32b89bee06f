// xpmhost: shows, inspects and converts XPM files through the filter module.
//
// The program loads libxpmfilter.so with dlopen, finds its entry points with dlsym and serves
// it the stand-in kernel that the program is linked with.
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
#include "host/module.h"
#include "host/view.h"
#include "host/xpm_io.h"

namespace {

using namespace host;

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

constexpr const char* programUsage =
    "usage: xpmhost [--module PATH] info FILE...\n"
    "       xpmhost [--module PATH] view [--color | --no-color] FILE\n"
    "       xpmhost [--module PATH] convert IN OUT [--depth 8|16|24|32]\n"
    "       xpmhost [COMMAND] --help\n";

constexpr const char* programHelp =
    "xpmhost shows, inspects and converts XPM files through the XPM filter module.\n"
    "\n"
    "Commands:\n"
    "  info FILE...      width, height, bits per pixel and size in bytes of each file\n"
    "  view FILE         the picture in the terminal\n"
    "  convert IN OUT    XPM to PNG, PNG to XPM or XPM to XPM, chosen by the extensions\n"
    "\n"
    "Options:\n"
    "  --module PATH     the filter module to load (default: libxpmfilter.so beside xpmhost)\n"
    "  --help            this text; after a command, that command's help\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be handled, 2 wrong usage.\n";

struct Command {
    const char* name;
    const char* usage;
    const char* help;
};

constexpr Command commands[] = {
    {"info", "usage: xpmhost [--module PATH] info FILE...\n",
     "Reports what the module's fltInfo finds in each XPM file:\n"
     "  FILE: WIDTH x HEIGHT pixels, BITS bits per pixel, SIZE bytes\n"
     "A file that is not a readable XPM file gets a line on standard error saying what is\n"
     "wrong; the exit status is then 1.\n"},
    {"view", "usage: xpmhost [--module PATH] view [--color | --no-color] FILE\n",
     "Draws the XPM picture in the terminal, two pixels per character cell, scaled down to the\n"
     "terminal's width when wider.\n"
     "  --color      24-bit color escapes with half blocks, even when not writing to a terminal\n"
     "  --no-color   plain text: one character per pixel pair from the ramp \" .:-=+*#%@\",\n"
     "               dark to bright\n"
     "Without either, color is used when standard output is a terminal.\n"},
    {"convert", "usage: xpmhost [--module PATH] convert IN OUT [--depth 8|16|24|32]\n",
     "Converts by the extensions (.xpm, .png) of IN and OUT: XPM to PNG, PNG to XPM, or XPM\n"
     "to XPM. The array in a written XPM file is named after OUT's file name up to its first\n"
     "'.'. OUT is written under a temporary name beside it and renamed into place only when\n"
     "complete, so a failed conversion leaves an existing OUT as it was.\n"
     "  --depth N    bits per pixel of the XPM file written: 8 (a palette of at most 256\n"
     "               colors), 16 (RGB 5-5-5), 24 (RGB) or 32 (RGB and alpha). Without it an\n"
     "               XPM input keeps its depth, and a PNG input gets 8 when it is opaque and\n"
     "               has at most 256 colors, else 32 when it has transparency, else 24.\n"},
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
    std::optional<bool> color;
    int depth = 0;
    std::vector<std::string> operands;
};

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
        } else if (is("--module")) {
            args.modulePath = value("--module");
        } else if (args.command != nullptr && std::string_view(args.command->name) == "view" &&
                   (arg == "--color" || arg == "--no-color")) {
            args.color = arg == "--color";
        } else if (args.command != nullptr && std::string_view(args.command->name) == "convert" &&
                   is("--depth")) {
            args.depth = parseDepth(value("--depth"), usage);
        } else {
            throw UsageError("unknown option '" + arg + "'", usage);
        }
    }
    return args;
}

void checkOperands(const Arguments& args) {
    const std::string_view name = args.command->name;
    const size_t n = args.operands.size();
    if (name == "info" && n == 0) throw UsageError("info needs a file", args.command->usage);
    if (name == "view" && n != 1) throw UsageError("view takes one file", args.command->usage);
    if (name != "convert") return;
    if (n != 2) throw UsageError("convert takes an input and an output file", args.command->usage);
    const FileKind in = kindOfPath(args.operands[0]);
    const FileKind out = kindOfPath(args.operands[1]);
    if (in == FileKind::unknown || out == FileKind::unknown)
        throw UsageError("cannot tell the format of '" +
                             args.operands[in == FileKind::unknown ? 0 : 1] +
                             "': name it .xpm or .png",
                         args.command->usage);
    if (in == FileKind::png && out == FileKind::png)
        throw UsageError("one of IN and OUT must be an XPM file", args.command->usage);
    if (args.depth != 0 && out != FileKind::xpm)
        throw UsageError("--depth applies to an XPM output only", args.command->usage);
}

void reportError(const std::string& message) { std::cerr << "xpmhost: " << message << '\n'; }

int runInfo(const Module& module, const std::vector<std::string>& files) {
    int status = 0;
    for (const std::string& file : files) {
        try {
            const XpmInfo info = readXpmInfo(module, file);
            std::cout << file << ": " << info.width << " x " << info.height << " pixels, "
                      << info.bitsPerPixel << " bits per pixel, " << info.sizeInBytes << " bytes\n";
        } catch (const HostError& error) {
            std::cout.flush();
            reportError(error.what());
            status = exitFailure;
        }
    }
    return status;
}

int runView(const Module& module, const std::string& file, std::optional<bool> color) {
    const Picture picture = loadXpm(module, file);
    const bool useColor = color.value_or(isatty(STDOUT_FILENO) == 1);
    const int columns = terminalColumns();
    std::cout << (useColor ? renderColor(picture, columns) : renderPlain(picture, columns));
    std::cout.flush();
    return std::cout ? 0 : exitFailure;
}

int run(const Arguments& args) {
    const Module module(args.modulePath.value_or(defaultModulePath()));
    const std::string_view name = args.command->name;
    if (name == "info") return runInfo(module, args.operands);
    if (name == "view") return runView(module, args.operands[0], args.color);
    convert(module, args.operands[0], args.operands[1], args.depth);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    try {
        args = parseArguments(argc, argv);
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
