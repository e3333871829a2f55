/*
 * Each call passes straight to the borrowed transaction, or to a statement built on it, so the
 * transaction holds the only state and this object keeps no flag of its own.
 */
#include "server/schema/single_connection_object.h"

namespace server::schema {

using server::db::TInterfaseDataset;

TSingleConnectionObject::TSingleConnectionObject(server::db::DbTransaction& transaction)
    : m_transaction(transaction) {
    m_transaction.rollback();
}

TSingleConnectionObject::~TSingleConnectionObject() {
    // Destructors are noexcept by default, so an exception leaving this rollback would terminate
    // the program.
    try {
        m_transaction.rollback();
    } catch (...) {
        // The transaction rolls back again when its owner releases it.
    }
}

void TSingleConnectionObject::StartTransaction() {
    m_transaction.start();
}

void TSingleConnectionObject::Commit() {
    m_transaction.commit();
}

void TSingleConnectionObject::Rollback() {
    m_transaction.rollback();
}

std::unique_ptr<TInterfaseDataset> TSingleConnectionObject::NewDataset() {
    return std::make_unique<TInterfaseDataset>(m_transaction);
}

int64_t TSingleConnectionObject::ExecSQL(TInterfaseDataset& dataset) {
    return dataset.ExecSQL();
}

}  // namespace server::schema
