// kernel.h - the stand-in imaging kernel that hosts the XPM filter module.
//
// It provides the services that the module imports (krnOpen ... krnGetBitmapPalette, declared in
// filter/xpmfilter.h), kernel bitmaps that own their rows and palette, the callbacks that a host
// puts into LoadRequest and SaveRequest, and, for tests, counters and faults on demand.
//
// Files: flags 0 open for reading; flags 0x102 create the file if missing and empty it if it
// exists. Handles are the lowest free number from 1 up, never 0; -1 means failure. Reads and
// writes go through the kernel's own buffer of 64 KB per file, so the module's one-byte calls
// stay cheap; a failed open leaves errno as the system set it.
//
// Threads: any number of threads may call the kernel at once. A file handle is used by one thread
// at a time; it may pass to another thread (a fiber or a coroutine that moves), which reads on
// where the last reads left it, once the host has ordered the two threads' uses. The test hooks
// that switch the accounting on (krnTestReset and the armed faults) are for moments when no other
// thread is inside the kernel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter/xpmfilter.h"

extern "C" {

// A kernel bitmap. Its descriptor begins with HostBitmap, so the module can be handed
// &bitmap->desc. The kernel owns the pixel rows and its own copy of the palette.
struct KernelBitmap {
    HostBitmap desc;
    uint8_t* pixels;      // rowCapacity rows of stride bytes each
    uint32_t stride;      // bytes per stored row: width * bitsPerPixel / 8, padded to 4
    int32_t rowCapacity;  // rows allocated in pixels
    PaletteEntry paletteEntries[256];
};

// Creates a bitmap of the given size and depth (1 to 32 bits per pixel), rows zeroed,
// rowOrder 1 (row 0 first), no palette. Height 0 is allowed: the load row callback grows it.
// Returns null for a negative size, an unsupported depth or when memory is short.
KernelBitmap* krnCreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
void krnDestroyBitmap(KernelBitmap* bitmap);

// The stored bytes of row y (0 <= y < height), or null outside the bitmap.
uint8_t* krnBitmapRow(KernelBitmap* bitmap, int32_t y);
// Bytes of one row as the module exchanges it: width * bitsPerPixel / 8, unpadded.
uint32_t krnBitmapRowBytes(const HostBitmap* bitmap);

// The callbacks a host places into its requests.
//
// Load: stores each delivered row into the bitmap that the request names. A bitmap with
// rowOrder 1 keeps row 0 at the top and grows when a row beyond its height arrives; with any
// other rowOrder row i of the file goes to row height - 1 - i. Returns 1, or 0 when the row
// cannot be stored.
StatusCode krnLoadRowCallback(uint32_t callbackContext, HostBitmap* bitmap, uint8_t* row,
                              int32_t flags, int32_t rowIndex, int32_t rowCount, uint32_t userData);

// Save: prepare hands out a row buffer for one row, row copies the bitmap's row into it,
// release takes the buffer back. They return 1, or 0 on failure.
StatusCode krnSavePrepareCallback(HostBitmap* bitmap, uint32_t* rowSource, int32_t bitsPerPixel,
                                  uint32_t* callbackState, uint8_t** rowBuffer, int32_t rowCount,
                                  uint32_t callbackArg1, uint32_t callbackArg2, uint32_t* rowExtra);
StatusCode krnSaveRowCallback(HostBitmap* bitmap, uint32_t rowSource, uint8_t* rowBuffer,
                              int32_t row, int32_t rowCount, uint32_t callbackState,
                              uint32_t callbackArg1, uint32_t callbackArg2, uint32_t rowExtra);
StatusCode krnSaveReleaseCallback(HostBitmap* bitmap, uint32_t* rowSource, uint32_t* callbackState,
                                  uint8_t** rowBuffer, uint32_t* rowExtra);

}  // extern "C"

