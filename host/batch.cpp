#include "host/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "host/error.h"

namespace host {
namespace {

// The state of one task in the shared page: pending, then done with its outcome.
enum : uint8_t { pending = 0, succeeded = 1, failed = 2, reported = 4 };

// What the workers and the batch's process share: the next task to take, each task's state and
// the task that each worker is doing (-1 for none).
struct Shared {
    std::atomic<size_t> next;
    std::atomic<uint8_t>* states;
    std::atomic<int64_t>* current;
};
static_assert(std::atomic<size_t>::is_always_lock_free &&
              std::atomic<uint8_t>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free);

// A mapping shared with the workers, unmapped when the batch ends.
class SharedPage {
public:
    SharedPage(size_t tasks, size_t workers)
        : size_(sizeof(Shared) + sizeof(std::atomic<int64_t>) * workers + tasks) {
        memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) throw HostError("", "cannot share memory with workers");
        auto* bytes = static_cast<uint8_t*>(memory_);
        shared_ = new (bytes) Shared{};
        shared_->current = new (bytes + sizeof(Shared)) std::atomic<int64_t>[workers];
        for (size_t w = 0; w < workers; ++w) shared_->current[w] = -1;
        shared_->states = new (bytes + sizeof(Shared) + sizeof(std::atomic<int64_t>) * workers)
            std::atomic<uint8_t>[tasks];
    }
    ~SharedPage() { munmap(memory_, size_); }
    SharedPage(const SharedPage&) = delete;
    SharedPage& operator=(const SharedPage&) = delete;
    Shared& operator*() const { return *shared_; }

private:
    size_t size_;
    void* memory_ = nullptr;
    Shared* shared_ = nullptr;
};

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A report travels from a worker as the task's number, the length of the text, and the text.
struct RecordHead {
    uint64_t task;
    uint64_t length;
};

// The signals that end a batch, passed on to its workers.
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void noteStop(int signal) { stopSignal = signal; }

// A worker: the tasks it takes, one after the other, until none are left; each report goes to
// `reports` before the task is marked done. Never returns.
[[noreturn]] void work(const BatchTasks& tasks, Shared& shared, size_t worker, int reports) {
    std::ostringstream captured;
    std::cerr.rdbuf(captured.rdbuf());
    for (;;) {
        const size_t task = shared.next.fetch_add(1);
        if (task >= tasks.count) break;
        shared.current[worker].store(static_cast<int64_t>(task));
        bool ok = false;
        try {
            ok = tasks.run(task);
        } catch (const std::exception& error) {
            reportError(error.what());
        }
        const std::string text = captured.str();
        captured.str("");
        if (!text.empty()) {
            const RecordHead head{task, text.size()};
            std::string record(reinterpret_cast<const char*>(&head), sizeof head);
            record += text;
            if (!writeAll(reports, record.data(), record.size())) _exit(1);
        }
        shared.states[task].store(
            static_cast<uint8_t>((ok ? succeeded : failed) | (text.empty() ? 0 : reported)));
        shared.current[worker].store(-1);
    }
    _exit(0);
}

struct Worker {
    pid_t pid = -1;
    int reports = -1;    // the read end of its pipe, -1 once it has ended
    std::string buffer;  // bytes of records read but not yet complete
};

class Batch {
public:
    Batch(const BatchTasks& tasks, unsigned jobs)
        : tasks_(tasks), page_(tasks.count, jobs), workers_(jobs) {}

    bool run();

private:
    void start(size_t index);
    void readReports(Worker& worker, size_t index);
    void ended(Worker& worker, size_t index, int status);
    void writeReady();
    void stop(int signal);

    const BatchTasks& tasks_;
    SharedPage page_;
    std::vector<Worker> workers_;
    sigset_t unblocked_{};
    std::map<size_t, std::string> reports_;  // received, not yet written
    std::map<size_t, std::string> crashes_;  // tasks whose worker ended during them
    size_t written_ = 0;                     // tasks reported in order so far
    bool allSucceeded_ = true;
};

void Batch::start(size_t index) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw HostError("", "cannot start a worker: pipe failed");
    std::cout.flush();
    std::cerr.flush();
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        throw HostError("", std::string("cannot start a worker: ") + std::strerror(errno));
    }
    if (pid == 0) {
        close(ends[0]);
        for (const Worker& other : workers_)
            if (other.reports >= 0) close(other.reports);
        // Should the batch's process die without passing a signal on, its workers stop too.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        for (const int signal : stopSignals) {
            struct sigaction action {};
            sigaction(signal, nullptr, &action);
            if (action.sa_handler == noteStop) std::signal(signal, SIG_DFL);
        }
        sigprocmask(SIG_SETMASK, &unblocked_, nullptr);
        work(tasks_, *page_, index, ends[1]);
    }
    close(ends[1]);
    workers_[index] = Worker{pid, ends[0], {}};
}

