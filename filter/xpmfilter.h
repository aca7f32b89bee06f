/*
 * xpmfilter.h - the binary boundary between an imaging kernel and the XPM filter module.
 *
 * The kernel loads the module as a shared library and calls three entry points, each with one
 * pointer to a request record that the kernel has filled:
 *
 *   fltInfo  recognises an XPM file that the kernel has opened and reports its picture size;
 *   fltLoad  decodes an XPM file and hands it to the kernel row by row;
 *   fltSave  writes a kernel bitmap of 8, 16, 24 or 32 bits per pixel as an XPM file.
 *
 * The module reaches files, memory blocks and bitmap palettes only through the kernel services
 * declared at the end of this header. On Linux it leaves them undefined: they bind to whatever
 * process loads the module. On 32-bit Windows the module is xpmfilter.dll and imports them from
 * xpmkernel.dll by number only (see "32-bit Windows" below).
 *
 * Every record is laid out at fixed byte offsets. On a 32-bit target every field stands at the
 * offset noted beside it; on a 64-bit target the pointers widen and the later fields move as
 * noted. The static assertions at the end of this header hold the layout to those offsets.
 *
 * This header is plain C so that hosts written in C can use it.
 *
 * Writing a host, in short (examples/c_host.c is a complete one):
 *   1. Provide the kernel services declared at the end of this header: link a kernel library
 *      that defines them (the stand-in kernel, libxpmkernel, declared in <xpmfilter/xpmkernel.h>)
 *      or define them in the host program and export them to the module.
 *   2. Load the module (dlopen "libxpmfilter.so", or LoadLibrary "xpmfilter.dll") and find
 *      fltInfo, fltLoad and fltSave by name. Installed, the module is a plugin in a folder of its
 *      own, LIBDIR/xpmfilter (pkg-config's moduledir): a host puts that folder on its run path
 *      or opens the file by its full path (pkg-config's module variable).
 *   3. Information: krnOpen the file for reading, put the handle and an ImageInfo into an
 *      InfoRequest, call fltInfo, krnClose the handle.
 *   4. Loading: make a bitmap of exactly the width and bitsPerPixel that fltInfo reported, fill a
 *      zeroed LoadRequest (file name, bitmap, row callback) and call fltLoad; the module opens the
 *      file itself, gives an 8-bit bitmap its palette through krnSetBitmapPalette and hands over
 *      the rows one by one, top row first, through the row callback.
 *   5. Saving: fill a zeroed SaveRequest (file name, bitmap, the three save callbacks) and call
 *      fltSave; the module creates the file and fetches the rows one by one through the row
 *      callback.
 * Zero every record before filling the fields you use: the module touches no other field, and
 * the reserved bytes are the kernel's.
 *
 * Pixel bytes, in the rows that travel in both directions (the module only carries them; this is
 * the kernel convention that the reference host and the stand-in kernel follow):
 *   8 bits   one byte per pixel, an index into the bitmap's palette (PaletteEntry)
 *   16 bits  a little-endian word, RGB 5-5-5: red in bits 10-14, green 5-9, blue 0-4
 *   24 bits  blue, green, red
 *   32 bits  blue, green, red, alpha
 * A row as the module exchanges it is width * bitsPerPixel / 8 bytes, pixel after pixel, with no
 * padding; how the kernel stores rows (padded to 4 bytes, as ImageInfo.sizeInBytes counts them,
 * or otherwise) is its own affair.
 *
 * 32-bit values: LoadRequest.userData and callbackContext, SaveRequest.callbackState,
 * callbackArg1 and callbackArg2 and the save's row-access values (rowSource, rowExtra) are 32 bits
 * wide on every target, 64-bit hosts included: they cannot carry a pointer there. A host that
 * needs its own data in a callback passes an index or a key into a table of its own, or finds its
 * data from the bitmap pointer (a kernel may place its own fields behind HostBitmap).
 *
 * Calling conventions: fltInfo, fltLoad, fltSave, the kernel services and every callback are
 * cdecl (the C default), on Linux and Windows alike; FLT_CDECL spells it out so that a Windows
 * host compiled with another default convention still calls them correctly. DllMain is the
 * Windows DLL entry point, WINAPI (stdcall) on Win32, and is the function that the DLL start-up
 * code calls; elsewhere it is an ordinary cdecl function.
 *
 * 32-bit Windows:
 *   - xpmfilter.dll exports by number and name DllMain 1, fltInfo 100, fltLoad 101, fltSave 102;
 *     numbers 2 to 99 are unused, and nothing else is exported.
 *   - The kernel services come from xpmkernel.dll, imported by number only, at the numbers of
 *     the KRN_SERVICES list below.
 *   - The DLL carries its C and C++ runtimes (linked statically) and imports nothing but the
 *     kernel DLL and Windows system DLLs.
 *   - Exceptions: hosts must not throw exceptions through callbacks (with the runtimes linked
 *     into each module, an exception thrown in the host cannot unwind through the module); the
 *     module lets no exception leave an entry point. A host that leaves a load or a save from a
 *     callback by an SEH exception of its own (or by longjmp) reclaims the call's file handle and
 *     kernel blocks itself. What the call held on the module's own heap is released by the SEH
 *     unwind as it passes through the call (a frame of the call's own in the thread's handler
 *     chain acts on the unwind); after a longjmp it stays allocated.
 *
 * Calls: each call keeps its state to itself. fltInfo, fltLoad and fltSave may be called from
 * inside another call's callbacks, from another stack of the thread (a fiber, a coroutine) while
 * another call waits on its own, from another thread, and after a call that the host left from a
 * callback without returning; each runs as any other call and returns its own result.
 *
 * Null fields and odd callbacks:
 *   fltInfo: a null request or a null info: -13, before anything is read.
 *   fltLoad: a null request or a null rowCallback: -13, before anything is opened; a null
 *            fileName: -14; a null bitmap: -27.
 *   fltSave: a null request: -13; a null bitmap: -27; a null prepare, release or row callback:
 *            -9; a null fileName: -14 (nothing is created in these cases). A preparation that
 *            hands out no row buffer: -9; one that changes the bitmap to a depth with no written
 *            form: -27.
 */
