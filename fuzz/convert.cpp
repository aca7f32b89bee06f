// Any bytes as the input of `xpmhost convert`, in process, through the host's whole pipeline:
// the format told from the first bytes, the color lines, fltInfo and fltLoad (the module linked
// in), the reduction to 256 colors, the None color lines rewritten and the PNG writer. An XPM
// input is converted to PNG and to XPM, a PNG input to XPM. Every conversion either fails with
// HostError or writes a file that converts again: the module reads what it wrote, and libpng what
// the host wrote.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "filter/xpmfilter.h"
#include "fuzz/fuzz_support.h"
#include "host/convert.h"
#include "host/error.h"
#include "host/input.h"

namespace {

// Converts `in` to `out`; false when the host refused it.
bool converted(const host::Module& module, const std::string& in, const std::string& out,
               host::FileKind to) {
    host::ConvertOptions options;
    options.to = to;
    options.streamLimit = host::defaultStreamLimit;
    try {
        host::convert(module, in, out, options);
        return true;
    } catch (const host::HostError&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = xpmfuzz::scratchPath("-in");
    static const std::string png = xpmfuzz::scratchPath("-out.png");
    static const std::string xpm = xpmfuzz::scratchPath("-out.xpm");
    static const std::string again = xpmfuzz::scratchPath("-again.png");
    static const host::Module module(fltInfo, fltLoad, fltSave);
    // Pictures stay small enough for many runs a second.
    host::setMaxPixels(1 << 16);
    if (!xpmfuzz::writeScratch(in, data, size)) return 0;

    std::ostringstream ignored;  // notes and warnings
    auto* err = std::cerr.rdbuf(ignored.rdbuf());
    const bool isPng = host::signatureOf(data, size) == host::Signature::png;
    if (!isPng && converted(module, in, png, host::FileKind::png) &&
        !converted(module, png, again, host::FileKind::xpm))
        std::abort();
    if (converted(module, in, xpm, host::FileKind::xpm) &&
        !converted(module, xpm, again, host::FileKind::png))
        std::abort();
    std::cerr.rdbuf(err);
    return 0;
}
