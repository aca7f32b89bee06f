/*
 * c_host.c - a complete host of the XPM filter module in C: it asks the module about a file,
 * loads it into a kernel bitmap, prints the picture as a binary PPM file, saves the bitmap as XPM
 * and loads the saved file again to see that it holds the same pixels.
 *
 *   c_host IN.xpm OUT.xpm PICTURE.ppm
 *
 * It links the stand-in kernel (libxpmkernel), which provides the services that the module
 * imports and the bitmaps, and opens the module by name, libxpmfilter.so, which the build puts
 * on its run path (the module's folder: pkg-config --variable=moduledir xpmfilter); the
 * environment variable XPMFILTER_MODULE names another file. The callbacks are the host's own, to
 * show what the module asks of them; the kernel's krnLoadRowCallback and krnSave*Callback do the
 * same work. The bitmap stores its rows bottom-up (rowOrder 0), as Windows bitmaps do, so the
 * callbacks map the module's row numbers as a kernel of that kind must.
 *
 * Build: cc c_host.c $(pkg-config --cflags --libs xpmfilter) -ldl \
 *          -Wl,-rpath,$(pkg-config --variable=moduledir xpmfilter)
 * Exit status: 0 on success, 1 when a step fails (the message says which), 2 for a usage error.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xpmfilter/xpmfilter.h> /* records, callbacks, status codes, kernel services */
#include <xpmfilter/xpmkernel.h> /* the stand-in kernel: bitmaps, write error count */

typedef struct Module {
    void* library;
    FltInfoFunction info;
    FltLoadFunction load;
    FltSaveFunction save;
} Module;

static int openModule(Module* module) {
    const char* path = getenv("XPMFILTER_MODULE");
    if (path == NULL || path[0] == '\0') path = "libxpmfilter.so";
    /* RTLD_NOW: a kernel service that this process lacks is reported here. */
    module->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module->library == NULL) {
        fprintf(stderr, "c_host: cannot load the module: %s\n", dlerror());
        return 0;
    }
    /* Casting dlsym's result to a function pointer is what POSIX allows for it. */
    module->info = (FltInfoFunction)dlsym(module->library, "fltInfo");
    module->load = (FltLoadFunction)dlsym(module->library, "fltLoad");
    module->save = (FltSaveFunction)dlsym(module->library, "fltSave");
    if (module->info == NULL || module->load == NULL || module->save == NULL) {
        fprintf(stderr, "c_host: %s is not a filter module\n", path);
        dlclose(module->library);
        return 0;
    }
    return 1;
}

/* ---- The host's callbacks ------------------------------------------------------------------ */

/* The callbacks get 32-bit values, not pointers (a pointer does not fit on a 64-bit host): the
   host passes an index into a table of its own. Each job records what its callbacks saw. */
typedef struct Job {
    int32_t rowsSeen;
    uint8_t* saveBuffer; /* the save's row buffer, which the host allocates and frees */
} Job;
static Job jobs[2]; /* 0: the load, 1: the save */

/* The load hands over one row per call, top row first (rowIndex 0), rowCount 1, in a buffer of
   the module's that it reuses: copy the row. The bitmap is bottom-up, so file row i is stored
   as row height - 1 - i. */
static StatusCode FLT_CDECL storeRow(uint32_t callbackContext, HostBitmap* bitmap, uint8_t* row,
                                     int32_t flags, int32_t rowIndex, int32_t rowCount,
                                     uint32_t userData) {
    (void)callbackContext;
    KernelBitmap* kernelBitmap = (KernelBitmap*)bitmap; /* the bitmap is the kernel's */
    Job* job = &jobs[userData];
    if (rowCount != 1 || (flags & FLT_ROW_ANY) != FLT_ROW_ANY) return 0;
    if (rowIndex == 0 && (flags & FLT_ROW_FIRST) == 0) return 0;
    uint8_t* stored = krnBitmapRow(kernelBitmap, bitmap->height - 1 - rowIndex);
    if (stored == NULL) return 0; /* 0 stops the load, which then returns 0 */
    memcpy(stored, row, krnBitmapRowBytes(bitmap));
    ++job->rowsSeen;
    return FLT_OK;
}

/* Before the save writes anything: the host gives it a buffer for one row (rowCount is 1). */
static StatusCode FLT_CDECL prepareRows(HostBitmap* bitmap, uint32_t* rowSource,
                                        int32_t bitsPerPixel, uint32_t* callbackState,
                                        uint8_t** rowBuffer, int32_t rowCount,
                                        uint32_t callbackArg1, uint32_t callbackArg2,
                                        uint32_t* rowExtra) {
    (void)callbackArg2;
    Job* job = &jobs[callbackArg1];
    if (bitsPerPixel != bitmap->bitsPerPixel || rowCount != 1) return 0;
    job->saveBuffer = malloc(krnBitmapRowBytes(bitmap));
    if (job->saveBuffer == NULL) return 0; /* ends the save with this value, 0 */
    *rowBuffer = job->saveBuffer;
    *rowSource = 0;
    *rowExtra = 0;
    *callbackState += 1; /* written back into SaveRequest.callbackState */
    return FLT_OK;
}