#ifndef XPMFILTER_H
#define XPMFILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Calling conventions ------------------------------------------------------------------- */

#if defined(_WIN32)
#define FLT_CDECL __cdecl
#define FLT_WINAPI __stdcall
#else
#define FLT_CDECL
#define FLT_WINAPI
#endif

/* ---- Status codes -------------------------------------------------------------------------- */

/* The result of every entry point and callback: 1 (FLT_OK) for success, a negative FLT_ERR_*
   code for a failure of the module's own, or, where a callback stopped the operation, the value
   that the callback returned (see the callbacks below). */
typedef int32_t StatusCode;

enum {
    FLT_OK = 1,               /* success */
    FLT_ERR_MEMORY = -1,      /* a memory block cannot be allocated */
    FLT_ERR_DATA = -7,        /* the data ends too early, or a pixel symbol is undefined */
    FLT_ERR_FAILED = -9,      /* not an XPM file (for fltInfo, a values line of 0 colors or 0
                                 characters per pixel too); an exception ended the call; a save
                                 without its callbacks, or a row that cannot be fetched while
                                 saving */
    FLT_ERR_REQUEST = -13,    /* null request, null info (fltInfo) or null rowCallback (fltLoad);
                                 values line missing or not closed in time */
    FLT_ERR_OPEN = -14,       /* the file cannot be opened or created */
    FLT_ERR_UNSUPPORTED = -27 /* fltLoad: 0 colors, no characters per pixel or other values it
                                 does not handle, or a bitmap that does not match the file;
                                 fltSave: a bitmap depth other than 8, 16, 24 or 32 */
};

/* The kernel's number for the XPM file format, reported in ImageInfo.format. */
enum { FLT_FORMAT_XPM = 109 };

/* Largest width and height of a picture that fltLoad accepts; a host can refuse a larger one
   before it asks. */
enum { FLT_MAX_PICTURE_SIDE = 32767 };

