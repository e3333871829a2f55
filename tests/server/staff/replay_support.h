#pragma once
// Replaying a company's last journaled request into another company, as the
// friend forwarding does (journal_replay.h): the replayed request keeps the
// keys and stamps its source completed it with.

#include <string>

#include "server/core/engine/journal_replay.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff::testing {

// The request journaled last in `source`'s log database.
inline protocol::TClientServerMessage lastJournaled(server::core::TCompanyStructure& source) {
    const std::string uuid = server::core::testing::queryValue(
        source.LogDatabase(), "SELECT FIRST 1 UUID FROM MESSAGE_LOG ORDER BY ID DESC");
    return server::core::testing::journaledRequest(source.LogDatabase(), uuid);
}

// Runs `request` in `target` under a journal identity of its own; answers
// whether it ran and committed.
inline bool replayInto(CoreWorld& world, server::core::TCompanyStructure& target,
                       protocol::TClientServerMessage& request) {
    static int nextId = 1;
    protocol::TClientServerMessage ownRequest;
    server::core::TProcMsgBaseServer self;
    server::core::ServerObjectBinding binding;
    binding.context = &world.context();
    binding.request = &ownRequest;
    binding.company = &target;
    self.Bind(binding);
    server::core::JournalEntry source;
    source.UUID = "REPLAY-" + std::to_string(nextId);
    source.ID = nextId++;
    source.SessionID = request.GetAsString("SessionID");
    source.NodeUUID = "NODE-SOURCE";
    source.BranchUUID = "BRANCH-SOURCE";
    source.Time = protocol::DateTime::now();
    return self.ProcessNodeMessage(request, source, "FRIENDS/SOURCE", source.Time, false);
}

}  // namespace server::staff::testing
