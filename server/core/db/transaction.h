#pragma once
// Transaction: a move-only holder of one started Firebird transaction.
// commit() and rollback() end it (the holder becomes inactive); a holder
// that is still active when destroyed rolls back, so an exception between
// start and commit never leaves work half-done.
// The options (isolation, lock wait) are described in db_settings.h. Every
// call on an attachment to a server is bounded (call_bound.h).
// Threads: one thread at a time.

#include <firebird/Interface.h>

#include "server/core/db/call_bound.h"
#include "server/core/db/db_settings.h"
#include "server/core/db/fb_status.h"

namespace server::db {

class Attachment;

class Transaction {
  public:
    Transaction() = default;
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    static Transaction start(Firebird::IAttachment* attachment,
                             const TransactionOptions& options = {});
    static Transaction start(const Attachment& attachment, const TransactionOptions& options = {});

    bool isActive() const { return m_tra != nullptr; }
    Firebird::ITransaction* get() const { return m_tra; }

    // Both end the transaction; on failure they throw and the holder stays
    // active (its destructor then rolls back and releases).
    void commit();
    void rollback();
    // Commits and keeps the same transaction open (the context stays).
    void commitRetaining();

  private:
    Transaction(Firebird::ITransaction* tra, CallWatchRef watch)
        : m_tra(tra), m_watch(std::move(watch)) {}
    Firebird::ITransaction* m_tra = nullptr;
    CallWatchRef m_watch;
};

}  // namespace server::db
