// libimagequant, loaded when a picture first needs its colors reduced: a conversion that reduces
// nothing does not load it, nor the OpenMP runtime that it brings, which together cost more at
// start-up than converting an icon.
#pragma once

#include <libimagequant.h>

#include <string>

namespace host {

// The functions of libimagequant that the host calls.
struct ImageQuant {
    decltype(&liq_attr_create) attrCreate;
    decltype(&liq_attr_destroy) attrDestroy;
    decltype(&liq_set_max_colors) setMaxColors;
    decltype(&liq_set_speed) setSpeed;
    decltype(&liq_set_quality) setQuality;
    decltype(&liq_image_create_rgba) imageCreateRgba;
    decltype(&liq_image_destroy) imageDestroy;
    decltype(&liq_image_quantize) imageQuantize;
    decltype(&liq_set_dithering_level) setDitheringLevel;
    decltype(&liq_write_remapped_image) writeRemappedImage;
    decltype(&liq_get_palette) getPalette;
    decltype(&liq_result_destroy) resultDestroy;
};

// The library's functions, loaded on the first call (thread-safe). Throws HostError naming
// `name`, the picture that needs them, when the library cannot be loaded.
const ImageQuant& imageQuant(const std::string& name);

// The threads of a reduction. The palette that libimagequant chooses depends on how many threads
// share its loops, so a fixed number gives the same file on every machine and in every worker of
// a batch; past 4 its loops gained nothing on a 15-core machine (bench/reduce_colors.sh).
inline constexpr int imageQuantThreads = 4;

// Sets what the OpenMP runtime that libimagequant brings reads when it is loaded, unless the
// environment sets it already: imageQuantThreads threads (OMP_NUM_THREADS), which sleep while
// they wait for work instead of spinning (OMP_WAIT_POLICY=PASSIVE), so that the cores that a
// reduction leaves idle stay free. Called once at start-up, before any thread is started (setenv
// is not safe beside other threads).
void prepareImageQuantEnvironment();

}  // namespace host
