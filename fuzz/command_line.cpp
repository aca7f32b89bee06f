// Any bytes as xpmhost's command line: the arguments are the pieces between NUL bytes. The line is
// parsed and checked with the program's own tables, as main() does before it loads the module
// (host/main.cpp is built into this target with its main() renamed). The result must be a command
// to run, or --help, --version or a usage error with its exit status; nothing else may escape.
// Checking a convert command looks at the files it names (stat, and the first bytes of regular
// files), which only reads; --recursive walks the directories it names. So that a run looks at
// nothing but its own empty scratch directory, every name is kept inside it: each input runs in
// that directory, and a slash or a ".." in an argument becomes an underscore or "._".
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"

namespace {

// An empty directory of the run's own, made once and removed at exit. Each input runs with it as
// the working directory, which is then given back: libFuzzer reads and writes its corpus by the
// paths it was given.
std::string scratch;

// Makes the scratch directory the working directory for one input, and gives the previous back.
class InScratchDirectory {
public:
    InScratchDirectory() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (scratch.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            scratch =
                std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/xpmhost-fuzz-XXXXXX";
            if (mkdtemp(scratch.data()) == nullptr) std::abort();
            std::atexit([] { rmdir(scratch.c_str()); });
        }
        if (previous_ < 0 || chdir(scratch.c_str()) != 0) std::abort();
    }
    ~InScratchDirectory() {
        if (fchdir(previous_) != 0) std::abort();
        close(previous_);
    }
    InScratchDirectory(const InScratchDirectory&) = delete;
    InScratchDirectory& operator=(const InScratchDirectory&) = delete;

private:
    int previous_;
};

// `piece` with every path kept to a name in the working directory.
std::string withinScratch(std::string piece) {
    for (char& c : piece)
        if (c == '/') c = '_';
    for (size_t at = piece.find(".."); at != std::string::npos; at = piece.find("..", at + 1))
        piece[at + 1] = '_';
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const InScratchDirectory inScratch;
    std::vector<std::string> pieces{"xpmhost"};
    std::string piece;
    for (size_t i = 0; i < size && pieces.size() < 64; ++i) {
        if (data[i] == 0) {
            pieces.push_back(withinScratch(piece));
            piece.clear();
        } else {
            piece += static_cast<char>(data[i]);
        }
    }
    pieces.push_back(withinScratch(piece));
    std::vector<char*> argv;
    for (std::string& each : pieces) argv.push_back(each.data());
    argv.push_back(nullptr);

    // Help and messages go nowhere.
    std::ostringstream ignored;
    auto* out = std::cout.rdbuf(ignored.rdbuf());
    auto* err = std::cerr.rdbuf(ignored.rdbuf());
    host::Arguments args;
    const int status =
        host::prepareCommandLine(static_cast<int>(argv.size() - 1), argv.data(), args);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    if (status != -1 && status != 0 && status != 2) std::abort();
    if (status == -1 && args.command == nullptr) std::abort();
    return 0;
}
