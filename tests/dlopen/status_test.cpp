// Every status the module reports, as a host sees it through the loaded module: the entry points
// here are the loaded module's (see loaded_entry_points.cpp), the kernel is this process's.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "filter/xpmfilter.h"
#include "support/test_support.h"

namespace {

using xpmtest::KernelTest;
using xpmtest::ScratchDir;

// Runs a table of named cases, each a function that provokes one outcome and the status it must
// give. infoOf, loadInto and saveOf build the kernel objects and the request, call the entry point
// and release what they made, so that a case is one expression. Each case gets the scratch
// directory of its own fixture, so the files named a.xpm do not meet. This picture is the valid
// input: one color and two rows of two pixels.
constexpr const char* kTwoByTwo = "/* XPM */\n\"2 2 1 1\",\n\"a c #FF0000\",\n\"aa\",\n\"aa\"\n";

StatusCode infoOf(const std::string& path) {
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    ImageInfo image{};
    InfoRequest request = krnMakeInfoRequest(handle, &image);
    const StatusCode status = fltInfo(&request);
    // A failed open gives -1, which still goes to fltInfo but must not be closed.
    if (handle != -1) krnClose(handle);
    return status;
}

StatusCode loadInto(const std::string& path, int32_t width, int32_t height, int32_t depth,
                    LoadRowCallback rowCallback = nullptr) {
    KernelBitmapPtr bitmap(krnCreateBitmap(width, height, depth));
    // Not a status of the module, so a bitmap that could not be made fails the case instead of
    // passing for a load error.
    if (!bitmap) return -1000;
    LoadRequest request = krnMakeLoadRequest(path.c_str(), bitmap.get());
    // Without a callback argument the request keeps the one that krnMakeLoadRequest set.
    if (rowCallback != nullptr) request.rowCallback = rowCallback;
    return fltLoad(&request);
}

// Saves a 2 x 2 bitmap of 16, 24 or 32 bits (no palette needed) that claims `depth` bits.
StatusCode saveOf(const std::string& path, int32_t depth, SaveRowCallback rowCallback = nullptr) {
    // The pixels are allocated for 32 bits, 8 bytes a row, so a smaller claimed depth stays inside
    // them: 24 bits need 6 bytes, or 8 when padded to a multiple of 4.
    KernelBitmapPtr bitmap(krnCreateBitmap(2, 2, 32));
    if (!bitmap) return -1000;
    bitmap->desc.bitsPerPixel = depth;
    SaveRequest request = krnMakeSaveRequest(path.c_str(), bitmap.get());
    if (rowCallback != nullptr) request.rowCallback = rowCallback;
    return fltSave(&request);
}

// The load must hand this value back unchanged; the case expects 5 itself.
StatusCode rowCallbackReturnsFive(uint32_t, HostBitmap*, uint8_t*, int32_t, int32_t, int32_t,
                                  uint32_t) {
    return 5;
}

// For a save's callback 0 means that no row came, and the save then reports FLT_ERR_FAILED rather
// than the callback's value.
StatusCode rowFetchFails(HostBitmap*, uint32_t, uint8_t*, int32_t, int32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t) {
    return 0;
}

struct StatusCase {
    const char* name;
    // Takes the directory as an argument because the table is built before any fixture, and so any
    // directory, exists.
    std::function<StatusCode(const ScratchDir&)> run;
    StatusCode expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusCase; otherwise failures would show the struct's raw bytes.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class LoadedModuleStatusTest : public KernelTest,
                               public ::testing::WithParamInterface<StatusCase> {};

TEST_P(LoadedModuleStatusTest, ReportsItsStatusAndLeavesTheKernelClean) {
    // The helpers have freed their bitmaps and closed their handles by the time run returns, so
    // whatever the fixture still finds open was left by the module.
    EXPECT_EQ(GetParam().run(dir), GetParam().expected);
}

const StatusCase kStatusCases[] = {
    {"InfoOfAnXpmFile", [](const ScratchDir& d) { return infoOf(d.write("a.xpm", kTwoByTwo)); },
     FLT_OK},
    {"InfoOfAnotherFile", [](const ScratchDir& d) { return infoOf(d.write("a.txt", "hello")); },
     FLT_ERR_FAILED},
    {"Load", [](const ScratchDir& d) { return loadInto(d.write("a.xpm", kTwoByTwo), 2, 2, 8); },
     FLT_OK},
    {"LoadWithoutMemory",
     [](const ScratchDir& d) {
         // Set before loadInto, which also creates the bitmap; the expected FLT_ERR_MEMORY, not
         // -1000, shows that the failure strikes inside the load.
         krnTestFailAllocation(1);
         return loadInto(d.write("a.xpm", kTwoByTwo), 2, 2, 8);
     },
     FLT_ERR_MEMORY},
    {"LoadOfATruncatedFile",
     [](const ScratchDir& d) {
         // The values line promises two rows and the file ends after the first.
         return loadInto(d.write("a.xpm", "/* XPM */\n\"2 2 1 1\",\n\"a c #FF0000\",\n\"aa\""), 2,
                         2, 8);
     },
     FLT_ERR_DATA},
    {"LoadOfAnUndefinedSymbol",
     [](const ScratchDir& d) {
         // The row uses b, but only a is defined; the bitmap is 2 x 1 to match the file, so that
         // size is not the cause.
         return loadInto(d.write("a.xpm", "/* XPM */\n\"2 1 1 1\",\n\"a c #FF0000\",\n\"ab\"\n"), 2,
                         1, 8);
     },
     FLT_ERR_DATA},
    {"LoadWithoutValuesLine",
     [](const ScratchDir& d) { return loadInto(d.write("a.xpm", "/* XPM */\n"), 2, 2, 8); },
     FLT_ERR_REQUEST},
    {"LoadOfAMissingFile",
     [](const ScratchDir& d) { return loadInto(d.file("missing.xpm"), 2, 2, 8); }, FLT_ERR_OPEN},
    {"LoadOfNoColors",
     [](const ScratchDir& d) {
         // The third value, the number of colors, is 0.
         return loadInto(d.write("a.xpm", "/* XPM */\n\"2 2 0 1\""), 2, 2, 8);
     },
     FLT_ERR_UNSUPPORTED},
    {"LoadStoppedByTheRowCallback",
     [](const ScratchDir& d) {
         return loadInto(d.write("a.xpm", kTwoByTwo), 2, 2, 8, rowCallbackReturnsFive);
     },
     5},
    {"Save", [](const ScratchDir& d) { return saveOf(d.file("out.xpm"), 24); }, FLT_OK},
    {"SaveOfAnUnwritableDepth", [](const ScratchDir& d) { return saveOf(d.file("out.xpm"), 12); },
     FLT_ERR_UNSUPPORTED},
    {"SaveIntoAMissingDirectory",
     [](const ScratchDir& d) { return saveOf(d.file("missing/out.xpm"), 24); }, FLT_ERR_OPEN},
    {"SaveWhoseRowFetchFails",
     [](const ScratchDir& d) { return saveOf(d.file("out.xpm"), 32, rowFetchFails); },
     FLT_ERR_FAILED},
};

// The name becomes the end of the test's name, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Statuses, LoadedModuleStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
