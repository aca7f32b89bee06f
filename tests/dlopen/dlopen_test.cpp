// The shared library as a host meets it: loaded at run time (dlopen, or LoadLibrary on Windows),
// entry points found by name and, where exports are numbered, by number, and the kernel services
// bound to the kernel that this process uses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter/xpmfilter.h"
#include "loaded_entry_points.h"
#include "support/loaded_module.h"
#include "support/test_support.h"

// Loads the module from XPM_MODULE_PATH and checks three things: which names and numbers it
// exports, whether the entry points work through the looked-up pointers, and whether the other
// ways into it reach the same code. DlopenTest gives each test its own LoadedModule, and the tests
// that look up symbols assert isLoaded() before they do so. Lookups return untyped pointers, which
// are cast to the function types of the shared header before a call.
extern "C" int cHostInfo(const char* modulePath, const char* filePath, ImageInfo* info);

namespace {

using xpmtest::KernelTest;
using xpmtest::kExportsHaveNumbers;
using xpmtest::LoadedModule;

class DlopenTest : public KernelTest {
protected:
    LoadedModule module{XPM_MODULE_PATH};
};

struct EntryPoint {
    const char* name;
    unsigned number;
};
constexpr EntryPoint kEntryPoints[] = {
    {"DllMain", FLT_ORDINAL_DLLMAIN},
    {"fltInfo", FLT_ORDINAL_INFO},
    {"fltLoad", FLT_ORDINAL_LOAD},
    {"fltSave", FLT_ORDINAL_SAVE},
};

TEST_F(DlopenTest, ExportsTheFourEntryPointsAndNothingOfItsOwn) {
    ASSERT_TRUE(module.isLoaded()) << module.error();
    for (const EntryPoint& entry : kEntryPoints) {
        EXPECT_NE(module.byName(entry.name), nullptr) << entry.name;
    }
    // Internal functions are tried plain and in their mangled C++ form. DllMain@12 is the 32-bit
    // stdcall decoration: three arguments of 4 bytes each.
    for (const char* name : {"readChar", "_ZN3xpm8readCharEi", "_ZN3xpm7infoXpmEP11InfoRequest",
                             "_ZN3xpm7loadXpmEP11LoadRequest", "parseColorValue", "DllMain@12",
                             "_DllMain@12", "krnOpen"}) {
        EXPECT_EQ(module.byName(name), nullptr) << name << " must stay hidden";
    }
}

TEST_F(DlopenTest, ExportNumbersGiveTheNamedEntryPointsAndTwoToNinetyNineStayEmpty) {
    // GTEST_SKIP returns from the test body, so no lookup by number runs where exports have only
    // names.
    if (!kExportsHaveNumbers) GTEST_SKIP() << "only Windows numbers the exports of a library";
    ASSERT_TRUE(module.isLoaded()) << module.error();
    for (const EntryPoint& entry : kEntryPoints) {
        void* byNumber = module.byNumber(entry.number);
        EXPECT_NE(byNumber, nullptr) << entry.name << " at " << entry.number;
        // Two failed lookups would compare equal here, which is why the null check comes first.
        EXPECT_EQ(byNumber, module.byName(entry.name)) << entry.name << " at " << entry.number;
    }
    // The loop above needs each FLT_ORDINAL_ value to resolve, so none of them may lie from 2 to
    // 99.
    for (unsigned number = 2; number <= 99; ++number) {
        EXPECT_EQ(module.byNumber(number), nullptr) << "number " << number << " is taken";
    }
    for (unsigned number : {103u, 126u, 189u, 282u}) {
        EXPECT_EQ(module.byNumber(number), nullptr) << "number " << number << " is taken";
    }
}

TEST_F(DlopenTest, InfoThroughTheLoadedModuleUsesThisProcessKernel) {
    ASSERT_TRUE(module.isLoaded()) << module.error();
    auto info = reinterpret_cast<FltInfoFunction>(module.byName("fltInfo"));
    auto load = reinterpret_cast<FltLoadFunction>(module.byName("fltLoad"));
    auto save = reinterpret_cast<FltSaveFunction>(module.byName("fltSave"));
    auto dllMain = reinterpret_cast<FltDllMainFunction>(module.byName("DllMain"));
    // The assertion ends the test here if a lookup failed; the calls below would otherwise go
    // through a null pointer.
    ASSERT_TRUE(info && load && save && dllMain);

    EXPECT_EQ(info(nullptr), FLT_ERR_REQUEST);
    EXPECT_EQ(load(nullptr), FLT_ERR_REQUEST);
    EXPECT_EQ(save(nullptr), FLT_ERR_REQUEST);
    EXPECT_EQ(dllMain(module.handle(), 1, nullptr), 1);

    // The file stops after its values line, with no colors and no rows, so fltInfo must succeed on
    // the header alone.
    const std::string path =
        dir.write("icon.xpm", "/* XPM */\nstatic char *icon[] = {\n\"16 16 2 1\",\n");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    ImageInfo out{};
    InfoRequest request = krnMakeInfoRequest(handle, &out);
    EXPECT_EQ(info(&request), FLT_OK);
    // Closed before the results are checked; the EXPECT above does not end the test, so the handle
    // is closed even when fltInfo fails.
    krnClose(handle);
    EXPECT_EQ(out.format, 109);
    EXPECT_EQ(out.width, 16);
    EXPECT_EQ(out.height, 16);
    EXPECT_EQ(out.bitsPerPixel, 8);
    // 16 pixels of 8 bits make a row of 16 bytes, and 16 rows make 256.
    EXPECT_EQ(out.sizeInBytes, 256u);
    // The module read through this process's kernel, one byte per read.
    EXPECT_GT(krnTestStats().call(KrnService::krnRead), 0u);
}

TEST_F(DlopenTest, TheSuitesBuiltInHereCallTheLoadedModule) {
    ASSERT_TRUE(module.isLoaded()) << module.error();
    const xpmtest::LoadedEntryPoints& used = xpmtest::loadedEntryPoints();
    // Equal addresses hold although loadedEntryPoints() has a LoadedModule of its own: loading the
    // same library again in one process yields the copy already loaded.
    EXPECT_EQ(reinterpret_cast<void*>(used.info), module.byName("fltInfo"));
    EXPECT_EQ(reinterpret_cast<void*>(used.load), module.byName("fltLoad"));
    EXPECT_EQ(reinterpret_cast<void*>(used.save), module.byName("fltSave"));
    EXPECT_EQ(reinterpret_cast<void*>(used.dllMain), module.byName("DllMain"));
}

TEST_F(DlopenTest, AHostInCUsesTheSameHeader) {
    // 70000 colors are more than an 8-bit index can tell apart, so 24 bits are expected: 300
    // pixels of 3 bytes give 900 per row, times 2 rows.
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