/* The color that fltLoad gives to the color value "None", which stands for no color. */
enum { FLT_NONE_RED = 178, FLT_NONE_GREEN = 192, FLT_NONE_BLUE = 220 };

/* Access flags and permission value that the module passes to krnOpen: it opens every file it
   loads with KRN_OPEN_READ (0) and every file it saves with KRN_OPEN_CREATE_WRITE (0x102: open
   for writing, create the file when it is missing; the stand-in kernel also empties an existing
   file, and a kernel that does not must expect a shorter picture to leave old bytes behind), both
   times with the permission value KRN_PERMISSION_DEFAULT (0x100: the kernel's default permissions
   for a new file). A host passes the same values when it opens a file for fltInfo. The meaning of
   other values is the kernel's. */
enum { KRN_OPEN_READ = 0x000, KRN_OPEN_CREATE_WRITE = 0x102, KRN_PERMISSION_DEFAULT = 0x100 };

/* ---- Colors -------------------------------------------------------------------------------- */

/* red + green * 256 + blue * 65536, top byte 0 */
typedef uint32_t ColorRef;

/* One color of an 8-bit bitmap's palette, in the byte order blue, green, red, 0. */
typedef struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} PaletteEntry;

/* ---- Records ------------------------------------------------------------------------------- */

/* The kernel's bitmap descriptor: the kernel allocates it, owns it and its pixels, and hands its
 * address to fltLoad and fltSave. A kernel may place more fields of its own behind it (the
 * stand-in kernel's KernelBitmap begins with it); the module never looks past rowOrder and
 * never at the reserved bytes.
 *
 * Before fltLoad the host sets width and bitsPerPixel to what fltInfo reported for the file (and
 * height, which the module does not check, so that its row callback knows where the rows go).
 * The module compares width and bitsPerPixel with the file it reads and refuses a bitmap that
 * differs in either with FLT_ERR_UNSUPPORTED (-27) before anything reaches it: the file may
 * have changed since fltInfo, and the row callback gets no row length. There is no conversion:
 * a 24-bit picture loads into a 24-bit bitmap only.
 */
typedef struct HostBitmap {
    uint8_t reserved00[0x0C];
    int32_t width;        /* 0x0C: pixels per row; read by load (checked) and save */
    int32_t height;       /* 0x10: rows; read by the save, not by the load */
    int32_t bitsPerPixel; /* 0x14: 8, 16, 24 or 32; read by load (checked) and save */
    uint8_t reserved18[0x10];
    /* 0x28: the number of palette colors of an 8-bit bitmap, 1 to 256. The module never writes
       it: the kernel sets it, typically in krnSetBitmapPalette (the stand-in kernel does, with
       the count that the load hands over). The save reads it to choose the colors it writes
       (-27 for an 8-bit bitmap whose count is outside 1 to 256); pixel bytes at or above it
       are written as byte mod colorCount. Ignored for other depths. */
    int32_t colorCount;
    /* 0x2C: the kernel's own handle or flag for the bitmap's palette; the module never reads it.
       The load sets it to 0 for a picture of more than 256 colors (16, 24 or 32 bits), which
       has no palette; for an 8-bit picture it calls krnSetBitmapPalette instead and leaves the
       field to the kernel (the stand-in kernel sets 1 there). */
    uint32_t palette;
    /* 0x30: the order in which the bitmap stores its rows, set by the kernel and read only by
       the save. 1: row 0 is the top row of the picture; the save asks for rows 0, 1, ...,
       height - 1. Any other value: the bottom row is row 0 (bottom-up, as Windows bitmaps are);
       the save asks for rows height - 1 down to 0. Either way the first row asked for becomes
       the first pixel line of the file, the top of the picture. The load does not read it: its
       row index is always the position in the file (0 = top), and the kernel's row callback
       maps that to its own row (the stand-in kernel stores row i at height - 1 - i when
       rowOrder is not 1). */
    int32_t rowOrder;
} HostBitmap;

