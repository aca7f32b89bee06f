// Batches on several cores: the files of a batch converted by worker processes, each taking the
// next file as it becomes free, with what each file reports written in the order of the files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace host {

// The number of cores that the process may run on (at least 1).
unsigned availableCores();

struct BatchTasks {
    size_t count = 0;
    // Does task i and tells whether it succeeded. What it writes to std::cerr is its report.
    std::function<bool(size_t)> run;
    // The file of task i, for the message about a worker that ended during it.
    std::function<std::string(size_t)> name;
    // Called in order of the tasks, once each, with its report, which it writes to standard
    // error (with a progress line, if it likes).
    std::function<void(size_t, const std::string&)> done;
};

// Runs the tasks on `jobs` worker processes (forked from this one, so after the module is
// loaded) and returns whether all succeeded. Reports are handed to tasks.done in the order of the
// tasks, each as soon as the ones before it are done. A failed task does not stop the others;
// a worker that ends during a task (a crash) fails that task with a message and another worker
// takes its place. SIGINT, SIGTERM, SIGHUP and SIGQUIT are passed on to the workers, which
// remove what they were writing, and then end this process too.
bool runInWorkers(const BatchTasks& tasks, unsigned jobs);

}  // namespace host
