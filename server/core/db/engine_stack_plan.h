#pragma once
// The stack of the engine's threads (engine_thread.h), decided once at the
// program's start from what the host allows and from how many engine
// threads the configuration will make, and the same for every one of them.
//
// A thread's stack is address space the system reserves whole when the
// thread starts (pages are only taken as they are touched): under an
// address-space limit (ulimit -v, RLIMIT_AS) all stacks count against the
// limit, and under strict overcommit (vm.overcommit_memory = 2) they count
// against the machine's commit limit (CommitLimit less Committed_AS of
// /proc/meminfo). Neither lets every thread take kEngineThreadStackBytes,
// and a size taken by whichever thread starts first leaves nothing to the
// later ones. So the room the host leaves (the least of the two where they
// apply) is halved (the other half for the heap, the engine's caches and
// the libraries loaded later) and shared evenly among the planned threads
// with headroom (half as many again, and kEngineThreadSpare more), never
// more than kEngineThreadStackBytes, never less than
// kEngineThreadLeastStackBytes. A host with neither limit gives every
// thread kEngineThreadStackBytes.
// Pure functions but readHostMemory() and configureEngineStacks(); call the
// latter once, before the first engine thread is made.

#include <cstddef>
#include <string>
#include <string_view>

namespace server::db {

// A host's limits on the process's memory.
struct HostMemory {
    size_t addressSpaceLimit = 0;  // RLIMIT_AS, soft; 0: none
    size_t addressSpaceUsed = 0;   // the process's VmSize now
    int overcommitMode = 0;        // /proc/sys/vm/overcommit_memory (2: strict)
    size_t commitLimit = 0;        // CommitLimit of /proc/meminfo
    size_t committed = 0;          // Committed_AS of /proc/meminfo
};

// Engine threads a process makes beyond those the configuration names
// (scheduler, listeners, companies' event and friend threads, detached
// requests, start and stop).
inline constexpr size_t kEngineThreadSpare = 24;

// The readings of this host and process.
HostMemory readHostMemory();
// The value in bytes of a "Name:   1234 kB" line of /proc/meminfo or
// /proc/self/status; 0 when the text has none.
size_t kilobyteField(std::string_view text, std::string_view name);

// The room the host leaves for this process's new address space, or 0 when
// nothing limits it.
size_t hostRoomBytes(const HostMemory& host);

// The stack of each engine thread when the configuration makes
// `plannedThreads` of them (see above), a multiple of 1 MiB.
size_t planEngineStackBytes(const HostMemory& host, size_t plannedThreads);

// Plans from this host, sets engineThreadStackBytes() and logs the size
// and why; answers the size.
size_t configureEngineStacks(size_t plannedThreads);

// The line configureEngineStacks() logs (tests read it).
std::string engineStackText(const HostMemory& host, size_t plannedThreads, size_t stackBytes);

}  // namespace server::db
