// The shared library as a host meets it: loaded with dlopen, entry points found with dlsym, and
// the kernel services bound to the ones this process provides.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter/xpmfilter.h"
#include "support/test_support.h"

extern "C" int cHostInfo(const char* modulePath, const char* filePath, ImageInfo* info);

namespace {

using xpmtest::KernelTest;

class ModuleHandle {
public:
    ModuleHandle() : handle_(dlopen(XPM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~ModuleHandle() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    void* get() const { return handle_; }
    void* symbol(const char* name) const { return dlsym(handle_, name); }

private:
    void* handle_;
};

class DlopenTest : public KernelTest {
protected:
    ModuleHandle module;
};

TEST_F(DlopenTest, ExportsTheFourEntryPointsAndNothingOfItsOwn) {
    ASSERT_NE(module.get(), nullptr) << dlerror();
    for (const char* name : {"fltInfo", "fltLoad", "fltSave", "DllMain"}) {
        EXPECT_NE(module.symbol(name), nullptr) << name;
    }
    for (const char* name : {"readChar", "_ZN3xpm8readCharEi", "_ZN3xpm7infoXpmEP11InfoRequest",
                             "_ZN3xpm7loadXpmEP11LoadRequest", "parseColorValue"}) {
        EXPECT_EQ(module.symbol(name), nullptr) << name << " must stay hidden";
    }
}

TEST_F(DlopenTest, InfoThroughTheLoadedModuleUsesThisProcessKernel) {
    ASSERT_NE(module.get(), nullptr) << dlerror();
    auto info = reinterpret_cast<FltInfoFunction>(module.symbol("fltInfo"));
    auto load = reinterpret_cast<FltLoadFunction>(module.symbol("fltLoad"));
    auto save = reinterpret_cast<FltSaveFunction>(module.symbol("fltSave"));
    auto dllMain = reinterpret_cast<int32_t (*)(void*, uint32_t, void*)>(module.symbol("DllMain"));
    ASSERT_TRUE(info && load && save && dllMain);

    EXPECT_EQ(info(nullptr), FLT_ERR_REQUEST);
    EXPECT_EQ(load(nullptr), FLT_ERR_REQUEST);
    EXPECT_EQ(save(nullptr), FLT_ERR_REQUEST);
    EXPECT_EQ(dllMain(module.get(), 1, nullptr), 1);

    const std::string path =
        dir.write("icon.xpm", "/* XPM */\nstatic char *icon[] = {\n\"16 16 2 1\",\n");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    ImageInfo out{};
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = &out;
    EXPECT_EQ(info(&request), FLT_OK);
    krnClose(handle);
    EXPECT_EQ(out.format, 109);
    EXPECT_EQ(out.width, 16);
    EXPECT_EQ(out.height, 16);
    EXPECT_EQ(out.bitsPerPixel, 8);
    EXPECT_EQ(out.sizeInBytes, 256u);
    // The module read through this process's kernel, one byte per read.
    EXPECT_GT(krnTestStats().call(KrnService::read), 0u);
}

TEST_F(DlopenTest, AHostInCUsesTheSameHeader) {
    const std::string path = dir.write("c.xpm", "/*XPM*/\n\"300 2 70000 2\"");
    ImageInfo out{};
    EXPECT_EQ(cHostInfo(XPM_MODULE_PATH, path.c_str(), &out), FLT_OK);
    EXPECT_EQ(out.width, 300);
    EXPECT_EQ(out.bitsPerPixel, 24);
    EXPECT_EQ(out.sizeInBytes, 900u * 2);
    EXPECT_EQ(cHostInfo(XPM_MODULE_PATH, dir.write("not.xpm", "hello").c_str(), &out),
              FLT_ERR_FAILED);
}

}  // namespace
