#pragma once
// SYSTEM_CREATE_DB: the database package that installs a new node of the
// session company's network: copies of the main database and of the log
// database (with their rows), made by backup and restore through the
// database services, zipped as "bases.zip".
//   request  NODE_UUID (S): the new node
//   reply    stream 0 the package (read from its file as the peer takes the
//            reply); DB_ERROR, DBLOG_ERROR (B): a restore failed
// The new site starts knowing what this site knows of every site:
//   - its data, and in the main database's SYSCONFIG this site's positions
//     for every node it exchanges with (/CONNECTIONS/NODES/<node>, copied
//     as they are: the copy holds every change they count);
//   - the position for this node: the newest journal row's time and ID
//     (message_log.h), read while the company's journaled writes are held
//     (in this process and any other writing the company) until the main
//     database's copy has taken its snapshot, so that the two are one
//     moment however busy the company is; empty when the journal holds
//     nothing or is off. This company's database records the same
//     position for the new node, committed with update kind 4 (neither
//     journaled nor forwarded);
//   - the journal: every row older than the exchange's overlap before that
//     position (those changes are in the copy), and the rows of the overlap
//     exactly as read then; a change committed then whose row had not
//     reached the journal yet is in the copy's outbox, which the new node's
//     start moves into its journal. So the new node knows every change its
//     copy holds, and no other, by its journal identity, whichever site
//     sends it again, and passes them on as a copied site does. Pending
//     messages and the processed-messages report of this site are not
//     copied.
// The work folder (the company's backup folder + "newdb") is emptied before
// and removed after every run. Runs under the company's BackupFolderLock
// (system_backup.h).

#include <string>
#include <vector>

#include "protocol/byte_stream.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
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
        std::string position;       // empty: the journal holds nothing or is off
        protocol::DateTime since;   // the start of the overlap before it
        std::vector<HeldRow> rows;  // the rows of the overlap
    };
    // Reads it in `transaction` (the log database's, while writes are held).
    HeldJournal ReadHeldJournal(server::db::DbTransaction& transaction);
    // Leaves in the copied log only what the copied main database holds,
    // as `held` read it (see above); the caller commits.
    static void KeepHeldJournal(server::db::TInterfaseDataset& q, const HeldJournal& held);
};

}  // namespace server::core
