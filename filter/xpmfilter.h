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
 *     module lets no exception leave an entry point. A host that leaves a load from a callback
 *     by an SEH exception of its own (or by longjmp) reclaims the load's file handle and kernel
 *     blocks itself; the next fltInfo or fltLoad from the frame that called the load, or one above
 *     it, releases the rest.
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

typedef int32_t StatusCode;

enum {
    FLT_OK = 1,               /* success */
    FLT_ERR_MEMORY = -1,      /* a memory block cannot be allocated */
    FLT_ERR_DATA = -7,        /* the data ends too early, or a pixel symbol is undefined */
    FLT_ERR_FAILED = -9,      /* not an XPM file; an exception ended the load; fltInfo or
                                 fltLoad called inside a running load; a row cannot be fetched
                                 while saving */
    FLT_ERR_REQUEST = -13,    /* null request; values line missing or not closed in time */
    FLT_ERR_OPEN = -14,       /* the file cannot be opened or created */
    FLT_ERR_UNSUPPORTED = -27 /* 0 colors or no characters per pixel; unsupported depth */
};

/* The kernel's number for the XPM file format, reported in ImageInfo.format. */
enum { FLT_FORMAT_XPM = 109 };

/* Largest width and height of a picture that fltLoad accepts; a host can refuse a larger one
   before it asks. */
enum { FLT_MAX_PICTURE_SIDE = 32767 };

/* The color that fltLoad gives to the color value "None", which stands for no color. */
enum { FLT_NONE_RED = 178, FLT_NONE_GREEN = 192, FLT_NONE_BLUE = 220 };

/* Access flags and permission value that the module passes to krnOpen. */
enum { KRN_OPEN_READ = 0x000, KRN_OPEN_CREATE_WRITE = 0x102, KRN_PERMISSION_DEFAULT = 0x100 };

/* ---- Colors -------------------------------------------------------------------------------- */

/* red + green * 256 + blue * 65536, top byte 0 */
typedef uint32_t ColorRef;

typedef struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
} PaletteEntry;

/* ---- Records ------------------------------------------------------------------------------- */

/* The kernel's bitmap descriptor. A kernel may place more fields behind it. */
typedef struct HostBitmap {
    uint8_t reserved00[0x0C];
    int32_t width;        /* 0x0C */
    int32_t height;       /* 0x10 */
    int32_t bitsPerPixel; /* 0x14 */
    uint8_t reserved18[0x10];
    int32_t colorCount; /* 0x28: palette colors of an 8-bit bitmap */
    uint32_t palette;   /* 0x2C: set to 0 by the load for pictures of more than 256 colors */
    int32_t rowOrder;   /* 0x30: 1 = row 0 first, otherwise the last row first */
} HostBitmap;

typedef struct ImageInfo {
    uint8_t reserved00[4];
    int32_t format; /* 0x04 */
    uint8_t reserved08[0x10];
    int32_t width;        /* 0x18 */
    int32_t height;       /* 0x1C */
    int32_t bitsPerPixel; /* 0x20 */
    uint8_t reserved24[4];
    uint32_t sizeInBytes; /* 0x28: rows padded to 4 bytes, times height */
    uint8_t reserved2C[0x14];
    uint32_t pictureCount; /* 0x40: pictures in the file; an XPM file holds 1 */
    uint32_t pictureIndex; /* 0x44: the picture described, counted from 0 */
} ImageInfo;

typedef struct InfoRequest {
    uint8_t reserved00[4];
    int32_t fileHandle; /* 0x04: opened for reading by the kernel; left open */
    ImageInfo* info;    /* 0x08 */
} InfoRequest;

typedef StatusCode(FLT_CDECL* LoadRowCallback)(uint32_t callbackContext, HostBitmap* bitmap,
                                               uint8_t* row, int32_t flags, int32_t rowIndex,
                                               int32_t rowCount, uint32_t userData);

/* Flags handed to LoadRowCallback. Every row carries FLT_ROW_ANY. */
enum { FLT_ROW_ANY = 3, FLT_ROW_FIRST = 4, FLT_ROW_LAST = 8 };

typedef struct LoadRequest {
    const char* fileName;        /* 0x00 */
    HostBitmap* bitmap;          /* 0x04  (LP64: 0x08) */
    uint8_t reserved08[4];       /*       (LP64: 0x10) */
    LoadRowCallback rowCallback; /* 0x0C  (LP64: 0x18) */
    uint32_t userData;           /* 0x10  (LP64: 0x20) */
    uint8_t reserved14[0x44];
    uint32_t callbackContext; /* 0x58  (LP64: 0x68) */
} LoadRequest;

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

#pragma pack(push, 1)
typedef struct SaveRequest {
    const char* fileName; /* 0x00 */
    HostBitmap* bitmap;   /* 0x04   (LP64: 0x08) */
    uint8_t reserved08[8];
    uint32_t callbackState; /* 0x10   (LP64: 0x18) */
    uint32_t callbackArg1;  /* 0x14   (LP64: 0x1C) */
    uint32_t callbackArg2;  /* 0x18   (LP64: 0x20) */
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

/* The services, one entry each: X(result, name, parameters, number, NUMBER_NAME), where number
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
