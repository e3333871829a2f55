// The engine threads' stack from the host's limits: none gives the most;
// an address-space limit or strict overcommit shares half of what is left
// evenly among the planned threads with headroom; a host with too little
// gets the least, never more than it leaves for each; the readings of
// /proc are parsed as the kernel writes them.
#include "server/core/db/engine_stack_plan.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/core/db/engine_thread.h"

namespace server::db {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kGiB = size_t{1} << 30;

TEST(EngineStackPlan, SharesWhatTheHostLeavesEvenly) {
    struct Case {
        const char* name;
        HostMemory host;
        size_t threads;
        size_t expected;
    };
    // 28 threads planned: 28 + 14 + kEngineThreadSpare (24) = 66 shares.
    const Case cases[] = {
        {"no limit", {0, 1 * kGiB, 0, 12 * kGiB, 5 * kGiB}, 28, kEngineThreadStackBytes},
        {"heuristic overcommit is no limit",
         {0, 1 * kGiB, 1, 12 * kGiB, 11 * kGiB},
         28,
         kEngineThreadStackBytes},
        // (16 - 1) GiB / 2 / 66 = 116.36 MiB.
        {"16 GiB of address space", {16 * kGiB, 1 * kGiB, 0, 0, 0}, 28, 116 * kMiB},
        // (12 - 5) GiB / 2 / 66 = 54.3 MiB.
        {"strict overcommit", {0, 1 * kGiB, 2, 12 * kGiB, 5 * kGiB}, 28, 54 * kMiB},
        // The smaller of both rooms.
        {"both", {16 * kGiB, 1 * kGiB, 2, 12 * kGiB, 5 * kGiB}, 28, 54 * kMiB},
        {"a huge limit", {size_t{1} << 50, 1 * kGiB, 0, 0, 0}, 28, kEngineThreadStackBytes},
        {"too little room", {2 * kGiB, 1 * kGiB, 0, 0, 0}, 28, kEngineThreadLeastStackBytes},
        {"nothing left",
         {1 * kGiB, 2 * kGiB, 2, 5 * kGiB, 6 * kGiB},
         28,
         kEngineThreadLeastStackBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t planned = planEngineStackBytes(c.host, c.threads);
        EXPECT_EQ(planned, c.expected);
        EXPECT_EQ(planned % kMiB, 0u);
        // All the planned threads with their headroom fit in half the room.
        if (const size_t room = hostRoomBytes(c.host);
            planned > kEngineThreadLeastStackBytes && room > 0)
            EXPECT_LE(planned * (c.threads + c.threads / 2 + kEngineThreadSpare), room / 2);
    }
    // More threads, smaller stacks.
    const HostMemory limited{16 * kGiB, 1 * kGiB, 0, 0, 0};
    EXPECT_LT(planEngineStackBytes(limited, 200), planEngineStackBytes(limited, 28));
}

TEST(EngineStackPlan, ReadsTheKernelsFields) {
    const std::string meminfo =
        "MemTotal:       24682124 kB\n"
        "CommitLimit:    12341060 kB\n"
        "Committed_AS:    5568856 kB\n";
    EXPECT_EQ(kilobyteField(meminfo, "CommitLimit"), size_t{12341060} * 1024);
    EXPECT_EQ(kilobyteField(meminfo, "Committed_AS"), size_t{5568856} * 1024);
    EXPECT_EQ(kilobyteField(meminfo, "Commit"), 0u);  // a prefix is no field
    EXPECT_EQ(kilobyteField(meminfo, "SwapTotal"), 0u);
    EXPECT_EQ(kilobyteField("VmSize:\t  123456 kB\n", "VmSize"), size_t{123456} * 1024);
    // This process: its size is known, and a limit read is the limit set.
    const HostMemory here = readHostMemory();
    EXPECT_GT(here.addressSpaceUsed, 0u);
    EXPECT_GT(here.commitLimit, 0u);
}

// Every engine thread gets the size set, whatever it asked by default.
TEST(EngineStackPlan, EveryEngineThreadGetsTheSizeSet) {
    const size_t before = engineThreadStackBytes();
    setEngineThreadStackBytes(48 * kMiB);
    size_t seen[3] = {};
    for (size_t& size : seen) {
        EngineThread thread([&size] { size = currentThreadStackBytes(); });
        thread.join();
    }
    setEngineThreadStackBytes(before);
    for (size_t size : seen) EXPECT_EQ(size, 48 * kMiB);
    EXPECT_EQ(engineThreadStackBytes(), before);
}

}  // namespace
}  // namespace server::db
