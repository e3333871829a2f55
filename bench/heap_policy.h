#pragma once
// keepFreedMemory: makes glibc keep the memory a benchmark frees for its
// next iteration instead of handing it back to the system. With the default
// thresholds a large block freed at the top of the heap (a table, an image)
// is sometimes returned and faulted in again on the next iteration; on a
// virtual machine that costs tens of microseconds a page and swamps what is
// measured, and whether it happens depends on the order of the benchmarks.
// BENCH_DEFAULT_MALLOC=1 in the environment keeps glibc's defaults.
// Call once at the start of main.

#include <malloc.h>

#include <cstdlib>

inline void keepFreedMemory() {
    if (std::getenv("BENCH_DEFAULT_MALLOC") != nullptr) return;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}
