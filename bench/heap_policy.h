#pragma once
// keepFreedMemory: makes glibc keep the memory a benchmark frees for its
// next iteration instead of handing it back to the system. With the default
// thresholds a large block freed at the top of the heap (a table, an image)
// is sometimes returned and faulted in again on the next iteration; on a
// virtual machine that costs tens of microseconds a page and swamps what is
// measured, and whether it happens depends on the order of the benchmarks.
// The programs' own policy does the work (platform/heap_policy.h);
// BENCH_DEFAULT_MALLOC=1 in the environment keeps glibc's defaults.
// Call once at the start of main.

#include <cstddef>
#include <cstdlib>

#include "platform/heap_policy.h"

inline void keepFreedMemory() {
    if (std::getenv("BENCH_DEFAULT_MALLOC") != nullptr) return;
    platform::keepFreedMemory(std::size_t{32} << 20);
}
