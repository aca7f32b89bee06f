/*
 * xpmkernel.h - the stand-in imaging kernel (libxpmkernel), as a host written in C or C++ uses it.
 *
 * The library defines the kernel services that the filter module imports (krnOpen ...
 * krnGetBitmapPalette, declared with the records in xpmfilter.h), so a host that links it only
 * has to load the module. Beyond those services it offers what a host needs around them:
 *   - kernel bitmaps that own their rows and palette, and the callbacks that fltLoad and fltSave
 *     call to store and fetch those rows (put them into the requests, or let krnMakeLoadRequest
 *     and krnMakeSaveRequest do it);
 *   - files served from memory or from a descriptor that the host opened itself;
 *   - a count of the writes that did not reach their file (the module does not look at write
 *     results, so this is how a host learns that a save is incomplete);
 *   - call counters and faults on demand, for testing a module against the kernel.
 *
 * Files: krnOpen with flags 0 (KRN_OPEN_READ) opens for reading; flags 0x102
 * (KRN_OPEN_CREATE_WRITE) open for writing, creating the file if it is missing and emptying it
 * if it exists (bits 0-1 of the flags choose reading 0, writing 1 or both 2; 0x100 creates and
 * empties; other bits are refused). The permission value is not looked at (new files get 0666
 * less the umask). Handles are the lowest free number from 1 up, never 0, at most 1023 open at
 * once; -1 means failure, with errno as the system set it. Reads and writes go through a buffer
 * of 64 KB per file, so the module's one-byte calls stay cheap.
 *
 * Threads: any number of threads may call the kernel at once. A file handle is used by one thread
 * at a time; it may pass to another thread (a fiber or a coroutine that moves), which reads on
 * where the last reads left it, once the host has ordered the two threads' uses. The test hooks
 * that switch the accounting on (krnTestReset and the armed faults) are for moments when no other
 * thread is inside the kernel.
 *
 * Everything here has C linkage; the library exports nothing else.
 */
#ifndef XPMKERNEL_H
#define XPMKERNEL_H

#include <stddef.h>
#include <stdint.h>

#include "xpmfilter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Bitmaps ------------------------------------------------------------------------------- */

/* A kernel bitmap. It begins with the HostBitmap descriptor, so the module is handed
   &bitmap->desc (krnMakeLoadRequest and krnMakeSaveRequest do that). The kernel owns the pixel
   rows and its own copy of the palette. */
typedef struct KernelBitmap {
    HostBitmap desc;
    uint8_t* pixels;     /* rowCapacity rows of stride bytes each */
    uint32_t stride;     /* bytes per stored row: width * bitsPerPixel / 8, padded to 4 */
    int32_t rowCapacity; /* rows allocated in pixels */
    PaletteEntry paletteEntries[256];
} KernelBitmap;

/* Creates a bitmap of the given size and depth (1 to 32 bits per pixel), rows zeroed,
   rowOrder 1 (row 0 is the top row), no palette (colorCount 0). For fltLoad give it the width,
   height and bitsPerPixel that fltInfo reported. Height 0 is allowed: the load row callback
   grows a bitmap of rowOrder 1. Returns NULL for a negative size, an unsupported depth, more
   than 2 GB of pixels, or when memory is short. Free it with krnDestroyBitmap. */
KernelBitmap* FLT_CDECL krnCreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
/* Frees the bitmap, its rows and its palette; NULL is ignored. */
void FLT_CDECL krnDestroyBitmap(KernelBitmap* bitmap);

/* The stored bytes of row y (0 <= y < height; row 0 is the top row when rowOrder is 1, the bottom
   row otherwise), krnBitmapRowBytes of them in the pixel format of xpmfilter.h; NULL outside the
   bitmap. */
uint8_t* FLT_CDECL krnBitmapRow(KernelBitmap* bitmap, int32_t y);
/* Bytes of one row as the module exchanges it: width * bitsPerPixel / 8 (rounded up), unpadded. */
uint32_t FLT_CDECL krnBitmapRowBytes(const HostBitmap* bitmap);

