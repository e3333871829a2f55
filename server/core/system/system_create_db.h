#pragma once
// SYSTEM_CREATE_DB: the database package that installs a new node of the
// session company's network: copies of the main database (with its rows)
// and of the log database (structure only), made by backup and restore
// through the database services, zipped as "bases.zip".
//   request  NODE_UUID (S): the new node
//   reply    stream 0 the package (read from its file as the peer takes the
//            reply); DB_ERROR, DBLOG_ERROR (B): a restore failed
// The new main database records how far it holds this node's journal, where
// the node exchange reads it (SYSCONFIG /CONNECTIONS/NODES/<this node> =
// the newest journal row's time and ID, message_log.h, read before the
// copy is made; empty when the journal holds nothing or is off), and this
// company's database records the same position for the new node,
// committed with update kind 4 (neither journaled nor forwarded). The
// journal rows of the exchange's overlap before the position go into the
// new log database, so the first exchange knows them instead of replaying
// them onto the rows the copy already holds. The work folder (the company's backup folder +
// "newdb") is emptied before and removed after every run. Runs under backupLock().

#include <string>
#include <vector>

#include "protocol/byte_stream.h"
#include "server/core/journal/journal_entry.h"
#include "server/core/objects/db_base_server.h"

namespace server::core {

class TServerObjectSYSTEM_CREATE_DB final : public TDbBaseServer {
  public:
    void Execute() override;

  private:
    struct HeldRow {
        JournalEntry entry;
        int updateKind = 0;
        protocol::ByteStream message;
        std::string description;
        protocol::DateTime processTime;
    };
    struct HeldJournal {
        std::string position;  // empty: the journal holds nothing or is off
        std::vector<HeldRow> rows;
    };
    HeldJournal ReadHeldJournal();
};

}  // namespace server::core