/* What fltInfo reports. The host allocates it and points InfoRequest.info at it; fltInfo writes
   the seven fields below when it returns 1 and nothing else, and writes nothing on a failure. */
typedef struct ImageInfo {
    uint8_t reserved00[4];
    int32_t format; /* 0x04: FLT_FORMAT_XPM (109) */
    uint8_t reserved08[0x10];
    int32_t width;        /* 0x18: pixels per row */
    int32_t height;       /* 0x1C: rows */
    int32_t bitsPerPixel; /* 0x20: 8 (up to 256 colors, with a palette), 16, 24 or 32 */
    uint8_t reserved24[4];
    /* 0x28: rows padded to 4 bytes, times height, in 32 bits (it wraps for pictures of 4 GB
       or more; such a picture does not load anyway, see FLT_MAX_PICTURE_SIDE) */
    uint32_t sizeInBytes;
    uint8_t reserved2C[0x14];
    uint32_t pictureCount; /* 0x40: pictures in the file; an XPM file holds 1 */
    uint32_t pictureIndex; /* 0x44: the picture described, counted from 0 */
} ImageInfo;

/* Given to fltInfo. The host opens the file itself (krnOpen with KRN_OPEN_READ), since fltInfo
   works on a handle, not a name; fltInfo seeks the handle to the start, reads what it needs and
   leaves the handle open, at no particular position: the host closes it. fltInfo returns 1 for
   an XPM file that it can describe, FLT_ERR_FAILED (-9) for a file that it does not recognise,
   or another FLT_ERR_* code (see the status codes). */
typedef struct InfoRequest {
    uint8_t reserved00[4];
    int32_t fileHandle; /* 0x04: opened for reading by the kernel; left open */
    ImageInfo* info;    /* 0x08: filled on success */
} InfoRequest;

/* The load's row callback, called once per pixel row, in the order of the file, with:
 *   callbackContext  LoadRequest.callbackContext, unchanged
 *   bitmap           LoadRequest.bitmap
 *   row              the row's bytes: width * bitsPerPixel / 8 of them (see "Pixel bytes"
 *                    above), unpadded. The buffer is the module's and is reused for the next
 *                    row: copy what you need before returning, and do not free it.
 *   flags            FLT_ROW_ANY (3), plus FLT_ROW_FIRST (4) for row 0, plus FLT_ROW_LAST (8)
 *                    for row height - 1: a one-row picture gets 15
 *   rowIndex         the row's position in the file, 0 for the top row, then 1, 2, ...,
 *                    height - 1, whatever the bitmap's rowOrder (mapping it to a stored row is
 *                    the callback's task)
 *   rowCount         always 1: one row per call (the parameter exists for kernels that
 *                    take several rows at once)
 *   userData         LoadRequest.userData, unchanged
 * Return 1 (FLT_OK) to go on. Any other value stops the load: the module reads no further rows,
 * releases everything, closes the file and returns that value from fltLoad unchanged (0 and
 * positive values included). The callback must not throw a C++ exception through the module
 * (on Linux one that does ends the load with FLT_ERR_FAILED, -9). */
typedef StatusCode(FLT_CDECL* LoadRowCallback)(uint32_t callbackContext, HostBitmap* bitmap,
                                               uint8_t* row, int32_t flags, int32_t rowIndex,
                                               int32_t rowCount, uint32_t userData);

/* Flags handed to LoadRowCallback. Every row carries FLT_ROW_ANY. */
enum { FLT_ROW_ANY = 3, FLT_ROW_FIRST = 4, FLT_ROW_LAST = 8 };

/* Given to fltLoad. The module opens fileName itself (krnOpen, KRN_OPEN_READ), reads the whole
   file, and closes it before it returns, on every path. In order it: checks the bitmap against
   the file (see HostBitmap); for an 8-bit picture calls krnSetBitmapPalette(bitmap, entries, n)
   once with the n colors of the file's color lines, or for a picture of more colors sets
   bitmap->palette to 0; then calls rowCallback for each row. It returns 1 once every row has
   been delivered, the callback's value when the callback stopped it, or an FLT_ERR_* code; on a
   failure the rows delivered before it stay in the bitmap. The module writes nothing into the
   request. */