/* ---- Callbacks for the requests ------------------------------------------------------------ */

/* The load's row callback (LoadRowCallback). It stores each delivered row into the kernel bitmap
   whose descriptor the request names (it must be a KernelBitmap). With rowOrder 1 row i of the
   file goes to row i, and the bitmap grows when a row beyond its height arrives; with any other
   rowOrder row i of the file goes to row height - 1 - i. Returns 1, or 0 when the row cannot be
   stored (the load then stops and returns 0). Ignores callbackContext, flags and userData. */
StatusCode FLT_CDECL krnLoadRowCallback(uint32_t callbackContext, HostBitmap* bitmap, uint8_t* row,
                                        int32_t flags, int32_t rowIndex, int32_t rowCount,
                                        uint32_t userData);

/* The save's callbacks (SavePrepareCallback, SaveRowCallback, SaveReleaseCallback), for a
   KernelBitmap. Prepare allocates a row buffer of rowCount rows and sets rowSource to 1 and
   rowExtra to the rows that the buffer holds; row copies the bitmap's stored row `row` into the
   buffer; release frees the buffer and sets it to NULL. Prepare and row return 1, or 0 on
   failure (the depth asked for is not the bitmap's, memory is short, a row outside the bitmap);
   release returns 1. callbackState, callbackArg1 and callbackArg2 are not used. */
StatusCode FLT_CDECL krnSavePrepareCallback(HostBitmap* bitmap, uint32_t* rowSource,
                                            int32_t bitsPerPixel, uint32_t* callbackState,
                                            uint8_t** rowBuffer, int32_t rowCount,
                                            uint32_t callbackArg1, uint32_t callbackArg2,
                                            uint32_t* rowExtra);
StatusCode FLT_CDECL krnSaveRowCallback(HostBitmap* bitmap, uint32_t rowSource, uint8_t* rowBuffer,
                                        int32_t row, int32_t rowCount, uint32_t callbackState,
                                        uint32_t callbackArg1, uint32_t callbackArg2,
                                        uint32_t rowExtra);
StatusCode FLT_CDECL krnSaveReleaseCallback(HostBitmap* bitmap, uint32_t* rowSource,
                                            uint32_t* callbackState, uint8_t** rowBuffer,
                                            uint32_t* rowExtra);

/* Requests for the entry points, zeroed first so that the fields that belong to the kernel hold
   no stray bytes: the info request with its handle and ImageInfo; the load's and the save's with
   fileName, bitmap (&bitmap->desc, or NULL for a NULL bitmap) and the callbacks above. The host
   may set the other fields afterwards. */
InfoRequest FLT_CDECL krnMakeInfoRequest(int32_t fileHandle, ImageInfo* info);
LoadRequest FLT_CDECL krnMakeLoadRequest(const char* fileName, KernelBitmap* bitmap);
SaveRequest FLT_CDECL krnMakeSaveRequest(const char* fileName, KernelBitmap* bitmap);

/* ---- Write errors -------------------------------------------------------------------------- */

/* The number of krnWrite calls whose bytes did not all reach their file, and of krnClose calls
   whose final flush or close failed, since the process started. A host compares it before and
   after fltSave: a larger count means the file is incomplete (a full disk, say), although
   fltSave returned 1. */
uint64_t FLT_CDECL krnIoErrorCount(void);

/* ---- Files from memory and from descriptors ------------------------------------------------ */

/* Serves `size` bytes under `name`: from now on krnOpen(name, KRN_OPEN_READ, ...) reads these
   bytes instead of the file system, as often as it is opened; that lets a host read a pipe or
   standard input once and hand it to fltInfo and then to fltLoad. Only opening for reading looks
   at these names. Registering a name again replaces its bytes; handles already open keep what
   they opened.
   With release NULL the kernel copies the bytes. Otherwise it takes them as they are and calls
   release(context) once, when neither the registration nor an open handle needs them any more
   (from inside krnClose, krnUnregisterMemoryFile or a registration that replaces them, with a
   lock of the kernel held: release must not call the kernel).
   Returns 1, or 0 when memory is short (then release is not called: the bytes stay the
   caller's). */
