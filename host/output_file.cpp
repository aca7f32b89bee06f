#include "host/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string_view>
#include <vector>

#include "host/error.h"

namespace host {
namespace {

std::string errorText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The host's named temporary files: "xpmhost-", six letters or digits, ".tmp".
constexpr std::string_view tempPrefix = "xpmhost-";
constexpr std::string_view tempSuffix = ".tmp";
constexpr size_t tempLetters = 6;

bool isTempName(std::string_view name) {
    if (name.size() != tempPrefix.size() + tempLetters + tempSuffix.size() ||
        !name.starts_with(tempPrefix) || !name.ends_with(tempSuffix))
        return false;
    return std::all_of(name.begin() + tempPrefix.size(), name.end() - tempSuffix.size(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A conversion interrupted by a signal removes its named temporary file before the signal ends
// the process; so does one stopped by the file-size limit (SIGXFSZ, raised by a write beyond
// it). A signal that the host was started with ignored (as nohup ignores SIGHUP) stays ignored: a
// write beyond the limit then fails as an ordinary write error. The handlers are set once, when
// the first output is opened; with nothing pending they end the process as the signal would.
// Only one named temporary file is pending at a time.
volatile std::sig_atomic_t pendingDirectory = -1;
char pendingName[64];
constexpr int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
static_assert(tempPrefix.size() + tempLetters + tempSuffix.size() < sizeof pendingName);

extern "C" void removePendingAndRaise(int signal) {
    if (pendingDirectory >= 0) unlinkat(pendingDirectory, pendingName, 0);
    pendingDirectory = -1;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void setCleanupHandlers() {
    static bool set = false;
    if (set) return;
    set = true;
    struct sigaction action {};
    action.sa_handler = removePendingAndRaise;
    sigemptyset(&action.sa_mask);
    for (const int signal : cleanupSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
}

void armCleanup(int directory, const std::string& name) {
    std::memcpy(pendingName, name.c_str(), name.size() + 1);
    pendingDirectory = directory;
}

void disarmCleanup() { pendingDirectory = -1; }

// The cleanup signals held back while a named temporary file is created and made pending, so that
// none comes between the two: one that came before the file is armed would leave it behind, one
// armed before the name is certainly the host's own could remove another's file.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : cleanupSignals) sigaddset(&held, signal);
        sigprocmask(SIG_BLOCK, &held, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

std::string randomTempName() {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 engine{std::random_device{}() ^ static_cast<unsigned>(getpid())};
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string text(tempPrefix);
    for (size_t i = 0; i < tempLetters; ++i) text += letters[pick(engine)];
    return text.append(tempSuffix);
}

// The process's umask, read once (reading it means setting it).
mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t old = umask(0);
        umask(old);
        return old;
    }();
    return mask;
}

// Whether an unnamed file can be given a name: through /proc/self/fd, which needs no privilege.
bool canLinkUnnamedFiles() {
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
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

// How long a named temporary file of the host's must have stood unchanged, its writer gone,
// before another run removes it.
constexpr time_t staleAfterSeconds = 10 * 60;

// Removes the host's own named temporary files that a run killed outright (SIGKILL, a crash, a
// power cut) left in `directory`: only regular files of its pattern, owned by this user, with one
// link, unchanged for staleAfterSeconds, and not locked, which their writer does for as long as it
// lives. Used where files cannot be created without a name; once per directory and process.
void removeStaleTemporaries(int directory) {
    const int listFd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* list = fdopendir(listFd);
    if (list == nullptr) {
        close(listFd);
        return;
    }
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(list)) {
        if (!isTempName(entry->d_name)) continue;
        const int fd =
            openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status {};
        struct stat named {};
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
            status.st_nlink == 1 && now - status.st_mtime >= staleAfterSeconds &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(directory, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == status.st_dev && named.st_ino == status.st_ino)
            unlinkat(directory, entry->d_name, 0);
        close(fd);
    }
    closedir(list);
}

// The directory of an output, kept open while outputs go there: a batch writes all its outputs
// into one directory.
struct OpenDirectory {
    std::string path;
    int fd = -1;
    bool swept = false;  // removeStaleTemporaries ran on it
};
OpenDirectory lastDirectory;

// The directory `path` for outputs, as a descriptor that the caller does not close. Throws
// HostError naming `output`.
int outputDirectory(const std::string& path, const std::string& output) {
    if (lastDirectory.fd >= 0 && lastDirectory.path == path) return lastDirectory.fd;
    const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw HostError(output, errorText("cannot open its directory"));
    if (lastDirectory.fd >= 0) close(lastDirectory.fd);
    lastDirectory = OpenDirectory{path, fd};
    return fd;
}

// A named temporary file in `directory`, created anew (O_EXCL follows no link), locked for as
// long as it is open, and pending removal on a signal. -1 when it cannot be made.
int namedTemporary(int directory, std::string& name) {
    const SignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomTempName();
        const int fd =
            openat(directory, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            armCleanup(directory, name);
            flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    name.clear();
    return -1;
}

// What an output's name stands for: the file that it finally names (a link's target), and
// whether that exists, with its status.
struct NamedFile {
    std::string path;
    bool exists = false;
    struct stat status {};
};

// One look at the name itself; a link is then followed to what it names. A name too long for its
// file system, or a loop of links, throws HostError naming `output`.
NamedFile lookUp(const std::string& output) {
    NamedFile named{output};
    named.exists = lstat(output.c_str(), &named.status) == 0;
    if (named.exists && S_ISLNK(named.status.st_mode)) {
        named.exists = stat(output.c_str(), &named.status) == 0;
        named.path = followLinks(output);
    }
    if (!named.exists && errno == ENAMETOOLONG)
        throw HostError(output, errorText("cannot write file"));
    if (!named.exists && errno == ELOOP) throw HostError(output, errorText("cannot open file"));
    return named;
}

}  // namespace

OutputFile::OutputFile(const std::string& output) : path_(output) {
    const NamedFile named = lookUp(output);
    const bool exists = named.exists;
    const struct stat& existing = named.status;
    const std::string& path = named.path;
    if (exists && S_ISDIR(existing.st_mode)) throw HostError(output, "is a directory");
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
    directory_ = outputDirectory(directory, output);
    setCleanupHandlers();

    // A replaced file keeps its permission bits; a new one gets 0666 less the umask.
    const mode_t mode = exists ? existing.st_mode & 07777 : 0666 & ~processUmask();
    // Without a name until it is complete, where the file system allows it: nothing of it then
    // remains however the host ends.
    if (canLinkUnnamedFiles())
        fd_ = openat(directory_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0) {
        if (!lastDirectory.swept) {
            lastDirectory.swept = true;
            removeStaleTemporaries(directory_);
        }
        // A short name of its own, so that an output name of any length the file system takes
        // leaves room for it.
        fd_ = namedTemporary(directory_, tempName_);
        if (fd_ < 0) throw HostError(output, errorText("cannot create a temporary file beside it"));
    }
    if ((mode & ~processUmask()) != mode || !tempName_.empty()) fchmod(fd_, mode);
}

OutputFile::~OutputFile() {
    closeFile();
    if (!committed_ && !tempName_.empty()) unlinkat(directory_, tempName_.c_str(), 0);
    disarmCleanup();
}

std::FILE* OutputFile::stream() {
    if (stream_ == nullptr && fd_ >= 0) {
        stream_ = fdopen(fd_, "wb");
        if (stream_ == nullptr) throw HostError(path_, errorText("cannot write file"));
        // A buffer of its own size: the C library would look up the file's block size for one.
        setvbuf(stream_, nullptr, _IOFBF, 64 * 1024);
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

// Gives the finished unnamed file `fd` the output's name: at once when the name is free, else
// under a temporary name that is then renamed over the file there.
void OutputFile::linkIntoPlace(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), directory_, finalName_.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
    if (errno != EEXIST) throw HostError(path_, errorText("cannot write file"));
    const SignalsHeld held;
    for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
        std::string name = randomTempName();
        if (linkat(AT_FDCWD, self.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            tempName_ = name;
            armCleanup(directory_, tempName_);
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (tempName_.empty()) throw HostError(path_, errorText("cannot write file"));
}

void OutputFile::commit() {
    // Everything written out first: a name is given only to a complete file.
    if (stream_ != nullptr && std::fflush(stream_) != 0)
        throw HostError(path_, errorText("cannot write file"));
    const int fd = stream_ != nullptr ? fileno(stream_) : fd_;
    const bool unnamed = directory_ >= 0 && tempName_.empty();
    if (unnamed) linkIntoPlace(fd);
    const bool linkedInPlace = unnamed && tempName_.empty();
    const int closed = stream_ != nullptr ? std::fclose(stream_) : close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (closed != 0) {
        const std::string message = errorText("cannot write file");
        if (linkedInPlace) unlinkat(directory_, finalName_.c_str(), 0);
        throw HostError(path_, message);
    }
    if (!tempName_.empty() &&
        renameat(directory_, tempName_.c_str(), directory_, finalName_.c_str()) != 0)
        throw HostError(path_, errorText("cannot rename the finished file into place"));
    committed_ = true;
    disarmCleanup();
}

int anonymousTemporaryFile(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string directory = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // File systems without unnamed files: a new name of its own (O_EXCL follows no link that
    // stands there), removed at once.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const std::string path = directory + "/" + randomTempName();
        fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) unlink(path.c_str());
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw HostError(name, errorText("cannot create a temporary file in " + directory));
    return fd;
}

}  // namespace host