void Batch::readReports(Worker& worker, size_t index) {
    char block[64 * 1024];
    const ssize_t n = read(worker.reports, block, sizeof block);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        close(worker.reports);
        worker.reports = -1;
        int status = 0;
        while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        ended(worker, index, status);
        return;
    }
    worker.buffer.append(block, static_cast<size_t>(n));
    while (worker.buffer.size() >= sizeof(RecordHead)) {
        RecordHead head{};
        std::memcpy(&head, worker.buffer.data(), sizeof head);
        if (worker.buffer.size() - sizeof head < head.length) break;
        reports_[head.task] = worker.buffer.substr(sizeof head, head.length);
        worker.buffer.erase(0, sizeof head + head.length);
    }
}

// A worker has ended: normally when no task is left, else during the task it was doing, which
// then fails; a new worker takes its place while tasks are left.
void Batch::ended(Worker& worker, size_t index, int status) {
    Shared& shared = *page_;
    const int64_t task = shared.current[index].exchange(-1);
    worker.pid = -1;
    if (task < 0 || shared.states[task].load() != pending) return;
    const auto number = static_cast<size_t>(task);
    const std::string how = WIFSIGNALED(status)
                                ? std::string("signal ") + std::to_string(WTERMSIG(status)) + " (" +
                                      strsignal(WTERMSIG(status)) + ")"
                                : "exit status " + std::to_string(WEXITSTATUS(status));
    crashes_[number] = tasks_.name(number) + ": the conversion ended with " + how;
    shared.states[task].store(failed | reported);
    if (shared.next.load() < tasks_.count) start(index);
}

// Writes the reports of the tasks that are done, in order, as far as every earlier one is.
void Batch::writeReady() {
    Shared& shared = *page_;
    while (written_ < tasks_.count) {
        const uint8_t state = shared.states[written_].load();
        if (state == pending) return;
        std::string report;
        if ((state & reported) != 0) {
            const auto found = reports_.find(written_);
            const auto crash = crashes_.find(written_);
            if (found == reports_.end() && crash == crashes_.end())
                return;  // the report is still on its way
            if (found != reports_.end()) report = std::move(found->second);
            if (crash != crashes_.end())
                report += std::string(programName) + ": " + crash->second + "\n";
            reports_.erase(written_);
        }
        if ((state & failed) != 0) allSucceeded_ = false;
        tasks_.done(written_, report);
        ++written_;
    }
}

// Passes the signal on to every worker, waits for them, and ends this process with it.
[[noreturn]] void endWithSignal(std::vector<Worker>& workers, int signal) {
    for (const Worker& worker : workers)
        if (worker.pid > 0) kill(worker.pid, signal);
    for (const Worker& worker : workers)
        if (worker.pid > 0)
            while (waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

bool Batch::run() {
    // The stop signals are blocked but while waiting (ppoll), so that none is missed between a
    // look at the flag and the wait.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : stopSignals) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &unblocked_);
    struct sigaction previous[std::size(stopSignals)];
    for (size_t i = 0; i < std::size(stopSignals); ++i) {
        sigaction(stopSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = noteStop;
        sigemptyset(&action.sa_mask);
        sigaction(stopSignals[i], &action, nullptr);
    }
    for (size_t w = 0; w < workers_.size(); ++w) start(w);

    // Woken at least every tenth of a second, so that reports and progress follow the tasks
    // done by workers that have nothing to report.
    const timespec tick{0, 100'000'000};
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    for (;;) {
        writeReady();
        fds.clear();
        owners.clear();
        for (size_t w = 0; w < workers_.size(); ++w)
            if (workers_[w].reports >= 0) {
                fds.push_back({workers_[w].reports, POLLIN, 0});
                owners.push_back(w);
            }
        if (fds.empty()) break;
        const int ready = ppoll(fds.data(), fds.size(), &tick, &unblocked_);
        if (stopSignal != 0) endWithSignal(workers_, stopSignal);
        if (ready <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents != 0) readReports(workers_[owners[i]], owners[i]);
    }
    writeReady();
    for (size_t i = 0; i < std::size(stopSignals); ++i)
        sigaction(stopSignals[i], &previous[i], nullptr);
    sigprocmask(SIG_SETMASK, &unblocked_, nullptr);
    // Tasks that no worker finished (every one ended): failed, in order.
    for (; written_ < tasks_.count; ++written_) {
        tasks_.done(written_, std::string(programName) + ": " + tasks_.name(written_) +
                                  ": not converted: every worker ended\n");
        allSucceeded_ = false;
    }
    return allSucceeded_;
}

}  // namespace

unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool runInWorkers(const BatchTasks& tasks, unsigned jobs) {
    Batch batch(tasks, jobs);
    return batch.run();
}

}  // namespace host
