/*
 * Turns argv into Arguments by looking each word up in the tables of a Program, and builds the
 * usage and help texts from the same tables. parseArguments hands a word either to findOption,
 * whose match then stores its value through its own set function, or to takeOperand, which reads
 * the first plain word as the command. The texts go through usageLines and optionList, with wrap
 * breaking the paragraphs to fit beside a column of names. Nothing is kept between calls, and a
 * misfit in the command line leaves as a UsageError.
 */
#include "host/command_line.h"

#include <algorithm>

namespace host {
namespace {

constexpr size_t textWidth = 79;
// A command's options are listed in its usage lines while a line stays this short.
constexpr size_t usageLineWidth = 100;

// A null option means no match. An absent value differs from an empty one: "--depth=" carries an
// empty value, so the parser does not take the next argument for it.
struct Found {
    const Option* option = nullptr;
    std::optional<std::string> value;  // given after '='
};

// The option that `arg` names, with the value given after '=' for one that takes a value.
Found findOption(std::span<const Option> options, const std::string& arg) {
    for (const Option& option : options) {
        const std::string name = option.name;
        if (arg == name || (option.shortName != nullptr && arg == option.shortName))
            return {&option, std::nullopt};
        if (option.value != nullptr && arg.size() > name.size() &&
            arg.compare(0, name.size(), name) == 0 && arg[name.size()] == '=')
            return {&option, arg.substr(name.size() + 1)};
        // A short option's value may follow it at once, as in -j4.
        const std::string shortName = option.shortName != nullptr ? option.shortName : "";
        if (option.value != nullptr && !shortName.empty() && arg.size() > shortName.size() &&
            arg.compare(0, shortName.size(), shortName) == 0)
            return {&option, arg.substr(shortName.size())};
    }
    return {};
}

void takeOperand(const Program& program, const std::string& arg, Arguments& args) {
    if (args.command != nullptr) {
        args.operands.push_back(arg);
        return;
    }
    // The pointer refers into the program's own table, which must outlive args.
    for (const Command& command : program.commands)
        if (arg == command.name) args.command = &command;
    if (args.command == nullptr) throw UsageError{"unknown command '" + arg + "'"};
}

// `text` in lines of at most textWidth columns, each after `indent` spaces; the first line
// continues what is already written up to column `at`.
std::string wrap(const std::string& text, size_t indent, size_t at) {
    std::string out;
    size_t column = at;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const size_t length = end - start;
        // The first test keeps a word too long for any line from leaving an empty line before it.
        // With indent 20 and column 75, a word of 3 ends at column 79 and stays, while one of 4
        // would reach 80 and moves down.
        if (column > indent && column + 1 + length > textWidth) {
            out += '\n';
            column = 0;
        }
        if (column < indent) {
            out.append(indent - column, ' ');
            column = indent;
        } else {
            out += ' ';
            ++column;
        }
        out.append(text, start, length);
        column += length;
        start = end + 1;
    }
    return out + '\n';
}

std::string label(const Option& option) {
    std::string text = option.name;
    if (option.shortName != nullptr) text.append(", ").append(option.shortName);
    if (option.value != nullptr) text.append(" ").append(option.value);
    return text;
}

// "[--a] [--b | --c] [--d N]" for the options that usage lines show, leaving out those that
// `form` names itself.
std::string bracketed(std::span<const Option> options, const std::string& form) {
    std::string text;
    bool open = false;
    for (const Option& option : options) {
        // The form is searched for the name as plain text, so a form with a longer name that
        // contains this one hides it too.
        if (!option.inUsage || form.find(option.name) != std::string::npos) continue;
        text += open ? " | " : text.empty() ? "[" : " [";
        text += option.name;
        if (option.value != nullptr) text.append(" ").append(option.value);
        // An option with orNext leaves its bracket open for the next one shown: "[--color", then "
        // | --no-color]". The last option shown must therefore not set it.
        open = option.orNext;
        if (!open) text += ']';
    }
    return text;
}

// The caller shares `first` across commands, so only the very first line says "usage: "; the
// others get seven blanks to line up with it.
std::string usageLines(const Program& program, const Command& command, bool& first) {
    std::string lines;
    const std::string global = bracketed(program.options, "");
    for (const char* form : command.forms) {
        const std::string head = std::string(first ? "usage: " : "       ") + program.name + " " +
                                 global + " " + command.name + " ";
        std::string options = bracketed(command.options, form);
        // Only the command's own options shrink to "[OPTIONS]"; the program's stay spelled out in
        // the head. The 1 is the blank before the form.
        if (head.size() + options.size() + 1 + std::string(form).size() > usageLineWidth)
            options = "[OPTIONS]";
        lines.append(head).append(options).append(options.empty() ? "" : " ").append(form);
        lines += '\n';
        first = false;
    }
    return lines;
}

// Two-column lines: every option's name and value, and its help beside it.
std::string optionList(std::span<const Option> options) {
    size_t width = 0;
    for (const Option& option : options) width = std::max(width, label(option).size());
    std::string text;
    for (const Option& option : options) {
        const std::string name = "  " + label(option);
        // The 4 is the two blanks before a label plus at least two after the widest one.
        text += name + wrap(option.help, width + 4, name.size());
    }
    return text;
}

}  // namespace

// What was set before a UsageError is thrown stays in args, so the caller still knows the command.
void parseArguments(const Program& program, int argc, char** argv, Arguments& args) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            takeOperand(program, arg, args);
        } else {
            // The program's options are tried first and win over a command's option of the same
            // name. A command's options are known only once the command has been read, so they
            // must follow it.
            Found found = findOption(program.options, arg);
            if (found.option == nullptr && args.command != nullptr)
                found = findOption(args.command->options, arg);
            if (found.option == nullptr) throw UsageError{"unknown option '" + arg + "'"};
            const Option& option = *found.option;
            if (option.value != nullptr && !found.value) {
                if (i + 1 >= argc) throw UsageError{std::string(option.name) + " needs a value"};
                // The next argument is taken as the value whatever it looks like, even "--", and
                // the loop then skips it.
                found.value = argv[++i];
            }
            option.set(args, found.value.value_or(""));
        }
    }
}

std::string usageText(const Program& program, const Command* command) {
    bool first = true;
    if (command != nullptr) return usageLines(program, *command, first);
    std::string text;
    for (const Command& each : program.commands) text += usageLines(program, each, first);
    return text + "       " + program.name + " [COMMAND] --help | --version\n";
}

std::string helpText(const Program& program, const Command* command) {
    std::string text = usageText(program, command) + "\n";
    if (command != nullptr)
        return text + command->description + "\nOptions:\n" + optionList(command->options);
    text += program.description + std::string("\nCommands:\n");
    size_t width = 0;
    // The first form is read without a test, so every command needs at least one.
    for (const Command& each : program.commands)
        width =
            std::max(width, std::string(each.name).size() + 1 + std::string(each.forms[0]).size());
    for (const Command& each : program.commands) {
        const std::string name = std::string("  ") + each.name + " " + each.forms[0];
        text += name + wrap(each.summary, width + 4, name.size());
    }
    return text + "\nOptions:\n" + optionList(program.options) + "\n" + program.closing;
}

}  // namespace host
