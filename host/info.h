// The info command: what the module's fltInfo reports for XPM files, the size of PNG files, and
// on request a full decode (--check) and what the picture holds (--verbose).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/module.h"

namespace host {

struct InfoOptions {
    bool check = false;        // decode the whole file and say whether that succeeds
    bool verbose = false;      // form, colors, the None color, size in memory (decodes too)
    bool json = false;         // one JSON object per file on standard output (decodes too)
    uint64_t streamLimit = 0;  // the most bytes read from an input that is not a regular file
};

// Reports every file on standard output and every failure on standard error; returns the exit
// status: 0, or 1 when any file failed.
int runInfo(const Module& module, const std::vector<std::string>& files,
            const InfoOptions& options);

}  // namespace host