/* The save asks for the bitmap's own row numbers: for a bottom-up bitmap (rowOrder other than 1)
   height - 1 first, which is the top row of the picture and the first pixel line of the file. */
static StatusCode FLT_CDECL fetchRow(HostBitmap* bitmap, uint32_t rowSource, uint8_t* rowBuffer,
                                     int32_t row, int32_t rowCount, uint32_t callbackState,
                                     uint32_t callbackArg1, uint32_t callbackArg2,
                                     uint32_t rowExtra) {
    (void)rowSource;
    (void)callbackState;
    (void)callbackArg2;
    (void)rowExtra;
    const uint8_t* stored = krnBitmapRow((KernelBitmap*)bitmap, row);
    if (stored == NULL || rowCount != 1) return 0; /* any value but 1 ends the save with -9 */
    memcpy(rowBuffer, stored, krnBitmapRowBytes(bitmap));
    ++jobs[callbackArg1].rowsSeen;
    return FLT_OK;
}

/* Once after the last row, or after a row that failed. */
static StatusCode FLT_CDECL releaseRows(HostBitmap* bitmap, uint32_t* rowSource,
                                        uint32_t* callbackState, uint8_t** rowBuffer,
                                        uint32_t* rowExtra) {
    (void)bitmap;
    (void)rowSource;
    (void)callbackState;
    (void)rowExtra;
    free(*rowBuffer);
    *rowBuffer = NULL;
    return FLT_OK;
}

/* ---- Information, loading, saving ---------------------------------------------------------- */

static int describe(const Module* module, const char* path, ImageInfo* image) {
    InfoRequest request;
    memset(&request, 0, sizeof request);
    memset(image, 0, sizeof *image);
    /* fltInfo reads from a handle that the host opened, and leaves it open. */
    request.fileHandle = krnOpen(path, KRN_OPEN_READ, KRN_PERMISSION_DEFAULT);
    if (request.fileHandle == -1) {
        fprintf(stderr, "c_host: %s: cannot open the file\n", path);
        return 0;
    }
    request.info = image;
    const StatusCode status = module->info(&request);
    krnClose(request.fileHandle);
    if (status != FLT_OK) {
        fprintf(stderr, "c_host: %s: not an XPM file the module reads (status %d)\n", path,
                (int)status);
        return 0;
    }
    return 1;
}

/* Loads `path` into a new bottom-up bitmap of the file's own size and depth (a bitmap of another
   width or depth is refused with -27). Returns NULL after a message on failure. */
static KernelBitmap* load(const Module* module, const char* path) {
    ImageInfo image;
    if (!describe(module, path, &image)) return NULL;
    KernelBitmap* bitmap = krnCreateBitmap(image.width, image.height, image.bitsPerPixel);
    if (bitmap == NULL) {
        fprintf(stderr, "c_host: %s: no memory for a bitmap of this size\n", path);
        return NULL;
    }
    bitmap->desc.rowOrder = 0; /* bottom-up: stored row 0 is the bottom row */

    LoadRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &bitmap->desc;
    request.rowCallback = storeRow;
    request.userData = 0; /* jobs[0] */
    jobs[0].rowsSeen = 0;
    /* An 8-bit picture gets its palette through krnSetBitmapPalette, which sets colorCount. */
    const StatusCode status = module->load(&request);
    if (status != FLT_OK || jobs[0].rowsSeen != image.height) {
        fprintf(stderr, "c_host: %s: the load failed (status %d)\n", path, (int)status);
        krnDestroyBitmap(bitmap);
        return NULL;
    }
    return bitmap;
}

static int save(const Module* module, KernelBitmap* bitmap, const char* path) {
    SaveRequest request;
    memset(&request, 0, sizeof request);
    request.fileName = path;
    request.bitmap = &bitmap->desc;
    request.callbackArg1 = 1; /* jobs[1] */
    request.prepareCallback = prepareRows;
    request.rowCallback = fetchRow;
    request.releaseCallback = releaseRows;
    jobs[1].rowsSeen = 0;
    /* The module does not look at write results: the kernel's count of failed writes says
       whether the file is whole. */
    const uint64_t writeErrors = krnIoErrorCount();
    const StatusCode status = module->save(&request);
    if (status != FLT_OK) {
        fprintf(stderr, "c_host: %s: the save failed (status %d)\n", path, (int)status);
        return 0;
    }
    if (krnIoErrorCount() != writeErrors) {
        fprintf(stderr, "c_host: %s: cannot write the whole file (is the disk full?)\n", path);
        return 0;
    }
    if (jobs[1].rowsSeen != bitmap->desc.height || request.callbackState != 1) {
        fprintf(stderr, "c_host: %s: the save did not fetch every row once\n", path);
        return 0;
    }
    return 1;
}

