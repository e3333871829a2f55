#pragma once
// Pending messages: the requests replayed from another site or a friend
// company that failed, as the replay recorded them in FAILED_MESSAGES of
// the company's log database (journal_replay.h). The list shows each with
// the name of its branch and the description of its node (read from the
// main database); PENDANT_MESSAGES_UPDATE replays one again in the
// session's company under its source identity (journaled there under the
// row's UUID and node, without a new FAILED_MESSAGES row): code 1 and the
// row removed when the replay committed or found the change stored already
// (applied by another process of the company, its key or its journal row
// here), code 2 and the row kept when it could not run (refused again, or,
// with ERROR_MSG saying why, neither applied nor refused: no answer, held
// by another transaction, no memory); a key naming no row is refused. The search looks in the
// descriptions (contains) and the node and branch keys (equal).
// Every command needs the log database: without it they answer code 4.
// One object per request, one thread.

#include "server/core/objects/db_base_server.h"
#include "server/core/search/find_server.h"

namespace server::sites {

class TServerObjectPENDANT_MESSAGES_INFO final : public server::core::TDbReadOnlyBaseServer {
  public:
    bool ReadsLog() const override { return true; }
    void Execute() override;
};

class TServerObjectPENDANT_MESSAGES_UPDATE final : public server::core::TDbBaseServer {
  public:
    void Execute() override;
    // Commits the removal of a replayed row (the command itself is not
    // journaled, so the log transaction is committed here).
    void AfterCommit() override;

  private:
    bool m_removed = false;
};

class TServerObjectPENDANT_MESSAGES_SEARCH final : public server::core::TDbFindServer {
  public:
    bool ReadsLog() const override { return true; }
    void Execute() override;
};

}  // namespace server::sites
