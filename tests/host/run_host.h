// Runs the real xpmhost binary as a child process and collects what it printed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hosttest {

struct RunResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    int signal = 0;     // the signal that ended it, if any
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string workingDirectory;                          // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env;  // set or replaced in the child
};

// Runs xpmhost with `args` (no shell involved) and waits for it.
RunResult runHost(const std::vector<std::string>& args, const RunOptions& options = {});

// Paths of the binaries under test, fixed when the tests are built.
const char* hostPath();
const char* fakeModulePath();
const char* kernelLibraryPath();
const char* examplesDir();

}  // namespace hosttest
