#pragma once
// JournalEntry: the identity of one change-journal entry (a MESSAGE_LOG row
// of a company's log database): its key, the session, branch and node it
// came from, the time it was first journaled and the number the source's
// log database gave it. A request replayed elsewhere keeps this identity.
// Value type.

#include <cstdint>
#include <string>

#include "protocol/date_time.h"

namespace server::core {

struct JournalEntry {
    std::string UUID;  // empty: nothing was journaled (journal off)
    std::string SessionID;
    std::string BranchUUID;
    std::string NodeUUID;
    protocol::DateTime Time;
    int32_t ID = 0;

    bool written() const { return !UUID.empty(); }
};

}  // namespace server::core
