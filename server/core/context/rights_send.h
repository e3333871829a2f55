#pragma once
// RightsSend: which logged-in users of a company a reload of the rights
// pushes them to (TCompanySecurity::ReloadAndSendRights). Each reload is
// one round, numbered from 1; a user remembers the round that last pushed
// it its rights. A value type; any thread.

#include <cstdint>

namespace server::core {

class RightsSend {
  public:
    // Every user (after a committed change whose command pushes them all).
    static RightsSend All() { return RightsSend(UINT64_MAX); }
    // Only users whose rights differ from those last sent to them (a change
    // heard from the database, which may be one already pushed).
    static RightsSend OnlyChanged() { return RightsSend(0); }
    // Every user but those already pushed these very rights by a reload
    // after `round`: the reload that follows a command, with the round read
    // when the command began (the reload for its change heard from the
    // database may have come first and pushed them).
    static RightsSend AllButPushedAfter(uint64_t round) { return RightsSend(round + 1); }

    // Whether a user whose rights equal those last sent, pushed in
    // `sentRound`, is left out.
    bool Skips(uint64_t sentRound) const { return sentRound >= m_skippedFrom; }

  private:
    explicit RightsSend(uint64_t skippedFrom) : m_skippedFrom(skippedFrom) {}
    uint64_t m_skippedFrom;  // the first round whose equal rights are not sent again
};

}  // namespace server::core
