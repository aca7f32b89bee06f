// The real-file corpus of scripts/fetch-corpus.sh converted by xpmhost: the transparent pixels of
// every picture are those that libXpm and gdk-pixbuf find (skipped without the corpus).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "peer_readers.h"
#include "png_files.h"
#include "run_host.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Converts the corpus to PNG one folder at a time and compares the pixels that came out
// transparent with what the peer readers see in the source files. Each PNG's alpha becomes one
// bool per pixel, set against every peer view of the same size. A file fails only when no such
// view agrees; a split between readers is just printed.
TEST(HostCorpus, ClearPixelsAreThoseThatLibXpmAndGdkPixbufFind) {
    const std::vector<std::string> files = xpmtest::corpusFiles();
    if (files.empty())
        GTEST_SKIP() << "no XPM corpus in " << xpmtest::corpusDir()
                     << ": run scripts/fetch-corpus.sh to fetch it";
    if (hosttest::libraryPeerViews(files.front()).empty()) GTEST_SKIP() << "no libXpm, gdk-pixbuf";
    // One conversion per folder, whose files have names of their own.
    std::map<std::string, std::vector<std::string>> folders;
    for (const std::string& file : files)
        folders[fs::path(file).parent_path().string()].push_back(file);
    xpmtest::ScratchDir dir;
    std::map<std::string, long> compared, differing;
    long converted = 0, withClearPixels = 0;
    int failures = 0;
    for (const auto& [folder, inFolder] : folders) {
        // Named by the count so far, which grows with each PNG found, so a folder never writes
        // beside the pictures of an earlier one.
        const std::string out = dir.file(std::to_string(converted));
        std::vector<std::string> args{"convert", "--to", "png"};
        args.insert(args.end(), inFolder.begin(), inFolder.end());
        args.insert(args.end(), {"--output-dir", out});
        // The exit code is not checked, since some files may be refused while others convert; the
        // PNG files that exist decide what is compared.
        hosttest::runHost(args);
        for (const std::string& file : inFolder) {
            const std::string png = out + "/" + fs::path(file).stem().string() + ".png";
            if (!xpmtest::fileExists(png)) continue;  // a file that the module refuses
            ++converted;
            const auto read = hosttest::readTestPng(png);
            ASSERT_TRUE(read.ok) << png << ": " << read.error;
            std::vector<bool> clear;
            // Alpha is cut in the middle: 127 counts as clear, 128 does not.
            for (const hosttest::Rgba& p : read.picture.pixels) clear.push_back(p.a < 128);
            withClearPixels += std::find(clear.begin(), clear.end(), true) != clear.end();
            // A file fails when every reader that opens it finds other clear pixels.
            std::vector<std::string> unlike;
            size_t views = 0;
            for (const hosttest::PeerView& view : hosttest::libraryPeerViews(file)) {
                if (!view.opened || view.width != read.picture.width ||
                    view.height != read.picture.height)
                    continue;
                ++views;
                ++compared[view.reader];
                if (view.clear == clear) continue;
                ++differing[view.reader];
                unlike.push_back(view.reader);
            }
            // Of two comparable views, two unlike ones fail the file and one is only printed
            // below. The counter comes last in the condition, so only failing files raise it, and
            // at most 20 are reported.
            if (views > 0 && unlike.size() == views && ++failures <= 20)
                ADD_FAILURE() << file << ": clear pixels unlike every reader's";
            if (!unlike.empty() && unlike.size() < views) {
                std::cout << file << ": clear pixels unlike " << unlike.front() << "'s\n";
            }
        }
    }
    std::cout << converted << " corpus files converted, " << withClearPixels
              << " with clear pixels;";
    // Indexing `differing` adds a zero for a reader that never differed.
    for (const auto& [reader, count] : compared)
        std::cout << " " << reader << ": " << count << " compared, " << differing[reader]
                  << " differ;";
    std::cout << "\n";
}

}  // namespace
