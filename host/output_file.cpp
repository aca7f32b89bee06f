#include "host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "host/error.h"

namespace host {
namespace {

std::string errorText(const std::string& what) { return what + ": " + std::strerror(errno); }

// A conversion interrupted by a signal removes its temporary file before the signal ends the
// process; so does one stopped by the file-size limit (SIGXFSZ, raised by a write beyond it).
// A signal that the host was started with ignored (as nohup ignores SIGHUP) stays ignored: a
// write beyond the limit then fails as an ordinary write error. Only one output is pending at a
// time.
volatile std::sig_atomic_t pendingDirectory = -1;
char pendingName[64];
constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
struct sigaction previousActions[std::size(cleanupSignals)];
bool handled[std::size(cleanupSignals)];

extern "C" void removePendingAndRaise(int signal) {
    if (pendingDirectory >= 0) unlinkat(pendingDirectory, pendingName, 0);
    pendingDirectory = -1;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void armCleanup(int directory, const std::string& name) {
    if (name.size() >= sizeof pendingName) return;
    std::memcpy(pendingName, name.c_str(), name.size() + 1);
    pendingDirectory = directory;
    struct sigaction action {};
    action.sa_handler = removePendingAndRaise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(cleanupSignals); ++i) {
        sigaction(cleanupSignals[i], nullptr, &previousActions[i]);
        handled[i] = previousActions[i].sa_handler != SIG_IGN;
        if (handled[i]) sigaction(cleanupSignals[i], &action, nullptr);
    }
}

void disarmCleanup() {
    if (pendingDirectory < 0) return;
    pendingDirectory = -1;
    for (size_t i = 0; i < std::size(cleanupSignals); ++i)
        if (handled[i]) sigaction(cleanupSignals[i], &previousActions[i], nullptr);
}

std::string randomSuffix() {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 engine{std::random_device{}() ^ static_cast<unsigned>(getpid())};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string text(6, ' ');
    for (char& c : text) c = letters[pick(engine)];
    return text;
}

// The permission bits of the file that is replaced, or what a new file would get. A name longer
// than the file system takes fails here, before anything is written.
mode_t outputMode(int directory, const std::string& name, const std::string& output) {
    struct stat existing {};
    if (fstatat(directory, name.c_str(), &existing, 0) == 0) return existing.st_mode & 07777;
    if (errno == ENAMETOOLONG) throw HostError(output, errorText("cannot write file"));
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file that `path` finally names: a symbolic link is followed to its target (a relative
// target from the link's directory), so that the output is written through the link and the link
// stays. Other paths are returned as they are.
std::string followLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        std::vector<char> target(4096);
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) return path;
        const std::string text(target.data(), static_cast<size_t>(length));
        const size_t slash = path.rfind('/');
        if (text[0] == '/' || slash == std::string::npos)
            path = text;
        else
            path.replace(slash + 1, std::string::npos, text);
    }
    return path;
}

}  // namespace

OutputFile::OutputFile(const std::string& output) : path_(output) {
    struct stat existing {};
    const bool exists = stat(output.c_str(), &existing) == 0;
    if (!exists && errno == ELOOP) throw HostError(output, errorText("cannot open file"));
    if (exists && S_ISDIR(existing.st_mode)) throw HostError(output, "is a directory");
    const std::string path = followLinks(output);
    const size_t slash = path.rfind('/');
    finalName_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (exists && !S_ISREG(existing.st_mode)) {
        // No O_CREAT, no O_TRUNC: what is written goes into the FIFO or device as it is.
        fd_ = open(output.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw HostError(output, errorText("cannot open file"));
        return;
    }
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    if (finalName_.empty() || finalName_ == "." || finalName_ == "..")
        throw HostError(output, "is a directory");

    directory_ = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) throw HostError(output, errorText("cannot open its directory"));

    // A short name of its own, so that an output name of any length the file system takes
    // leaves room for it.
    mode_t mode = 0;
    try {
        mode = outputMode(directory_, finalName_, output);
    } catch (const HostError&) {
        close(directory_);
        throw;
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempName_ = "xpmhost-" + randomSuffix() + ".tmp";
        fd_ = openat(directory_, tempName_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const std::string message = errorText("cannot create a temporary file beside it");
        close(directory_);
        throw HostError(output, message);
    }
    armCleanup(directory_, tempName_);
    fchmod(fd_, mode);
}

OutputFile::~OutputFile() {
    closeFile();
    if (!committed_ && directory_ >= 0) unlinkat(directory_, tempName_.c_str(), 0);
    disarmCleanup();
    if (directory_ >= 0) close(directory_);
}

std::FILE* OutputFile::stream() {
    if (stream_ == nullptr && fd_ >= 0) {
        stream_ = fdopen(fd_, "wb");
        if (stream_ == nullptr) throw HostError(path_, errorText("cannot write file"));
        fd_ = -1;  // the stream owns it now
    }
    return stream_;
}

void OutputFile::closeFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (fd_ >= 0) close(fd_);
    stream_ = nullptr;
    fd_ = -1;
}

void OutputFile::commit() {
    if (stream_ != nullptr) {
        std::FILE* stream = stream_;
        stream_ = nullptr;
        if (std::fclose(stream) != 0) throw HostError(path_, errorText("cannot write file"));
    }
    if (fd_ >= 0) {
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) throw HostError(path_, errorText("cannot write file"));
    }
    if (directory_ >= 0 &&
        renameat(directory_, tempName_.c_str(), directory_, finalName_.c_str()) != 0)
        throw HostError(path_, errorText("cannot rename the finished file into place"));
    committed_ = true;
}

int anonymousTemporaryFile(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string directory = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // File systems without unnamed files: a new name of its own (O_EXCL follows no link that
    // stands there), removed at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const std::string path = directory + "/xpmhost-" + randomSuffix() + ".tmp";
        fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) unlink(path.c_str());
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw HostError(name, errorText("cannot create a temporary file in " + directory));
    return fd;
}

}  // namespace host