/* ---- Printing ------------------------------------------------------------------------------ */

/* The red, green and blue of pixel x of a stored row, by the kernel's pixel convention. */
static void pixelColor(const KernelBitmap* bitmap, const uint8_t* row, int32_t x, uint8_t rgb[3]) {
    switch (bitmap->desc.bitsPerPixel) {
        case 8: {
            const PaletteEntry* entry = &bitmap->paletteEntries[row[x]];
            rgb[0] = entry->red;
            rgb[1] = entry->green;
            rgb[2] = entry->blue;
            break;
        }
        case 16: { /* RGB 5-5-5 in a little-endian word, each component widened to 8 bits */
            const unsigned word = (unsigned)row[2 * x] | (unsigned)row[2 * x + 1] << 8;
            const unsigned red = (word >> 10) & 31, green = (word >> 5) & 31, blue = word & 31;
            rgb[0] = (uint8_t)(red << 3 | red >> 2);
            rgb[1] = (uint8_t)(green << 3 | green >> 2);
            rgb[2] = (uint8_t)(blue << 3 | blue >> 2);
            break;
        }
        default: { /* 24 bits: blue, green, red; 32 bits: blue, green, red, alpha (not printed) */
            const uint8_t* p = row + (size_t)x * (size_t)(bitmap->desc.bitsPerPixel / 8);
            rgb[0] = p[2];
            rgb[1] = p[1];
            rgb[2] = p[0];
            break;
        }
    }
}

/* The picture as a binary PPM file, top row first. */
static int printPicture(const KernelBitmap* bitmap, const char* path) {
    FILE* out = fopen(path, "wb");
    if (out == NULL) {
        fprintf(stderr, "c_host: %s: cannot create the file\n", path);
        return 0;
    }
    const int32_t width = bitmap->desc.width, height = bitmap->desc.height;
    fprintf(out, "P6\n%d %d\n255\n", (int)width, (int)height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = krnBitmapRow((KernelBitmap*)bitmap, height - 1 - y); /* bottom-up */
        for (int32_t x = 0; x < width; ++x) {
            uint8_t rgb[3];
            pixelColor(bitmap, row, x, rgb);
            fwrite(rgb, 1, 3, out);
        }
    }
    const int written = !ferror(out);
    if (fclose(out) != 0 || !written) {
        fprintf(stderr, "c_host: %s: cannot write the file\n", path);
        return 0;
    }
    return 1;
}

static int samePixels(const KernelBitmap* a, const KernelBitmap* b) {
    if (a->desc.width != b->desc.width || a->desc.height != b->desc.height) return 0;
    for (int32_t y = 0; y < a->desc.height; ++y) {
        const uint8_t* rowA = krnBitmapRow((KernelBitmap*)a, y);
        const uint8_t* rowB = krnBitmapRow((KernelBitmap*)b, y);
        for (int32_t x = 0; x < a->desc.width; ++x) {
            uint8_t rgbA[3], rgbB[3];
            pixelColor(a, rowA, x, rgbA);
            pixelColor(b, rowB, x, rgbB);
            if (memcmp(rgbA, rgbB, 3) != 0) return 0;
        }
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: c_host IN.xpm OUT.xpm PICTURE.ppm\n");
        return 2;
    }
    Module module;
    if (!openModule(&module)) return 1;
    int ok = 0;
    KernelBitmap* picture = load(&module, argv[1]);
    if (picture != NULL) {
        printf("%s: %d x %d pixels, %d bits per pixel", argv[1], (int)picture->desc.width,
               (int)picture->desc.height, (int)picture->desc.bitsPerPixel);
        if (picture->desc.bitsPerPixel == 8) printf(", %d colors", (int)picture->desc.colorCount);
        printf("\n");
        if (printPicture(picture, argv[3]) && save(&module, picture, argv[2])) {
            KernelBitmap* again = load(&module, argv[2]);
            ok = again != NULL && samePixels(picture, again);
            if (again != NULL && !ok)
                fprintf(stderr, "c_host: %s: the saved file holds other pixels\n", argv[2]);
            if (ok) printf("%s: saved, and loads again with the same pixels\n", argv[2]);
            krnDestroyBitmap(again);
        }
        krnDestroyBitmap(picture);
    }
    dlclose(module.library);
    return ok ? 0 : 1;
}