typedef struct LoadRequest {
    const char* fileName;        /* 0x00: path of the file, NUL-terminated, as krnOpen takes it */
    HostBitmap* bitmap;          /* 0x04  (LP64: 0x08): receives palette and rows */
    uint8_t reserved08[4];       /*       (LP64: 0x10) */
    LoadRowCallback rowCallback; /* 0x0C  (LP64: 0x18) */
    uint32_t userData;           /* 0x10  (LP64: 0x20): the callback's last argument */
    uint8_t reserved14[0x44];
    uint32_t callbackContext; /* 0x58  (LP64: 0x68): the callback's first argument */
} LoadRequest;

/* The save reaches the bitmap's rows through three callbacks of the kernel and four row-access
 * values that they share. The values are the kernel's: the module keeps them for the length of
 * one save and only passes them from one callback to the next. The kernel allocates and frees
 * everything; the module never allocates or frees a row buffer.
 *
 * prepareCallback, called once after the file has been created and before anything is written:
 *   bitmap         SaveRequest.bitmap
 *   rowSource      where to put a 32-bit value of the kernel's (which rows, which store)
 *   bitsPerPixel   bitmap->bitsPerPixel: the depth that the rows must have
 *   callbackState  holds SaveRequest.callbackState on entry; the kernel may change it. The value
 *                  left there is written back into SaveRequest.callbackState, whatever the
 *                  callback returns, and passed to every rowCallback
 *   rowBuffer      holds NULL on entry; the kernel stores there a buffer of at least
 *                  rowCount rows of width * bitsPerPixel / 8 bytes each, which it owns
 *   rowCount       1: the rows that one rowCallback fills
 *   callbackArg1, callbackArg2   SaveRequest.callbackArg1 and callbackArg2, unchanged
 *   rowExtra       where to put another 32-bit value of the kernel's
 * It returns 1 when rows can be fetched. Any other value ends the save at once: the file is
 * closed with nothing written into it, releaseCallback is not called, and fltSave returns that
 * value. The module reads width, height and bitsPerPixel from the bitmap after this call.
 *
 * rowCallback, called once per row, in the order that bitmap->rowOrder gives (see HostBitmap):
 *   bitmap, rowSource, rowBuffer   as prepared; rowSource is the value, rowBuffer the buffer
 *   row            the bitmap's own row number to fetch (0 to height - 1)
 *   rowCount       1
 *   callbackState, callbackArg1, callbackArg2, rowExtra   the values, as prepared
 * It copies that row into rowBuffer (width * bitsPerPixel / 8 bytes, see "Pixel bytes") and
 * returns 1. Any other value ends the save with FLT_ERR_FAILED (-9), not with that value: the rows
 * written so far stay in the file, which is closed unfinished, and releaseCallback is called.
 *
 * releaseCallback, called exactly once for every save whose preparation returned 1, after the
 * last row or after a row that failed: the bitmap and the addresses of the four values, so that
 * the kernel can free the row buffer and clear them. Its result is not looked at.
 */
typedef StatusCode(FLT_CDECL* SavePrepareCallback)(HostBitmap* bitmap, uint32_t* rowSource,
                                                   int32_t bitsPerPixel, uint32_t* callbackState,
                                                   uint8_t** rowBuffer, int32_t rowCount,
                                                   uint32_t callbackArg1, uint32_t callbackArg2,
                                                   uint32_t* rowExtra);
typedef StatusCode(FLT_CDECL* SaveReleaseCallback)(HostBitmap* bitmap, uint32_t* rowSource,
                                                   uint32_t* callbackState, uint8_t** rowBuffer,
                                                   uint32_t* rowExtra);
typedef StatusCode(FLT_CDECL* SaveRowCallback)(HostBitmap* bitmap, uint32_t rowSource,
                                               uint8_t* rowBuffer, int32_t row, int32_t rowCount,
                                               uint32_t callbackState, uint32_t callbackArg1,
                                               uint32_t callbackArg2, uint32_t rowExtra);

