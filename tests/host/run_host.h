// Runs the real xpmhost binary as a child process and collects what it printed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hosttest {

// The tests are built with AddressSanitizer, whose shadow memory needs more address space.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitizer = true;
#else
inline constexpr bool addressSanitizer = false;
#endif
#else
inline constexpr bool addressSanitizer = false;
#endif

struct RunResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string out;
    std::string err;
};

struct RunOptions {
    RunOptions() = default;
    RunOptions(std::string directory, std::vector<std::pair<std::string, std::string>> variables)
        : workingDirectory(std::move(directory)), env(std::move(variables)) {}

    std::string workingDirectory;                          // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env;  // set or replaced in the child
    // Standard input: a pipe that carries this text, else /dev/null.
    std::optional<std::string> input;
    // Limits for the child (setrlimit), 0 for none: the largest file it may write and the
    // address space it may use, in bytes.
    unsigned long long fileSizeLimit = 0;
    unsigned long long addressSpaceLimit = 0;
    // Standard error is a terminal (a pseudo-terminal whose text is collected) instead of a file.
    bool stderrTerminal = false;
    // The same for standard output (for output of at most a few kilobytes, which the terminal
    // holds until the child ends).
    bool stdoutTerminal = false;
    // The width that those terminals report (TIOCGWINSZ), 0 for none.
    unsigned short terminalColumns = 0;
    // Standard output is a pipe whose reader takes this many bytes (collected in `out`) and then
    // closes its end, as `| head -c N` does.
    std::optional<size_t> stdoutCutAfter;
    // Signals that the child starts with ignored, as under nohup.
    std::vector<int> ignoredSignals;
    // Standard descriptors (0, 1, 2) that the child starts without, as after `>&-`.
    std::vector<int> closedDescriptors;
    // Called with the child's process id once it runs, before it is waited for.
    std::function<void(pid_t)> whileRunning;
};

// Runs xpmhost with `args` (no shell involved) and waits for it. A child that is still running
// after a minute is ended by SIGALRM, so that a hang fails the test instead of stopping the suite.
RunResult runHost(const std::vector<std::string>& args, const RunOptions& options = {});
// The same for another program, by its path.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// Why this machine cannot give a child a pseudo-terminal (no /dev/pts mounted, no /dev/ptmx):
// the system's reason, for a test that needs RunOptions::stderrTerminal to skip with; nothing
// when one opens.
std::optional<std::string> pseudoTerminalMissing();

// Paths of the binaries under test, fixed when the tests are built.
const char* hostPath();
const char* fakeModulePath();
const char* kernelLibraryPath();
const char* examplesDir();
// ImageMagick's convert as a peer, or "" when the build found none.
const char* imageMagickConvert();

}  // namespace hosttest
