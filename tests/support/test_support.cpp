#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace xpmtest {

ScratchDir::ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "xpmtest.XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a scratch directory";
    }
    path_ = templ;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(std::string_view name, std::string_view bytes) const {
    const std::string full = file(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

void KernelTest::SetUp() { krnTestReset(); }

void KernelTest::TearDown() {
    expectKernelClean();
    krnTestReset();
}

void KernelTest::expectKernelClean() {
    EXPECT_TRUE(krnTestOpenHandles().empty()) << "a kernel file handle is still open";
    EXPECT_TRUE(krnTestLiveBlocks().empty()) << "a kernel block is still live";
    EXPECT_EQ(krnTestStats().invalidFrees, 0u) << "a block was freed that was not live";
    EXPECT_EQ(krnTestStats().invalidHandles, 0u) << "a file service got a handle that was not open";
}

}  // namespace xpmtest
