/*
 * Gives tests their scratch files, predictable texts, kernel checks and corpus paths. A KernelTest
 * owns its ScratchDir as a member, so the directory exists before SetUp() and outlasts TearDown().
 * The kernel's test state is shared by the whole program, which is why the fixture resets it on
 * both sides of a test.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace xpmtest {

// A new directory under the system's temporary directory, with a random name (the portable
// equivalent of mkdtemp): creating a directory that exists fails, so a name is never shared.
ScratchDir::ScratchDir() {
    // Seeded once per program; later directories continue the same sequence.
    static std::mt19937_64 random{std::random_device{}()};
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    // An existing directory makes create_directory return false without an error, so another name
    // is tried; a real error ends the loop.
    for (int attempt = 0; attempt < 100 && !error; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "xpmtest.%016llx",
                      static_cast<unsigned long long>(random()));
        const std::filesystem::path candidate = base / name;
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
    }
    ADD_FAILURE() << "cannot create a scratch directory: " << error.message();
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(std::string_view name, std::string_view bytes) const {
    const std::string full = file(name);
    // Binary mode keeps line ends as given; the stream closes on return, before the caller uses
    // the path.
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string.
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string positionText(size_t size) {
    std::string text(size, '\0');
    // The i / 251 term shifts the 26-letter cycle, so blocks do not simply repeat: byte 251 is
    // 'q', where i * 7 alone would give 'p'.
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

void KernelTest::SetUp() { krnTestReset(); }

void KernelTest::TearDown() {
    // Must come before the reset, which clears the counters being checked.
    expectKernelClean();
    krnTestReset();
}

void KernelTest::expectKernelClean() {
    EXPECT_TRUE(krnTestOpenHandles().empty()) << "a kernel file handle is still open";
    EXPECT_TRUE(krnTestLiveBlocks().empty()) << "a kernel block is still live";
    EXPECT_EQ(krnTestStats().invalidFrees, 0u) << "a block was freed that was not live";
    EXPECT_EQ(krnTestStats().invalidHandles, 0u) << "a file service got a handle that was not open";
}

std::string corpusDir() {
    // A variable set to nothing counts as unset.
    if (const char* dir = std::getenv("XPM_CORPUS_DIR"); dir != nullptr && *dir != '\0') {
        return std::string(dir) + "/files";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.cache/xpm-corpus/files";
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    std::error_code failure;
    const std::filesystem::path root = corpusDir();
    if (!std::filesystem::is_directory(root, failure)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, failure)) {
        if (!entry.is_regular_file()) continue;
        std::string extension = entry.path().extension().string();
        // Lowercased so that .XPM matches too.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".xpm") files.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting gives each run the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace xpmtest