/* Given to fltSave. The module checks the bitmap (bitsPerPixel 8, 16, 24 or 32, and for 8 bits a
 * colorCount of 1 to 256; -27 otherwise, before any file is created), creates fileName (krnOpen,
 * KRN_OPEN_CREATE_WRITE; -14 when that fails), calls prepareCallback, reads an 8-bit bitmap's
 * palette with krnGetBitmapPalette(bitmap, 0, 256, entries), writes the header and color lines,
 * fetches and writes every row, calls releaseCallback and closes the file. 8-bit bitmaps are
 * written as ordinary XPM; 16, 24 and 32-bit ones in the module's byte form, which fltLoad reads
 * back exactly. The array name inside the file comes from fileName (its text up to the first
 * '.', at most 40 characters, made a C identifier). Missing callbacks give -9 and a null fileName
 * -14, before anything is created.
 *
 * A save's 1 says that every row was fetched and handed to krnWrite, not that the file is whole:
 * krnWrite has no result that the module looks at, so a full disk or another write error still
 * gives 1. A host that must know asks its kernel (the stand-in kernel counts failed writes and
 * closes: krnIoErrorCount in <xpmfilter/xpmkernel.h>).
 *
 * The record is packed: the three callbacks stand at offsets that are no multiples of 4.
 */
#pragma pack(push, 1)
typedef struct SaveRequest {
    const char* fileName; /* 0x00: path of the file to create, NUL-terminated */
    HostBitmap* bitmap;   /* 0x04   (LP64: 0x08): the bitmap to write */
    uint8_t reserved08[8];
    uint32_t callbackState; /* 0x10   (LP64: 0x18): in and out, see prepareCallback */
    uint32_t callbackArg1;  /* 0x14   (LP64: 0x1C): passed to prepare and row callbacks */
    uint32_t callbackArg2;  /* 0x18   (LP64: 0x20): passed to prepare and row callbacks */
    uint8_t reserved1C[0x682];
    SavePrepareCallback prepareCallback; /* 0x69E  (LP64: 0x6A6) */
    SaveReleaseCallback releaseCallback; /* 0x6A2  (LP64: 0x6AE) */
    SaveRowCallback rowCallback;         /* 0x6A6  (LP64: 0x6B6) */
} SaveRequest;
#pragma pack(pop)

/* ---- Entry points exported by the module --------------------------------------------------- */

/* On Windows the module's .def file chooses the exports and their numbers. */
#if defined(XPMFILTER_BUILDING) && defined(__GNUC__) && !defined(_WIN32)
#define FLT_EXPORT __attribute__((visibility("default")))
#else
#define FLT_EXPORT
#endif

FLT_EXPORT StatusCode FLT_CDECL fltInfo(InfoRequest* request);
FLT_EXPORT StatusCode FLT_CDECL fltLoad(LoadRequest* request);
FLT_EXPORT StatusCode FLT_CDECL fltSave(SaveRequest* request);
/* Returns 1 for every notification and does nothing else. */
FLT_EXPORT int32_t FLT_WINAPI DllMain(void* module, uint32_t reason, void* reserved);

typedef StatusCode(FLT_CDECL* FltInfoFunction)(InfoRequest*);
typedef StatusCode(FLT_CDECL* FltLoadFunction)(LoadRequest*);
typedef StatusCode(FLT_CDECL* FltSaveFunction)(SaveRequest*);
typedef int32_t(FLT_WINAPI* FltDllMainFunction)(void*, uint32_t, void*);

/* Export numbers of xpmfilter.dll. */
enum {
    FLT_ORDINAL_DLLMAIN = 1,
    FLT_ORDINAL_INFO = 100,
    FLT_ORDINAL_LOAD = 101,
    FLT_ORDINAL_SAVE = 102
};

/* ---- Kernel services imported by the module ------------------------------------------------ */

