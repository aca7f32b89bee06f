// Calling conventions on 32-bit x86, where they differ in who removes the arguments from the
// stack: a cdecl caller removes them, a stdcall callee removes them itself. Each export of the
// loaded module (and, on Windows, each kernel service found by its number) is called through a
// pointer of the type the header declares, by a small assembly routine that pushes the
// arguments, calls, does the cleanup that the declared convention leaves to the caller, and
// reports how far the stack pointer is from where it was. A module whose function has another
// convention than the declared one leaves the stack unbalanced by the size of the arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "filter/xpmfilter.h"
#include "support/loaded_module.h"
#include "support/test_support.h"

#if defined(__i386__)
#define XPM_STACK_CHECK 1

#define XPM_STR2(x) #x
#define XPM_STR(x) XPM_STR2(x)
#define XPM_SYMBOL(name) XPM_STR(__USER_LABEL_PREFIX__) #name

// int32_t xpmCallChecked(const void* function, const uint32_t* args, uint32_t count,
//                        uint32_t callerPops, int32_t* imbalance)
// Calls `function` with `count` 32-bit arguments, removes them afterwards when `callerPops` is
// set, stores (stack pointer before) - (stack pointer after) into *imbalance, restores the stack
// pointer and returns the function's result.
asm(".text\n"
    ".globl " XPM_SYMBOL(xpmCallChecked) "\n"
    XPM_SYMBOL(xpmCallChecked) ":\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 12(%ebp), %esi\n"        // args
    "  movl 16(%ebp), %ebx\n"        // count
    "  movl %esp, %edi\n"            // the stack pointer before the call
    "  movl %ebx, %ecx\n"
    "1:\n"
    "  testl %ecx, %ecx\n"
    "  jz 2f\n"
    "  decl %ecx\n"
    "  pushl (%esi,%ecx,4)\n"        // the last argument first
    "  jmp 1b\n"
    "2:\n"
    "  call *8(%ebp)\n"
    "  cmpl $0, 20(%ebp)\n"
    "  je 3f\n"
    "  leal (%esp,%ebx,4), %esp\n"   // the caller's cleanup of cdecl
    "3:\n"
    "  movl %edi, %ecx\n"
    "  subl %esp, %ecx\n"
    "  movl 24(%ebp), %edx\n"
    "  movl %ecx, (%edx)\n"
    "  movl %edi, %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

extern "C" int32_t xpmCallChecked(const void* function, const uint32_t* args, uint32_t count,
                                  uint32_t callerPops, int32_t* imbalance);
#else
#define XPM_STACK_CHECK 0
#endif

namespace {

using xpmtest::KernelTest;
using xpmtest::LoadedModule;

// What a declared function pointer type says about a call: how many arguments, and whether the
// caller removes them (cdecl) or the callee does (stdcall).
template <typename Function>
struct Declared;
template <typename R, typename... Args>
struct Declared<R (*)(Args...)> {
    static constexpr uint32_t argumentCount = sizeof...(Args);
    static constexpr bool callerPops = true;
};
#if defined(_WIN32) && defined(__i386__)
template <typename R, typename... Args>
struct Declared<R(__stdcall*)(Args...)> {
    static constexpr uint32_t argumentCount = sizeof...(Args);
    static constexpr bool callerPops = false;
};
#endif
static_assert(Declared<FltInfoFunction>::callerPops);
#if defined(_WIN32) && defined(__i386__)
static_assert(!Declared<FltDllMainFunction>::callerPops, "DllMain is stdcall on Win32");
#endif

struct CheckedCall {
    int32_t result;
    int32_t imbalance;
};

// Calls `function` (of its declared type) with the given 32-bit arguments.
template <typename Function>
CheckedCall callChecked(Function function, std::initializer_list<uint32_t> args) {
    CheckedCall call{0, 0};
#if XPM_STACK_CHECK
    EXPECT_EQ(args.size(), Declared<Function>::argumentCount);
    call.result = xpmCallChecked(reinterpret_cast<const void*>(function), args.begin(),
                                 static_cast<uint32_t>(args.size()), Declared<Function>::callerPops,
                                 &call.imbalance);
#else
    (void)function;
    (void)args;
#endif
    return call;
}

uint32_t word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

class CallingConventionTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        if (!XPM_STACK_CHECK)
            GTEST_SKIP() << "conventions differ in stack cleanup on 32-bit x86 only";
        ASSERT_TRUE(module.isLoaded()) << module.error();
    }

    template <typename Function>
    Function entryPoint(unsigned number, const char* name) {
        void* address = module.entryPoint(number, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function>(address);
    }

    LoadedModule module{XPM_MODULE_PATH};
};

TEST_F(CallingConventionTest, EachEntryPointLeavesTheStackBalanced) {
    auto info = entryPoint<FltInfoFunction>(FLT_ORDINAL_INFO, "fltInfo");
    auto load = entryPoint<FltLoadFunction>(FLT_ORDINAL_LOAD, "fltLoad");
    auto save = entryPoint<FltSaveFunction>(FLT_ORDINAL_SAVE, "fltSave");
    auto dllMain = entryPoint<FltDllMainFunction>(FLT_ORDINAL_DLLMAIN, "DllMain");
    ASSERT_TRUE(info && load && save && dllMain);

    // Null requests, and requests that reach the probe, the load and the writer.
    const std::string path =
        dir.write("a.xpm", "/* XPM */\n\"2 1 1 1\",\n\"a c #FF0000\",\n\"aa\"\n");
    const int32_t handle = krnOpen(path.c_str(), KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    ImageInfo image{};
    InfoRequest infoRequest = krnMakeInfoRequest(handle, &image);
    KernelBitmapPtr bitmap(krnCreateBitmap(2, 1, 8));
    ASSERT_TRUE(bitmap);
    LoadRequest loadRequest = krnMakeLoadRequest(path.c_str(), bitmap.get());
    const std::string out = dir.file("b.xpm");
    SaveRequest saveRequest = krnMakeSaveRequest(out.c_str(), bitmap.get());

    const struct {
        const char* what;
        CheckedCall call;
        int32_t expected;
    } calls[] = {
        {"fltInfo(null)", callChecked(info, {0}), FLT_ERR_REQUEST},
        {"fltLoad(null)", callChecked(load, {0}), FLT_ERR_REQUEST},
        {"fltSave(null)", callChecked(save, {0}), FLT_ERR_REQUEST},
        {"fltInfo", callChecked(info, {word(&infoRequest)}), FLT_OK},
        {"fltLoad", callChecked(load, {word(&loadRequest)}), FLT_OK},
        {"fltSave", callChecked(save, {word(&saveRequest)}), FLT_OK},
        {"DllMain", callChecked(dllMain, {word(module.handle()), 1, 0}), 1},
    };
    krnClose(handle);
    for (const auto& c : calls) {
        EXPECT_EQ(c.call.result, c.expected) << c.what;
        EXPECT_EQ(c.call.imbalance, 0) << c.what << " left the stack unbalanced";
    }
}

TEST_F(CallingConventionTest, KernelServicesFoundByNumberLeaveTheStackBalanced) {
    if (!xpmtest::kExportsHaveNumbers) GTEST_SKIP() << "only Windows numbers the kernel's services";
#ifdef XPM_KERNEL_PATH
    LoadedModule kernel(XPM_KERNEL_PATH);
    ASSERT_TRUE(kernel.isLoaded()) << kernel.error();
    auto service = [&](unsigned number) { return kernel.byNumber(number); };
    auto open = reinterpret_cast<decltype(&krnOpen)>(service(KRN_ORDINAL_OPEN));
    auto close = reinterpret_cast<decltype(&krnClose)>(service(KRN_ORDINAL_CLOSE));
    auto alloc = reinterpret_cast<decltype(&krnAlloc)>(service(KRN_ORDINAL_ALLOC));
    auto release = reinterpret_cast<decltype(&krnFree)>(service(KRN_ORDINAL_FREE));
    auto read = reinterpret_cast<decltype(&krnRead)>(service(KRN_ORDINAL_READ));
    auto seek = reinterpret_cast<decltype(&krnSeek)>(service(KRN_ORDINAL_SEEK));
    auto write = reinterpret_cast<decltype(&krnWrite)>(service(KRN_ORDINAL_WRITE));
    auto setPalette =
        reinterpret_cast<decltype(&krnSetBitmapPalette)>(service(KRN_ORDINAL_SET_BITMAP_PALETTE));
    auto getPalette =
        reinterpret_cast<decltype(&krnGetBitmapPalette)>(service(KRN_ORDINAL_GET_BITMAP_PALETTE));
    // The services at their numbers are the ones of those names.
    EXPECT_EQ(reinterpret_cast<void*>(open), kernel.byName("krnOpen"));
    EXPECT_EQ(reinterpret_cast<void*>(getPalette), kernel.byName("krnGetBitmapPalette"));
    ASSERT_TRUE(open && close && alloc && release && read && seek && write && setPalette &&
                getPalette);

    const std::string path = dir.file("k.bin");
    const CheckedCall opened =
        callChecked(open, {word(path.c_str()), KRN_OPEN_CREATE_WRITE, KRN_PERMISSION_DEFAULT});
    EXPECT_EQ(opened.imbalance, 0) << "krnOpen";
    ASSERT_GT(opened.result, 0);
    const uint32_t handle = static_cast<uint32_t>(opened.result);
    EXPECT_EQ(callChecked(write, {handle, word("xy"), 2}).imbalance, 0) << "krnWrite";
    EXPECT_EQ(callChecked(seek, {handle, 0, 0}).imbalance, 0) << "krnSeek";
    char byte = 0;
    EXPECT_EQ(callChecked(read, {handle, word(&byte), 1}).imbalance, 0) << "krnRead";
    EXPECT_EQ(callChecked(close, {handle}).imbalance, 0) << "krnClose";

    CheckedCall allocated = callChecked(alloc, {16});
    EXPECT_EQ(allocated.imbalance, 0) << "krnAlloc";
    void* block =
        reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(allocated.result)));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(callChecked(release, {word(block)}).imbalance, 0) << "krnFree";

    KernelBitmapPtr bitmap(krnCreateBitmap(1, 1, 8));
    ASSERT_TRUE(bitmap);
    PaletteEntry entries[256] = {{1, 2, 3, 0}};
    EXPECT_EQ(callChecked(setPalette, {word(&bitmap->desc), word(entries), 1}).imbalance, 0)
        << "krnSetBitmapPalette";
    EXPECT_EQ(callChecked(getPalette, {word(&bitmap->desc), 0, 256, word(entries)}).imbalance, 0)
        << "krnGetBitmapPalette";
#endif
}

}  // namespace
