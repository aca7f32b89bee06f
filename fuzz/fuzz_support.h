// Helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "filter/xpmfilter.h"
#include "kernel/kernel.h"
#include "tests/support/probe_file.h"

namespace xpmfuzz {

// The scratch files that a target has used, removed when the process exits (libFuzzer and the
// replay driver both end through exit()).
struct ScratchFiles {
    std::vector<std::string> paths;
    ScratchFiles() = default;
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;
    ~ScratchFiles() {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};

// A scratch file of this process's own for the input bytes; `suffix` tells a target's files apart.
inline std::string scratchPath(const char* suffix) {
    static ScratchFiles files;
    std::error_code error;
    std::filesystem::path dir = std::filesystem::temp_directory_path(error);  // TMPDIR, TEMP, ...
    if (error) dir = "/tmp";
    std::string path = (dir / ("xpmfuzz-" + std::to_string(getpid()) + suffix)).string();
    if (std::find(files.paths.begin(), files.paths.end(), path) == files.paths.end()) {
        files.paths.push_back(path);
    }
    return path;
}

inline bool writeScratch(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Every call of the module must leave the kernel as it found it.
inline void checkKernelClean(const char* after) {
    if (!krnTestOpenHandles().empty() || !krnTestLiveBlocks().empty() ||
        krnTestStats().invalidFrees != 0 || krnTestStats().invalidHandles != 0) {
        std::fprintf(stderr, "kernel not clean after %s\n", after);
        std::abort();
    }
}

// fltInfo on the file at `path`, which is opened for it and closed after it as a kernel does;
// the kernel must be left clean.
inline StatusCode infoOfFile(const std::string& path, ImageInfo& info) {
    const StatusCode status = xpmtest::probeFile(path, info);
    checkKernelClean("fltInfo");
    return status;
}

}  // namespace xpmfuzz