/* The kernel services: what the module relies on, and (after "stand-in:") what the stand-in
 * kernel, libxpmkernel, does beyond that. A kernel of your own needs only the first part.
 *
 * krnOpen(path, accessFlags, permission)  opens a file (see KRN_OPEN_READ and
 *   KRN_OPEN_CREATE_WRITE) and returns its handle, or -1 when it cannot; the module then returns
 *   FLT_ERR_OPEN (-14). A handle is never 0. Stand-in: the lowest free number from 1 up.
 * krnRead(handle, buffer, count)  reads up to count bytes into buffer and returns how many it
 *   read. The module always asks for 1 byte and takes any result but 1 as the end of the data.
 *   Stand-in: fewer than count at the end of the file, 0 once the end is reached (and on a read
 *   error), -1 for a handle that is not open.
 * krnSeek(handle, offset, origin)  moves the file position. The module only calls
 *   krnSeek(handle, 0, 0), back to the start, and does not look at the result. Stand-in: origin
 *   0 counts from the start, 1 from the current position, 2 from the end (as SEEK_SET, SEEK_CUR,
 *   SEEK_END); returns the new position from the start, or -1 (bad handle or origin, a target
 *   before the start).
 * krnWrite(handle, buffer, count)  writes count bytes. The module does not look at the result
 *   (see SaveRequest: a failed write does not change the save's status). Stand-in: returns
 *   count, or 0 or -1 when the bytes did not reach the file, and counts that in
 *   krnIoErrorCount().
 * krnClose(handle)  closes the file. The module closes every handle it opened, on every path,
 *   and does not look at the result. Stand-in: flushes its buffer and returns 0, or -1 for a
 *   handle that is not open or when the flush or close failed (then counted in
 *   krnIoErrorCount(): the file is incomplete).
 * krnAlloc(size)  returns a block of size bytes, or NULL; the load then returns FLT_ERR_MEMORY
 *   (-1). The module gives every block back with krnFree before the entry point returns.
 * krnFree(block)  frees a block of krnAlloc.
 * krnSetBitmapPalette(bitmap, entries, count)  gives an 8-bit bitmap its palette: count entries
 *   (1 to 256). The kernel keeps its own copy: the module frees entries after the load. Stand-in:
 *   sets bitmap->colorCount to count and bitmap->palette to 1.
 * krnGetBitmapPalette(bitmap, first, count, entries)  copies count palette entries from index
 *   first into entries. The save calls it with 0 and 256 and uses the first colorCount of them.
 *   Stand-in: entries beyond the palette come out as zeros.
 *
 * The services, one entry each: X(result, name, parameters, number, NUMBER_NAME), where number
 * is the service's export number in xpmkernel.dll on Windows, also given as the constant
 * KRN_ORDINAL_<NUMBER_NAME>. This is the one list of them: the declarations and the constants
 * below, the stand-in kernel's call counters, its .def files and the checks of the built
 * libraries' export and import tables are made from it. A kernel never hands out file handle 0;
 * krnOpen gives -1 when the open fails. */
/* clang-format off */
#define KRN_SERVICES(X)                                                                          \
    X(int32_t, krnOpen, (const char* path, int32_t accessFlags, int32_t permission), 189, OPEN)  \
    X(int32_t, krnRead, (int32_t handle, void* buffer, int32_t count), 190, READ)                \
    X(int32_t, krnSeek, (int32_t handle, int32_t offset, int32_t origin), 191, SEEK)             \
    X(int32_t, krnWrite, (int32_t handle, const void* buffer, int32_t count), 192, WRITE)        \
    X(int32_t, krnClose, (int32_t handle), 188, CLOSE)                                           \
    X(void*, krnAlloc, (uint32_t size), 282, ALLOC)                                              \
    X(void, krnFree, (void* block), 283, FREE)                                                   \
    X(void, krnSetBitmapPalette,                                                                 \
      (HostBitmap* bitmap, const PaletteEntry* entries, int32_t count), 126, SET_BITMAP_PALETTE) \
    X(void, krnGetBitmapPalette,                                                                 \
      (HostBitmap* bitmap, int32_t first, int32_t count, PaletteEntry* entries), 128,            \
      GET_BITMAP_PALETTE)
