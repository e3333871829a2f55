#pragma once
// SYSTEM_CREATE_DB: the database package that installs a new node of the
// session company's network: copies of the main database (with its rows)
// and of the log database (structure only), made by backup and restore
// through the database services, zipped as "bases.zip".
//   request  NODE_UUID (S): the new node
//   reply    stream 0 the package (read from its file as the peer takes the
//            reply); DB_ERROR, DBLOG_ERROR (B): a restore failed
// The new main database records how far it holds this node's journal
// (SYSCONFIG /CONNECTIONS/<this node> = newest journal time as
// "yyyymmddhhnnss" followed by its ID; empty when the journal holds nothing
// or is off), and this company's database records the same position for
// the new node, committed with update kind 4 (neither journaled nor
// forwarded). The work folder (the company's backup folder + "newdb") is
// emptied before and removed after every run. Runs under backupLock().

#include "server/core/objects/db_base_server.h"

namespace server::core {

class TServerObjectSYSTEM_CREATE_DB final : public TDbBaseServer {
  public:
    void Execute() override;

  private:
    std::string JournalPosition();
};

}  // namespace server::core
