// Counts the allocations of the benchmark process, so that a frame can be shown to
// allocate nothing. Left out of sanitizer builds, whose runtime owns malloc.
#include <cstddef>

#include "bench.h"

long bench_allocs;  // malloc, calloc and realloc calls, count

#if defined(__SANITIZE_ADDRESS__)
#define BENCH_NO_COUNTER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BENCH_NO_COUNTER 1
#endif
#endif

#ifndef BENCH_NO_COUNTER
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);

void *malloc(size_t n)
{
    bench_allocs++;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size)
{
    bench_allocs++;
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n)
{
    bench_allocs++;
    return __libc_realloc(p, n);
}
}
#endif