/* clang-format on */

#define KRN_DECLARE(result, name, parameters, number, numberName) result FLT_CDECL name parameters;
KRN_SERVICES(KRN_DECLARE)
#undef KRN_DECLARE

#define KRN_ORDINAL(result, name, parameters, number, numberName) \
    KRN_ORDINAL_##numberName = (number),
enum { KRN_SERVICES(KRN_ORDINAL) };
#undef KRN_ORDINAL

/* ---- Layout checks ------------------------------------------------------------------------- */

#ifdef __cplusplus
#define FLT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define FLT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Checks one field's offset: `ilp32` on 32-bit targets, `lp64` on 64-bit ones. */
#define FLT_CHECK_OFFSET(record, field, ilp32, lp64)                                      \
    FLT_STATIC_ASSERT(offsetof(record, field) == (sizeof(void*) == 4 ? (ilp32) : (lp64)), \
                      #record "." #field " is not at its fixed offset")

/* NOLINTBEGIN(bugprone-branch-clone): most fields stand at the same offset on both targets */
FLT_STATIC_ASSERT(sizeof(PaletteEntry) == 4, "PaletteEntry is 4 bytes");

FLT_CHECK_OFFSET(HostBitmap, width, 0x0C, 0x0C);
FLT_CHECK_OFFSET(HostBitmap, height, 0x10, 0x10);
FLT_CHECK_OFFSET(HostBitmap, bitsPerPixel, 0x14, 0x14);
FLT_CHECK_OFFSET(HostBitmap, colorCount, 0x28, 0x28);
FLT_CHECK_OFFSET(HostBitmap, palette, 0x2C, 0x2C);
FLT_CHECK_OFFSET(HostBitmap, rowOrder, 0x30, 0x30);

FLT_CHECK_OFFSET(ImageInfo, format, 0x04, 0x04);
FLT_CHECK_OFFSET(ImageInfo, width, 0x18, 0x18);
FLT_CHECK_OFFSET(ImageInfo, height, 0x1C, 0x1C);
FLT_CHECK_OFFSET(ImageInfo, bitsPerPixel, 0x20, 0x20);
FLT_CHECK_OFFSET(ImageInfo, sizeInBytes, 0x28, 0x28);
FLT_CHECK_OFFSET(ImageInfo, pictureCount, 0x40, 0x40);
FLT_CHECK_OFFSET(ImageInfo, pictureIndex, 0x44, 0x44);

FLT_CHECK_OFFSET(InfoRequest, fileHandle, 0x04, 0x04);
FLT_CHECK_OFFSET(InfoRequest, info, 0x08, 0x08);

FLT_CHECK_OFFSET(LoadRequest, fileName, 0x00, 0x00);
FLT_CHECK_OFFSET(LoadRequest, bitmap, 0x04, 0x08);
FLT_CHECK_OFFSET(LoadRequest, rowCallback, 0x0C, 0x18);
FLT_CHECK_OFFSET(LoadRequest, userData, 0x10, 0x20);
FLT_CHECK_OFFSET(LoadRequest, callbackContext, 0x58, 0x68);

FLT_CHECK_OFFSET(SaveRequest, fileName, 0x00, 0x00);
FLT_CHECK_OFFSET(SaveRequest, bitmap, 0x04, 0x08);
FLT_CHECK_OFFSET(SaveRequest, callbackState, 0x10, 0x18);
FLT_CHECK_OFFSET(SaveRequest, callbackArg1, 0x14, 0x1C);
FLT_CHECK_OFFSET(SaveRequest, callbackArg2, 0x18, 0x20);
FLT_CHECK_OFFSET(SaveRequest, prepareCallback, 0x69E, 0x6A6);
FLT_CHECK_OFFSET(SaveRequest, releaseCallback, 0x6A2, 0x6AE);
FLT_CHECK_OFFSET(SaveRequest, rowCallback, 0x6A6, 0x6B6);

/* NOLINTEND(bugprone-branch-clone) */

#ifdef __cplusplus
}
#endif

#endif /* XPMFILTER_H */
