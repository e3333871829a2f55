/*
 * Turns a heap policy into mallopt calls, after checking the environment so that a tunable given
 * there wins.
 */
#include "platform/heap_policy.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool givenInTunables(const char* name) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr(tunables, name) != nullptr;
}

}  // namespace

int limitHeapArenas(int arenas) {
    if (givenInTunables("glibc.malloc.arena_max")) return 0;
    if (arenas <= 0) return 0;
    return mallopt(M_ARENA_MAX, arenas) == 1 ? arenas : 0;
}

std::size_t keepFreedMemory(std::size_t bytes) {
    if (bytes == 0) return 0;
    // Either threshold given in the environment leaves both alone.
    if (givenInTunables("glibc.malloc.mmap_threshold") ||
        givenInTunables("glibc.malloc.trim_threshold"))
        return 0;
    // glibc refuses an mmap threshold above 32 MiB (64-bit).
    const int size =
        static_cast<int>(bytes > (std::size_t{32} << 20) ? std::size_t{32} << 20 : bytes);
    // The cap also keeps the doubled trim threshold within an int: a request for 64 MiB becomes 32
    // MiB here and 64 MiB for trimming.
    if (mallopt(M_MMAP_THRESHOLD, size) != 1) return 0;
    if (mallopt(M_TRIM_THRESHOLD, 2 * size) != 1) return 0;
    return static_cast<std::size_t>(size);
}

void applyHeapPolicy(const HeapPolicy& policy) {
    limitHeapArenas(policy.arenas);
    keepFreedMemory(policy.keepFreed);
}

}  // namespace platform
