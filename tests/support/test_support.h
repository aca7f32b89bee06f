// Shared test helpers: a fixture that checks the kernel is left clean, and scratch files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.h"
#include "support/probe_file.h"

namespace xpmtest {

// A scratch directory of its own for every test, removed at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes `bytes` to `name` in the directory and returns the full path.
    std::string write(std::string_view name, std::string_view bytes) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);

// A text of `size` bytes, longer than several kernel buffers if need be, every byte telling its
// position.
std::string positionText(size_t size);

bool fileExists(const std::string& path);

// The files/ folder of the real-file corpus that scripts/fetch-corpus.sh fetches (in
// XPM_CORPUS_DIR, else $HOME/.cache/xpm-corpus, /tmp for an unset HOME), and every *.xpm file
// under it, sorted; empty when it is absent.
std::string corpusDir();
std::vector<std::string> corpusFiles();

// Base fixture: resets the kernel's counters and faults before each test and checks after it
// that the test left no kernel file open and no kernel block live.
class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Asserts that nothing is open or live right now (for checks between calls in one test).
    static void expectKernelClean();

    ScratchDir dir;
};

}  // namespace xpmtest
