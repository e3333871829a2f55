// The shared read transaction of a pooled attachment: reads reuse one
// long-lived read-only transaction (no header-page write per read), see
// what other sessions committed before each statement, cannot write, and
// start it again after a failure or when it grew too old.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "server/core/db/attachment.h"
#include "server/core/db/connection_pool.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

using namespace std::chrono_literals;

class SharedReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Attachment att = Attachment::open(m_db.params());
        DbTransaction tr(att);
        TInterfaseDataset q(tr, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))");
        q.ExecSQL();
        tr.commit();
    }

    std::unique_ptr<TUibConnectionPool> makePool(size_t max, std::chrono::seconds lifetime = 300s) {
        ConnectionPoolSettings settings;
        settings.maxConnections = max;
        settings.readTransactionLifetime = lifetime;
        auto pool = std::make_unique<TUibConnectionPool>(settings);
        pool->SetDatabaseName(m_db.path());
        return pool;
    }

    static std::unique_ptr<DbTransaction> read(TUibConnectionPool& pool) {
        auto tr = pool.GetTransaction(kDefaultTransactionTimeout, TransactionKind::SharedRead);
        tr->start();
        return tr;
    }

    static int64_t transactionId(DbTransaction& tr) {
        TInterfaseDataset q(tr, "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
        q.Open();
        return q.FieldAsInt64(0);
    }

    static int64_t count(DbTransaction& tr) {
        TInterfaseDataset q(tr, "SELECT COUNT(*) FROM T");
        q.Open();
        return q.FieldAsInt64(0);
    }

    // The database's header page as the file holds it now (the engine
    // writes it through to the file: forced writes).
    std::string headerPage() const {
        std::ifstream file(m_db.path(), std::ios::binary);
        std::string page(8192, '\0');
        file.read(page.data(), static_cast<std::streamsize>(page.size()));
        return page;
    }

    test_support::TempDatabase m_db;
};

TEST_F(SharedReadTest, ReadsOfAnAttachmentShareOneTransactionAcrossLeasesAndWrites) {
    auto pool = makePool(1);
    int64_t first = 0;
    {
        auto tr = read(*pool);
        EXPECT_EQ(tr->kind(), TransactionKind::SharedRead);
        first = transactionId(*tr);
        tr->commit();  // a read has nothing to end: the transaction stays
        EXPECT_TRUE(tr->isActive());
        tr->rollback();
        EXPECT_TRUE(tr->isActive());
        EXPECT_EQ(transactionId(*tr), first);
    }
    {
        auto writer = pool->GetTransaction();  // the same attachment, its own transaction
        EXPECT_NE(transactionId(*writer), first);
        TInterfaseDataset insert(*writer, "INSERT INTO T (ID) VALUES (1)");
        insert.ExecSQL();
        writer->commit();
    }
    for (int lease = 0; lease < 3; ++lease) {
        auto tr = read(*pool);
        EXPECT_EQ(transactionId(*tr), first) << lease;
        EXPECT_EQ(count(*tr), 1);
    }
    EXPECT_EQ(pool->OpenConnections(), 1u);
}

TEST_F(SharedReadTest, AReadSeesWhatAnotherSessionCommittedBeforeEachStatement) {
    auto pool = makePool(1);
    auto reader = read(*pool);
    EXPECT_EQ(count(*reader), 0);

    Attachment other = Attachment::open(m_db.params());
    DbTransaction writer(other);
    TInterfaseDataset insert(writer, "INSERT INTO T (ID, V) VALUES (:ID, 'x')");
    insert.SetParamByNameAsInteger("ID", 1);
    insert.ExecSQL();
    EXPECT_EQ(count(*reader), 0);  // not committed yet
    writer.commit();
    EXPECT_EQ(count(*reader), 1);  // the same lease, the same transaction

    insert.SetParamByNameAsInteger("ID", 2);
    insert.ExecSQL();
    writer.commit();
    reader.reset();
    auto later = read(*pool);  // a later lease of the long-lived transaction
    EXPECT_EQ(count(*later), 2);
}

TEST_F(SharedReadTest, AReadCannotWriteAndAFailureStartsTheTransactionAgain) {
    auto pool = makePool(1);
    int64_t first = 0;
    {
        auto tr = read(*pool);
        first = transactionId(*tr);
        TInterfaseDataset insert(*tr, "INSERT INTO T (ID) VALUES (1)");
        EXPECT_THROW(insert.ExecSQL(), DbError);
    }
    auto tr = read(*pool);
    EXPECT_GT(transactionId(*tr), first);
    EXPECT_EQ(count(*tr), 0);
    EXPECT_EQ(pool->OpenConnections(), 1u);  // the attachment itself was kept
}

TEST_F(SharedReadTest, ATransactionOlderThanTheLifetimeStartsAgainWithTheNextRead) {
    auto pool = makePool(1, 0s);
    int64_t previous = 0;
    for (int lease = 0; lease < 3; ++lease) {
        auto tr = read(*pool);
        const int64_t id = transactionId(*tr);
        EXPECT_EQ(transactionId(*tr), id);  // never within a lease
        EXPECT_GT(id, previous);
        previous = id;
    }
}

TEST_F(SharedReadTest, ReadsLeaveTheHeaderPageAsItWas) {
    auto pool = makePool(2);
    read(*pool).reset();  // starts the shared transaction of the attachment
    const std::string before = headerPage();
    for (int i = 0; i < 20; ++i) {
        auto tr = read(*pool);
        EXPECT_EQ(count(*tr), 0);
    }
    EXPECT_EQ(headerPage(), before);
    // Control: a transaction of its own changes the header (its number).
    auto writer = pool->GetTransaction();
    writer->start();
    EXPECT_NE(headerPage(), before);
}

}  // namespace
}  // namespace server::db
