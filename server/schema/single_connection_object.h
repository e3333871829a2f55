#pragma once
// TSingleConnectionObject: work on one transaction that the caller owns and
// lends for the object's life (the company start lends a transaction of its
// main pool to the schema controller). The transaction starts by itself when
// a statement first needs it; this object starts, commits and rolls it back
// explicitly around each piece of work, and rolls back whatever is still
// active when it is created and when it is destroyed.
// Threads: one thread (the company start) uses it.

#include <memory>

#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"

namespace server::schema {

class TSingleConnectionObject {
  public:
    // Rolls back an active transaction. The transaction must outlive this
    // object.
    explicit TSingleConnectionObject(server::db::DbTransaction& transaction);
    virtual ~TSingleConnectionObject();
    TSingleConnectionObject(const TSingleConnectionObject&) = delete;
    TSingleConnectionObject& operator=(const TSingleConnectionObject&) = delete;

    server::db::DbTransaction& Transaction() { return m_transaction; }

    void StartTransaction();  // nothing when already active
    void Commit();            // nothing when not active; throws DbError
    void Rollback();          // nothing when not active; throws DbError

    // A new statement bound to the transaction, owned by the caller.
    std::unique_ptr<server::db::TInterfaseDataset> NewDataset();
    // Executes the text the statement holds; the rows it changed.
    static int64_t ExecSQL(server::db::TInterfaseDataset& dataset);

  private:
    server::db::DbTransaction& m_transaction;
};

}  // namespace server::schema
