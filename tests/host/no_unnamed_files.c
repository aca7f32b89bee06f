/* Preloaded into xpmhost by tests: a file system without unnamed files, where opening with
 * O_TMPFILE fails with EOPNOTSUPP as it does on file systems that lack it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

typedef int (*OpenAtFunction)(int, const char*, int, ...);

/* O_TMPFILE contains the O_DIRECTORY bit on Linux, so the whole mask is compared: a plain
   O_DIRECTORY open shares a bit with it but must still pass. */
static int refused(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

/* Reads the optional mode only when the flags oblige the caller to pass one, since va_arg on an
   absent argument is undefined; otherwise 0 stands in. */
static mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || refused(flags) ? va_arg(arguments, mode_t) : 0;
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    if (refused(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static OpenAtFunction next;
    /* RTLD_NEXT skips this library's own openat, which would otherwise call itself without end. */
    if (next == NULL) next = (OpenAtFunction)dlsym(RTLD_NEXT, "openat");
    return next(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openat(directory, path, flags, mode);
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    /* AT_FDCWD resolves relative paths against the working directory, as open does, so the refusal
       stays in openat alone. */
    return openat(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openat(AT_FDCWD, path, flags, mode);
}
