/*
 * Opens libimagequant at run time and hands out its functions as one struct of pointers, kept for
 * the rest of the process. The first imageQuant() call does the loading; later calls share its
 * result, good or bad. prepareImageQuantEnvironment() must run before that, because the OpenMP
 * runtime reads its variables when it is loaded.
 */
#include "host/imagequant.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "host/error.h"

namespace host {
namespace {

// The functions may be called only while failure is empty; otherwise some or all of them are null.
struct Loaded {
    ImageQuant functions{};
    std::string failure;  // why the library could not be loaded, or empty
};

// `symbol` of `library` as a pointer of the type of `into`; false when it is missing.
template <typename Function>
bool find(void* library, const char* symbol, Function& into) {
    void* found = dlsym(library, symbol);
    into =
        reinterpret_cast<Function>(found);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    return found != nullptr;
}

Loaded load() {
    Loaded loaded;
    // The library stays loaded until the process ends.
    void* library = dlopen(XPMHOST_IMAGEQUANT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror may return null, which a std::string cannot be built from, so the library's name
        // stands in.
        const char* error = dlerror();
        loaded.failure = error != nullptr ? error : XPMHOST_IMAGEQUANT_LIBRARY;
        return loaded;
    }
    ImageQuant& f = loaded.functions;
    // The chain stops at the first missing symbol and leaves the later pointers null.
    const bool all = find(library, "liq_attr_create", f.attrCreate) &&
                     find(library, "liq_attr_destroy", f.attrDestroy) &&
                     find(library, "liq_set_max_colors", f.setMaxColors) &&
                     find(library, "liq_set_speed", f.setSpeed) &&
                     find(library, "liq_set_quality", f.setQuality) &&
                     find(library, "liq_image_create_rgba", f.imageCreateRgba) &&
                     find(library, "liq_image_destroy", f.imageDestroy) &&
                     find(library, "liq_image_quantize", f.imageQuantize) &&
                     find(library, "liq_set_dithering_level", f.setDitheringLevel) &&
                     find(library, "liq_write_remapped_image", f.writeRemappedImage) &&
                     find(library, "liq_get_palette", f.getPalette) &&
                     find(library, "liq_result_destroy", f.resultDestroy);
    if (!all) loaded.failure = std::string(XPMHOST_IMAGEQUANT_LIBRARY) + " lacks a function";
    return loaded;
}

}  // namespace

const ImageQuant& imageQuant(const std::string& name) {
    static std::once_flag once;
    static Loaded loaded;
    // load() records a failed load instead of throwing, so call_once counts it as done: each later
    // call throws the same cause under its own picture's name, without another attempt.
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.failure.empty())
        throw HostError(name,
                        "cannot reduce the colors: cannot load libimagequant: " + loaded.failure);
    return loaded.functions;
}

void prepareImageQuantEnvironment() {
    // The final 0 keeps a value that is already set: OMP_NUM_THREADS=1 stays 1, while an unset one
    // becomes 4.
    setenv("OMP_WAIT_POLICY", "PASSIVE", 0);
    setenv("OMP_NUM_THREADS", std::to_string(imageQuantThreads).c_str(), 0);
}

}  // namespace host
