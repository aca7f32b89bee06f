// Threads calling the module at once, in a program of its own that never switches the kernel's
// accounting on, so that each thread reads on its own short way and no counter's lock orders the
// threads' calls; run under ThreadSanitizer by CI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "support/picture_calls.h"
#include "support/test_support.h"
#include "support/threads.h"

namespace {

using xpmtest::Decoded;

// A 24-bit bitmap whose pixels follow from `seed`, saved in the byte form.
KernelBitmapPtr deepBitmap(int32_t width, int32_t height, int seed) {
    KernelBitmapPtr bitmap(krnCreateBitmap(width, height, 24));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = krnBitmapRow(bitmap.get(), y);
        for (int32_t i = 0; i < width * 3; ++i) row[i] = static_cast<uint8_t>(i * seed + y * 31);
    }
    return bitmap;
}

// Eight threads, each loading a picture and saving a bitmap of its own, round after round, all at
// once: palette and many-color loads, saves of a palette of more than 64 colors (which take a
// symbol list), of a small palette and in the byte form. Every load delivers exactly what it
// delivers alone and every saved file holds exactly the bytes of the same save made alone.
TEST(ModuleThreads, EightThreadsLoadAndSaveDifferentFilesAtOnceExactly) {
    constexpr int threads = 8;
    constexpr int rounds = 6;
    xpmtest::ScratchDir dir;
    std::vector<std::string> inputs;
    std::vector<Decoded> loadedAlone;
    std::vector<KernelBitmapPtr> bitmaps;
    std::vector<std::string> savedAlone;
    for (int t = 0; t < threads; ++t) {
        // The pictures share their symbols, each giving them other colors (the symbol of color k
        // in one is that of color k + 1 in the next), so that a table or an index that two
        // threads' calls shared would give one thread's colors to the other's pixels.
        const int colors = t % 2 == 0 ? 40 + t : 300 + t;
        inputs.push_back(
            dir.write("in" + std::to_string(t) + ".xpm", xpmtest::picture(colors, 40 + t, 30, t)));
        loadedAlone.push_back(xpmtest::loadFile(inputs.back()));
        ASSERT_EQ(loadedAlone.back().status, FLT_OK) << "thread " << t;
        switch (t % 3) {
            case 0: bitmaps.push_back(xpmtest::paletteBitmap(37, 29, 100, t + 1)); break;
            case 1: bitmaps.push_back(xpmtest::paletteBitmap(33, 25, 12, t + 1)); break;
            default: bitmaps.push_back(deepBitmap(21, 17, t + 1)); break;
        }
        const std::string alone = dir.file("alone" + std::to_string(t) + ".xpm");
        ASSERT_EQ(xpmtest::saveBitmap(bitmaps.back().get(), alone), FLT_OK) << "thread " << t;
        savedAlone.push_back(xpmtest::readFile(alone));
    }

    std::vector<std::string> wrong(threads);
    xpmtest::runConcurrently(threads, [&](int t) {
        const auto i = static_cast<size_t>(t);
        for (int round = 0; round < rounds; ++round) {
            const std::string out = dir.file("out" + std::to_string(t) + ".xpm");
            if (!(xpmtest::loadFile(inputs[i]) == loadedAlone[i])) wrong[i] += " load";
            if (xpmtest::saveBitmap(bitmaps[i].get(), out) != FLT_OK ||
                xpmtest::readFile(out) != savedAlone[i])
                wrong[i] += " save";
        }
    });
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(wrong[static_cast<size_t>(t)], "") << "thread " << t;
    EXPECT_TRUE(krnTestOpenHandles().empty());
    EXPECT_TRUE(krnTestLiveBlocks().empty());
}

}  // namespace
