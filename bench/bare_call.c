/* A function in a shared library of its own that does what a one-byte krnRead does at the least:
 * store one byte and return 1. The benchmark calls it the way the module calls krnRead, into
 * another library through the global offset table, to price a bare out-of-line call. */
#include <stdint.h>

int32_t benchBareRead(int32_t handle, void* buffer, int32_t count) {
    (void)handle;
    (void)count;
    *(unsigned char*)buffer = 0;
    return 1;
}
