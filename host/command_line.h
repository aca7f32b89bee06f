// The command line as tables: each command with its usage forms, options and function, and the
// options that any command takes. The parser reads the tables, and the usage lines and help
// texts are made from them, so that they list exactly the options that the parser takes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/convert.h"
#include "host/input.h"
#include "host/module.h"
#include "host/view.h"

namespace host {

struct Command;

// Everything that a command line can say; each option sets its own field.
struct Arguments {
    const Command* command = nullptr;
    bool help = false;
    bool version = false;
    std::optional<std::string> modulePath;
    uint64_t streamLimit = defaultStreamLimit;
    uint64_t maxPixels = defaultMaxPixels;
    std::optional<bool> color;
    std::optional<ViewSize> size;
    bool check = false;
    bool verbose = false;
    bool json = false;
    bool opaque = false;
    DepthOptions reduction;
    int depth = 0;
    FileKind to = FileKind::unknown;
    std::optional<std::string> outputDir;
    unsigned jobs = 0;  // worker processes of a batch; 0 for one for every core
    bool recursive = false;
    std::vector<std::string> operands;
};

// A command line that does not fit the tables; printed with the usage of the command given.
struct UsageError {
    std::string message;
};

struct Option {
    const char* name;       // "--depth"
    const char* shortName;  // "-v", or null
    const char* value;      // what the value stands for ("N", "PATH"), or null for a flag
    const char* help;       // one paragraph, wrapped to fit the help text
    // Sets the option's field from its value (empty for a flag); throws UsageError.
    void (*set)(Arguments& args, const std::string& value);
    // Usage lines show it: always for a command's own options unless its form names it.
    bool inUsage = true;
    // Usage lines show it with the next option as one choice: [--color | --no-color].
    bool orNext = false;
};

struct Command {
    const char* name;
    const char* summary;                 // one line in the program's help
    std::span<const char* const> forms;  // what follows the options in each usage line
    const char* description;             // the help text above the options
    std::span<const Option> options;
    void (*check)(const Arguments& args);  // refuses operands that do not fit: UsageError
    int (*run)(const Module& module, const Arguments& args);
};

struct Program {
    const char* name;
    const char* description;
    std::span<const Command> commands;
    std::span<const Option> options;  // before or after any command
    const char* closing;              // the help text below the options
};

// Fills `args` from argv[1..argc) as far as it goes, so that a UsageError can be told with the
// usage of the command given. An option's value follows '=' or is the next argument; "--" makes
// every later argument an operand, and so is "-" and anything not starting with '-'.
void parseArguments(const Program& program, int argc, char** argv, Arguments& args);

// Parses and checks the command line with xpmhost's own tables (in main.cpp), as its main() does
// before it loads the module: -1 when args.command is to run, else the exit status of --help or
// --version (0) or of a usage error (2), whose text is then printed.
int prepareCommandLine(int argc, char** argv, Arguments& args);

// The usage lines of a command, or of every command for null.
std::string usageText(const Program& program, const Command* command);

// The usage and the help of a command, or of the program for null.
std::string helpText(const Program& program, const Command* command);

}  // namespace host
