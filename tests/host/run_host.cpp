#include "run_host.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace hosttest {
namespace {

// The child's output goes to unlinked temporary files, so that neither stream can fill a pipe
// while the other is waited on.
int anonymousFile() {
    char name[] = "/tmp/xpmhost-output.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    unlink(name);
    return fd;
}

std::string readAll(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

std::vector<std::string> childEnvironment(const RunOptions& options) {
    // The machine's X11 color list stays out of the tests, unless a test names a list of its own.
    std::vector<std::pair<std::string, std::string>> set{{"XPMHOST_RGB_TXT", ""}};
    for (const auto& variable : options.env) {
        if (variable.first == set[0].first)
            set[0] = variable;
        else
            set.push_back(variable);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : set)
            if (entry.rfind(name + "=", 0) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : set) env.push_back(name + "=" + value);
    return env;
}

}  // namespace

std::optional<std::string> pseudoTerminalMissing() {
    int controller = -1;
    int terminal = -1;
    if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
        return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    close(controller);
    close(terminal);
    return std::nullopt;
}

RunResult runHost(const std::vector<std::string>& args, const RunOptions& options) {
    return runProgram(hostPath(), args, options);
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = childEnvironment(options);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    // A pseudo-terminal for `fd`, whose controlling side goes to `controller`; else a file.
    const auto terminalOrFile = [&options](bool wanted, int& controller) {
        if (!wanted) return anonymousFile();
        termios raw{};
        cfmakeraw(&raw);  // the text as written, without a carriage return added to newlines
        winsize size{};
        size.ws_col = options.terminalColumns;
        size.ws_row = options.terminalColumns != 0 ? 24 : 0;
        int fd = -1;
        if (openpty(&controller, &fd, nullptr, &raw, &size) != 0)
            throw std::runtime_error("cannot open a pseudo-terminal");
        return fd;
    };
    int outTerminal = -1;  // the pseudo-terminals' controlling sides
    int terminal = -1;
    int out = terminalOrFile(options.stdoutTerminal, outTerminal);
    int err = terminalOrFile(options.stderrTerminal, terminal);
    int inputPipe[2] = {-1, -1};
    if (options.input && pipe2(inputPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe");
    int outputPipe[2] = {-1, -1};
    if (options.stdoutCutAfter && pipe2(outputPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot create a pipe");

    // Everything the child needs is prepared above: between fork and exec it only makes
    // system calls.
    const pid_t child = fork();
    if (child == 0) {
        const auto limit = [](int resource, unsigned long long bytes) {
            if (bytes == 0) return;
            const rlimit value{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
            setrlimit(resource, &value);
        };
        limit(RLIMIT_FSIZE, options.fileSizeLimit);
        limit(RLIMIT_AS, options.addressSpaceLimit);
        for (int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
        // The test process may ignore SIGPIPE itself; the child starts with the default.
        if (options.stdoutCutAfter) ::signal(SIGPIPE, SIG_DFL);
        const int in = options.input ? inputPipe[0] : open("/dev/null", O_RDONLY);
        const int stdoutTarget = options.stdoutCutAfter ? outputPipe[1] : out;
        if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(stdoutTarget, STDOUT_FILENO) < 0 ||
            dup2(err, STDERR_FILENO) < 0)
            _exit(126);
        for (int fd : options.closedDescriptors) close(fd);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        alarm(60);  // survives exec
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    RunResult result;
    if (child < 0) {
        close(out);
        close(err);
        result.err = "cannot start " + program + ": " + std::strerror(errno);
        return result;
    }
    std::string cut;  // what the reader of a cut standard output took
    std::thread reader;
    if (options.stdoutCutAfter) {
        close(outputPipe[1]);
        reader = std::thread([fd = outputPipe[0], limit = *options.stdoutCutAfter, &cut] {
            char buffer[4096];
            while (cut.size() < limit) {
                const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - cut.size()));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                cut.append(buffer, static_cast<size_t>(n));
            }
            close(fd);
        });
    }
    if (options.whileRunning) options.whileRunning(child);
    std::thread feeder;
    if (options.input) {
        close(inputPipe[0]);
        // The child may stop reading early; its end of the pipe then closes and the write fails
        // with EPIPE, which must not end the test process.
        signal(SIGPIPE, SIG_IGN);
        feeder = std::thread([fd = inputPipe[1], &text = *options.input] {
            size_t at = 0;
            while (at < text.size()) {
                const ssize_t n = write(fd, text.data() + at, text.size() - at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
            close(fd);
        });
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (feeder.joinable()) feeder.join();
    if (reader.joinable()) reader.join();
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (options.stdoutCutAfter) {
        close(out);
        result.out = cut;
    } else if (outTerminal >= 0) {
        close(out);
        result.out = readAll(outTerminal);
    } else {
        result.out = readAll(out);
    }
    if (terminal >= 0) {
        // The child has ended; what it wrote waits on the controlling side, which reports an
        // error (EIO) once it is read out and the other side is closed.
        close(err);
        err = terminal;
    }
    result.err = readAll(err);
    return result;
}

const char* hostPath() { return XPMHOST_PATH; }
const char* fakeModulePath() { return XPM_FAKE_MODULE_PATH; }
const char* kernelLibraryPath() { return XPM_KERNEL_LIBRARY_PATH; }
const char* examplesDir() { return XPM_EXAMPLES_DIR; }
const char* imageMagickConvert() { return XPM_IMAGEMAGICK_CONVERT; }

}  // namespace hosttest
