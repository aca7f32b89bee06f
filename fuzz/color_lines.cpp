// Any bytes as an XPM file for the host's own reader of color lines (served to the kernel from
// memory, as the host serves a stream): it must return without fault, name each color name once,
// and say nothing of its lines for the module's byte form.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "host/color_lines.h"
#include "kernel/kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name = "input.xpm";
    krnRegisterMemoryFile(name, std::vector<uint8_t>(data, data + size));
    const host::ColorLines lines = host::readColorLines(name);
    krnUnregisterMemoryFile(name);
    const std::set<std::string> distinct(lines.names.begin(), lines.names.end());
    if (distinct.size() != lines.names.size()) std::abort();
    if (lines.byteForm && (!lines.names.empty() || lines.saysNone)) std::abort();
    for (const std::string& red : host::namesReadAsRed(lines))
        if (distinct.count(red) == 0) std::abort();
    return 0;
}
