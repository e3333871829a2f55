#pragma once
// Friend companies as the request road sees them: a company may list other
// companies of this server as friends; every committed write of update
// kind 1 is handed to the friends flagged M, of kind 2 to those flagged T,
// as a copy of the journaled request (TCompanyFriendsMessage). The receiving
// company replays them one at a time in its own thread, taking a journaled
// change from the source's journal (see friend_companies.h).
//
// This header holds the records and the receiving side's interface only:
// parsing the FRIENDS setting, resolving names and the replay thread belong
// to the company start, which installs a CompanyFriendsReceiver on every
// company that has friends.
// Threads: TFriendCompany entries are written at start-up and read-only
// afterwards; CompanyFriendsReceiver::Enqueue is called from worker threads.

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"

namespace server::core {

class TCompanyStructure;

// One queued request for a friend company, with the identity of its journal
// entry in the source company.
struct TCompanyFriendsMessage {
    protocol::TClientServerMessage Request;  // a full copy, owned
    std::string JournalUUID;
    std::string SessionID;
    std::string BranchUUID;
    std::string NodeUUID;
    protocol::DateTime JournalTime;
    int32_t JournalID = 0;
    std::string PeerLabel;  // "FRIENDS/" + the source company's name upper-cased
    protocol::DateTime PositionTime;
    // The change has its row in the source's journal: the receiver takes it
    // from there (the message only says that there is something to take).
    // Without it (the source serves without a journal) the message itself
    // is what is replayed.
    bool Journaled = false;
};

// One entry of a company's friend list.
struct TFriendCompany {
    std::string Name;                      // upper-cased company name
    TCompanyStructure* Company = nullptr;  // resolved company, not owned; none when unknown
    bool FlagC = false;
    bool FlagM = false;  // receives writes of update kind 1
    bool FlagS = false;
    bool FlagT = false;  // receives writes of update kind 2

    bool HasFlagM() const { return FlagM; }
    bool HasFlagT() const { return FlagT; }
};

// The receiving side of the forwarding: the friend company's replay queue.
class CompanyFriendsReceiver {
  public:
    virtual ~CompanyFriendsReceiver() = default;
    // Appends the message to the queue; must not block on the replay. Called
    // by workers of the request engine after the source's commit.
    virtual void enqueue(std::unique_ptr<TCompanyFriendsMessage> message) = 0;
};

}  // namespace server::core
