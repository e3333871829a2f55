#pragma once
// The server's heap: glibc's allocator gives every thread that allocates
// under contention an arena of its own (up to eight per core), and memory
// freed in an arena stays with it. A report of a million cells built by
// one worker leaves tens of MiB in that worker's arena; the next report,
// taken by another worker, grows another arena, so a server that answers
// large reports grows by one report's memory per worker before it levels
// off. Limiting the arenas to a few shared ones lets every worker reuse
// what the last report freed, and a long-running server's memory stays
// near one report's peak.
//
// limitHeapArenas() sets the limit (kServerHeapArenas) with mallopt; call
// it at program start, before the workers start. An arena limit given in
// GLIBC_TUNABLES (glibc.malloc.arena_max) is left as it is. Answers the
// limit set, or 0 when it left glibc's own.

namespace server::app {

inline constexpr int kServerHeapArenas = 2;

int limitHeapArenas(int arenas = kServerHeapArenas);

}  // namespace server::app
