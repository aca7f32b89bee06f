/* Preloaded into xpmhost by tests: the process kills itself outright (SIGKILL, which it cannot
 * catch or hold) at an exact point of what it writes into regular files, just before the write
 * that would take their byte count past XPMHOST_TEST_KILL_AFTER (0: at the first write). A test
 * that kills a run this way needs no watcher that happens to look at the right moment. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

typedef ssize_t (*WriteFunction)(int, const void*, size_t);

ssize_t write(int fd, const void* bytes, size_t count) {
    static WriteFunction next;
    static int limitRead;
    static long long limit = -1; /* -1: no limit */
    static unsigned long long written;
    if (next == NULL) next = (WriteFunction)dlsym(RTLD_NEXT, "write");
    if (!limitRead) {
        const char* text = getenv("XPMHOST_TEST_KILL_AFTER");
        if (text != NULL && *text != '\0') limit = atoll(text);
        limitRead = 1;
    }
    struct stat status;
    if (limit >= 0 && count > 0 && fd > 2 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (written + count > (unsigned long long)limit) raise(SIGKILL);
        written += count;
    }
    return next(fd, bytes, count);
}
