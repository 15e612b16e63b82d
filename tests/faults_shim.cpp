// A library for LD_PRELOAD that brings faults into a run of the converter:
//
//   QUORVANE_FAIL_ALLOC=N   the N-th allocation fails, as when memory is out
//   QUORVANE_FAIL_READ=N    the N-th read() fails with EIO
//   QUORVANE_COUNTS=FILE    at the end of the run, FILE gets the number of
//                           allocations and reads the run asked for, and of
//                           the threads it started
//
// Counting starts when the library is loaded. Allocations go on to glibc's
// own allocator, reads to the system call, threads to the next library's
// pthread_create.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

long fail_alloc = 0, fail_read = 0;
long allocs = 0, reads = 0, threads = 0;
bool armed = false;

long Number(const char* name)
{
    const char* v = getenv(name);
    return v ? strtol(v, nullptr, 10) : 0;
}

__attribute__((constructor)) void Arm()
{
    fail_alloc = Number("QUORVANE_FAIL_ALLOC");
    fail_read = Number("QUORVANE_FAIL_READ");
    armed = true;
}

__attribute__((destructor)) void Report()
{
    const char* file = getenv("QUORVANE_COUNTS");
    if (!file)
        return;
    char text[64];
    const int n = snprintf(text, sizeof text, "%ld %ld %ld\n", allocs, reads, threads);
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        if (write(fd, text, static_cast<size_t>(n)) != n)
            _exit(99);
        close(fd);
    }
}

bool AllocFails()
{
    if (!armed)
        return false;
    if (++allocs != fail_alloc)
        return false;
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void* malloc(size_t n) { return AllocFails() ? nullptr : __libc_malloc(n); }
void* calloc(size_t k, size_t n) { return AllocFails() ? nullptr : __libc_calloc(k, n); }
void* realloc(void* p, size_t n) { return AllocFails() ? nullptr : __libc_realloc(p, n); }
void* memalign(size_t a, size_t n) { return AllocFails() ? nullptr : __libc_memalign(a, n); }
void* aligned_alloc(size_t a, size_t n) { return AllocFails() ? nullptr : __libc_memalign(a, n); }

int posix_memalign(void** p, size_t a, size_t n)
{
    if (AllocFails())
        return ENOMEM;
    *p = __libc_memalign(a, n);
    return *p ? 0 : ENOMEM;
}

// Threads are started from the run's main thread only.
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    threads += armed;
    return next(thread, attr, start, arg);
}

ssize_t read(int fd, void* buf, size_t n)
{
    if (armed && ++reads == fail_read) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_read, fd, buf, n);
}

}  // extern "C"
