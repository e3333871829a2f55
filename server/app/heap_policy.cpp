/*
 * Caps glibc's malloc arenas for the whole process, giving way to a limit already named in the
 * environment.
 */
#include "server/app/heap_policy.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace server::app {

int limitHeapArenas(int arenas) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr) return 0;
    if (arenas <= 0) return 0;
    // mallopt answers 1 on success and 0 on failure.
    return mallopt(M_ARENA_MAX, arenas) == 1 ? arenas : 0;
}

}  // namespace server::app