// The number of writes that could not write all their bytes and of closes whose final flush
// failed, since the process started. The module does not look at write results, so a host
// compares this before and after a save to learn that the file is incomplete (a full disk).
uint64_t krnIoErrorCount();

// Files served from memory. After krnRegisterMemoryFile(name, bytes), krnOpen(name, 0, ...)
// opens a handle that reads `bytes` instead of the file system, as often as it is opened; that
// lets a host read a pipe or standard input once and hand it to fltInfo and then to fltLoad.
// Only opening for reading looks at these names; writing goes to the file system as before.
// Registering a name again replaces its bytes; handles already open keep what they opened.
void krnRegisterMemoryFile(const std::string& name, std::vector<uint8_t> bytes);
// Forgets the name (open handles keep their bytes). False when it was not registered.
bool krnUnregisterMemoryFile(const std::string& name);

// Files served from a descriptor that the host has opened and checked. After
// krnRegisterDescriptorFile(name, fd), krnOpen(name, ...) opens a duplicate of `fd` instead of
// the path, so that the file read or written is the one the host checked, even when the path now
// names something else. The duplicate is positioned at the file's start where the file can seek,
// and the create flag (0x100) empties it only when it is a regular file; access is what `fd`
// allows. The host keeps `fd` open while the name is registered and closes it afterwards. A
// registered descriptor takes precedence over a memory file of the same name.
void krnRegisterDescriptorFile(const std::string& name, int fd);
// Forgets the name (open handles keep their duplicates). False when it was not registered.
bool krnUnregisterDescriptorFile(const std::string& name);

// Owns a kernel bitmap on the C++ side.
struct KernelBitmapDeleter {
    void operator()(KernelBitmap* bitmap) const { krnDestroyBitmap(bitmap); }
};
using KernelBitmapPtr = std::unique_ptr<KernelBitmap, KernelBitmapDeleter>;

// Requests for the entry points, the load's and the save's filled with the kernel's callbacks. The
// records are zeroed first, so the fields that belong to the kernel hold no stray bytes.
InfoRequest krnMakeInfoRequest(int32_t fileHandle, ImageInfo* info);
LoadRequest krnMakeLoadRequest(const char* fileName, KernelBitmap* bitmap);
SaveRequest krnMakeSaveRequest(const char* fileName, KernelBitmap* bitmap);

// ---- Observation and faults, for tests ---------------------------------------------------------

// The services whose calls are counted: every one that the module imports, by its own name.
#define KRN_SERVICE_NAME(result, name, parameters, number, numberName) name,
enum class KrnService { KRN_SERVICES(KRN_SERVICE_NAME) count };
#undef KRN_SERVICE_NAME

struct KrnStats {
    uint64_t calls[static_cast<int>(KrnService::count)] = {};
    // The byte count asked for by every krnRead and krnWrite. Like the call counts, these are
    // kept from the first krnTestReset (or armed fault) on, so that a host that never asks for
    // them pays nothing for them.
    std::vector<int32_t> readCounts;
    std::vector<int32_t> writeCounts;
    uint64_t invalidFrees = 0;    // krnFree of a block that is not live
    uint64_t invalidHandles = 0;  // a file service called with a handle that is not open
    uint64_t call(KrnService s) const { return calls[static_cast<int>(s)]; }
};

// Clears the counters and every armed fault and turns on the counting of calls and the recording
// of byte counts. Open handles and live blocks stay as they are.
void krnTestReset();
const KrnStats& krnTestStats();

std::vector<int32_t> krnTestOpenHandles();
std::vector<void*> krnTestLiveBlocks();
// The path a handle was opened with, or "" for an unknown handle.
std::string krnTestHandlePath(int32_t handle);

void krnTestFailNextOpen();                  // the next krnOpen returns -1
void krnTestFailAllocation(uint64_t n);      // the n-th krnAlloc from now (1 = the next) fails
void krnTestFailReadsAfter(uint64_t bytes);  // krnRead delivers at most this many more bytes
