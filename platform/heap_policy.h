#pragma once
// The programs' heap policies for glibc's allocator.
//
// Arenas: glibc gives every thread that allocates under contention an arena
// of its own (up to eight per core), and memory freed in an arena stays
// with it. A report of a million cells built by one of the server's workers
// leaves tens of MiB in that worker's arena; the next report, taken by
// another worker, grows another arena, so a server that answers large
// reports grows by one report's memory per worker before it levels off.
// Limiting the arenas to a few shared ones lets every worker reuse what the
// last report freed, and a long-running server's memory stays near one
// report's peak.
//
// Freed memory: by default a block above glibc's mmap threshold (128 KiB at
// start, raised as such blocks are freed) is mapped on its own and unmapped
// when freed, and a free that leaves the heap's top above the trim
// threshold hands it back to the system. A program that allocates and frees
// large buffers over and over (the client's PDF writer compresses every
// page through fresh zlib buffers) then pays a map, an unmap and the page
// faults of fresh memory for each. Raising both thresholds keeps such
// blocks in the heap for the next use; the memory so kept is what the
// program's largest output needed.
//
// applyHeapPolicy() sets a policy with mallopt; call it at program start,
// before any other thread. A setting given in GLIBC_TUNABLES
// (glibc.malloc.arena_max, glibc.malloc.mmap_threshold,
// glibc.malloc.trim_threshold) is left as it is. Any thread, once.

#include <cstddef>

namespace platform {

struct HeapPolicy {
    int arenas = 0;             // arena limit; 0: glibc's own
    std::size_t keepFreed = 0;  // blocks up to this size stay in the heap when
                                // freed, and as much free memory at its top;
                                // 0: glibc's own thresholds
};

// The server: a few arenas shared by its workers.
inline constexpr HeapPolicy kServerHeapPolicy{2, 0};
// The client: the same arenas, and the freed buffers of its outputs (PDF
// pages, workbooks) kept for the next one.
inline constexpr HeapPolicy kClientHeapPolicy{2, std::size_t{32} << 20};

// Sets the arena limit; answers the limit set, or 0 when it left glibc's own.
int limitHeapArenas(int arenas);
// Sets the thresholds of freed memory; answers the size set, or 0 when it
// left glibc's own.
std::size_t keepFreedMemory(std::size_t bytes);
// Both of the policy.
void applyHeapPolicy(const HeapPolicy& policy);

}  // namespace platform