int FLT_CDECL krnRegisterMemoryFile(const char* name, const void* bytes, size_t size,
                                    void (*release)(void* context), void* context);
/* Forgets the name (open handles keep their bytes). Returns 1, or 0 when it was not registered. */
int FLT_CDECL krnUnregisterMemoryFile(const char* name);

/* Serves the descriptor `fd`, which the host has opened and checked, under `name`: krnOpen(name,
   ...) then opens a duplicate of fd instead of the path, so that the file read or written is the
   one that the host checked, even when the path now names something else. The duplicate is
   positioned at the file's start where the file can seek, and the create flag (0x100) empties
   it only when it is a regular file; access is what fd allows. The host keeps fd open while the
   name is registered and closes it afterwards. A registered descriptor takes precedence over a
   memory file of the same name. Returns 1, or 0 when memory is short. */
int FLT_CDECL krnRegisterDescriptorFile(const char* name, int fd);
/* Forgets the name (open handles keep their duplicates). Returns 1, or 0 when it was not
   registered. */
int FLT_CDECL krnUnregisterDescriptorFile(const char* name);

/* ---- Observation and faults, for testing a module ------------------------------------------ */

/* The first call of krnTestReset or of a krnTestFail* function switches on the counting of
   every service call and the recording of every krnRead and krnWrite byte count; until then the
   kernel keeps none of it, and costs nothing for it. */

/* Positions of the services in the counters: KRN_SERVICE_OPEN, KRN_SERVICE_READ, ... in the order
   of KRN_SERVICES (xpmfilter.h), then KRN_SERVICE_COUNT. */
#define KRN_SERVICE_POSITION(result, name, parameters, number, numberName) KRN_SERVICE_##numberName,
enum { KRN_SERVICES(KRN_SERVICE_POSITION) KRN_SERVICE_COUNT };
#undef KRN_SERVICE_POSITION

/* Clears the counters and every armed fault and switches the accounting on. Open handles and live
   blocks stay as they are. */
void FLT_CDECL krnTestReset(void);
/* Calls of a service (a KRN_SERVICE_* position; 0 for another value) since the last reset. */
uint64_t FLT_CDECL krnTestCallCount(int32_t service);
/* The byte counts of every krnRead (krnWrite) since the last reset, in call order: *counts points
   to them until the next call into the kernel; returns how many there are. */
size_t FLT_CDECL krnTestReadCounts(const int32_t** counts);
size_t FLT_CDECL krnTestWriteCounts(const int32_t** counts);
/* krnFree calls with a block that was not live, and file service calls with a handle that was not
   open, since the last reset. */
uint64_t FLT_CDECL krnTestInvalidFrees(void);
uint64_t FLT_CDECL krnTestInvalidHandles(void);

/* The open handles, in increasing order (krnTestOpenHandles), and the live krnAlloc blocks
   (krnTestLiveBlocks): at most `capacity` of them are stored; returns how many there are. */
size_t FLT_CDECL krnTestOpenHandles(int32_t* handles, size_t capacity);
size_t FLT_CDECL krnTestLiveBlocks(void** blocks, size_t capacity);
/* The path that an open handle was opened with, NUL-terminated, cut to fit `size` bytes; an empty
   text for a handle that is not open. Returns the length of the whole path (0 for none). */
size_t FLT_CDECL krnTestHandlePath(int32_t handle, char* path, size_t size);

void FLT_CDECL krnTestFailNextOpen(void);             /* the next krnOpen returns -1 */
void FLT_CDECL krnTestFailAllocation(uint64_t n);     /* the n-th krnAlloc from now (1: the
                                                         next) returns NULL */
void FLT_CDECL krnTestFailReadsAfter(uint64_t bytes); /* krnRead delivers at most this many
                                                         more bytes */

#ifdef __cplusplus
}
#endif

#endif /* XPMKERNEL_H */
