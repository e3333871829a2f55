// The prepared-statement cache of a pooled attachment: a kept statement
// gives the results of a new one (in other transactions of the attachment,
// with other values), the bound holds with the least recently used freed,
// two users of one text get a statement each, statements a request shaped
// are kept under bounds of their own, DDL never meets a kept statement, a
// kept statement outdated by a change made on another attachment (inside
// EXECUTE BLOCK, not typed as DDL) is prepared again once instead of served
// as it was, and statements outlive their pool safely.
#include "server/core/db/statement_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server/core/db/attachment.h"
#include "server/core/db/connection_pool.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

class StatementCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Attachment att = Attachment::open(m_db.params());
        DbTransaction tr(att);
        TInterfaseDataset q(tr, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))");
        q.ExecSQL();
        q.SetSQL("CREATE TABLE T2 (ID INTEGER)");
        q.ExecSQL();
        tr.commit();
        q.SetSQL("INSERT INTO T (ID, V) VALUES (:ID, :V)");
        for (int id = 1; id <= 3; ++id) {
            q.SetParamByNameAsInteger("ID", id);
            q.SetParamByNameAsString("V", std::string(1, static_cast<char>('a' + id - 1)));
            q.ExecSQL();
        }
        tr.commit();
    }

    std::unique_ptr<TUibConnectionPool> makePool(size_t max, size_t cacheSize = 8) {
        ConnectionPoolSettings settings;
        settings.maxConnections = max;
        settings.statementCacheSize = cacheSize;
        auto pool = std::make_unique<TUibConnectionPool>(settings);
        pool->SetDatabaseName(m_db.path());
        return pool;
    }

    test_support::TempDatabase m_db;
};

constexpr const char* kById = "SELECT V FROM T WHERE ID = :ID";

std::string valueOf(DbTransaction& tr, int id) {
    TInterfaseDataset q(tr, kById);
    q.SetParamByNameAsInteger("ID", id);
    q.Open();
    return q.Eof() ? std::string("<none>") : q.FieldAsString(0);
}

TEST_F(StatementCacheTest, AStatementOutdatedElsewhereIsPreparedAgainOnce) {
    auto pool = makePool(1);
    const std::string longText(1500, 'x');
    constexpr const char* kInsert = "INSERT INTO T (ID, V) VALUES (:ID, :V)";
    auto insert = [&](int id, const std::string& value) {
        auto tr = pool->GetTransaction();
        TInterfaseDataset q(*tr, kInsert);
        q.SetParamByNameAsInteger("ID", id);
        q.SetParamByNameAsString("V", value);
        q.ExecSQL();
        tr->commit();
    };
    // Both texts kept, prepared against V VARCHAR(10).
    insert(10, "corto");
    {
        auto tr = pool->GetTransaction();
        EXPECT_EQ(valueOf(*tr, 10), "corto");
    }
    {
        Attachment other = Attachment::open(m_db.params());
        DbTransaction tr(other);
        TInterfaseDataset q(tr,
                            "EXECUTE BLOCK AS BEGIN EXECUTE STATEMENT 'ALTER TABLE T ALTER V TYPE "
                            "VARCHAR(2000)'; END");
        q.ExecSQL();
        tr.commit();
    }
    // The kept insert would refuse the long text by its old width, the kept
    // select would cut it: each is prepared again, once.
    const uint64_t missesBefore = [&] {
        auto tr = pool->GetTransaction();
        return tr->statementCache()->misses();
    }();
    EXPECT_NO_THROW(insert(11, longText));
    {
        auto tr = pool->GetTransaction();
        EXPECT_EQ(valueOf(*tr, 11), longText);
        EXPECT_GE(tr->statementCache()->misses(), missesBefore);
    }
    // A real refusal stays one: a text longer than the new width.
    EXPECT_THROW(insert(12, std::string(2001, 'y')), DbError);
}

TEST_F(StatementCacheTest, AKeptStatementGivesTheResultsOfANewOneInOtherTransactions) {
    auto pool = makePool(1);
    {
        auto tr = pool->GetTransaction(kDefaultTransactionTimeout, TransactionKind::SharedRead);
        EXPECT_EQ(valueOf(*tr, 2), "b");
        EXPECT_EQ(tr->statementCache()->misses(), 1u);
        EXPECT_EQ(tr->statementCache()->size(), 1u);
    }
    {
        // A write transaction of the same attachment reuses it, with its own
        // changes visible to it.
        auto tr = pool->GetTransaction();
        TInterfaseDataset update(*tr, "UPDATE T SET V = 'z' WHERE ID = 3");
        update.ExecSQL();
        EXPECT_EQ(valueOf(*tr, 3), "z");
        EXPECT_EQ(tr->statementCache()->hits(), 1u);
        tr->rollback();
        EXPECT_EQ(valueOf(*tr, 3), "c");  // the next transaction of the same holder
        tr->rollback();
    }
    auto tr = pool->GetTransaction(kDefaultTransactionTimeout, TransactionKind::SharedRead);
    TInterfaseDataset q(*tr, kById);
    q.SetParamByNameAsString("ID", "1");  // another kind of value
    q.Open();
    EXPECT_EQ(q.FieldAsString(0), "a");
    q.SetParamByNameAsInteger("ID", 9);
    q.Open();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(tr->statementCache()->misses(), 2u);  // each text prepared once
}

TEST_F(StatementCacheTest, TheBoundHoldsAndTheLeastRecentlyUsedGoesFirst) {
    auto pool = makePool(1, 2);
    auto tr = pool->GetTransaction();
    auto run = [&](const char* sql) {
        TInterfaseDataset q(*tr, sql);
        q.Open();
        return q.FieldAsInt64(0);
    };
    const char* a = "SELECT COUNT(*) FROM T";
    const char* b = "SELECT MAX(ID) FROM T";
    const char* c = "SELECT MIN(ID) FROM T";
    EXPECT_EQ(run(a), 3);
    EXPECT_EQ(run(b), 3);
    EXPECT_EQ(run(c), 1);
    std::shared_ptr<StatementCache> cache = tr->statementCache();
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_EQ(cache->misses(), 3u);
    EXPECT_EQ(run(b), 3);  // kept
    EXPECT_EQ(cache->hits(), 1u);
    EXPECT_EQ(run(a), 3);  // freed as the least recently used
    EXPECT_EQ(cache->misses(), 4u);
    EXPECT_EQ(cache->size(), 2u);

    auto none = makePool(1, 0);  // a bound of 0 keeps nothing
    auto other = none->GetTransaction();
    TInterfaseDataset q(*other, a);
    q.Open();
    q.Close();
    q.SetSQL(b);
    EXPECT_EQ(other->statementCache()->size(), 0u);
}

// A statement told to forget its prepared form frees it when done with it
// (the text changes, the statement is destroyed), so what a request shaped
// never stays in the cache, while the next text of the same statement is
// kept again.
TEST_F(StatementCacheTest, AStatementToldToForgetIsNotKept) {
    auto pool = makePool(1);
    auto tr = pool->GetTransaction();
    std::shared_ptr<StatementCache> cache = tr->statementCache();
    for (int i = 1; i <= 3; ++i) {
        TInterfaseDataset q(*tr, "SELECT V FROM T WHERE ID = " + std::to_string(i));
        q.ForgetAfterUse();
        q.Open();
        EXPECT_FALSE(q.Eof());
    }
    EXPECT_EQ(cache->size(), 0u);
    TInterfaseDataset q(*tr, "SELECT COUNT(*) FROM T WHERE ID > 1");
    q.ForgetAfterUse();
    q.Open();
    EXPECT_EQ(q.FieldAsInt64(0), 2);
    q.SetSQL("SELECT COUNT(*) FROM T WHERE ID > 1");  // the same text: still forgotten
    q.Open();
    q.SetSQL(kById);
    EXPECT_EQ(cache->size(), 0u);
    q.SetParamByNameAsInteger("ID", 1);
    q.Open();
    q.SetSQL("SELECT COUNT(*) FROM T");
    EXPECT_EQ(cache->size(), 1u);  // an ordinary text is kept again
}

// A statement whose text a request shaped is kept for the next use of the
// same shape, among such statements only: a flood of distinct shapes, short
// or long, keeps them within their count and bytes and never pushes out the
// program's own statements; DDL frees them like the others.
TEST_F(StatementCacheTest, RequestShapedStatementsAreKeptUnderBoundsOfTheirOwn) {
    auto pool = makePool(1, 100);
    auto tr = pool->GetTransaction();
    std::shared_ptr<StatementCache> cache = tr->statementCache();
    // The shape of a guarded condition: `terms` comparisons of bound values.
    auto shaped = [&](int terms, int id) {
        std::string sql = "SELECT COUNT(*) FROM T WHERE (ID = CAST(:P0 AS BIGINT)";
        for (int i = 1; i < terms; ++i)
            sql += " OR ID = CAST(:P" + std::to_string(i) + " AS BIGINT)";
        TInterfaseDataset q(*tr, sql + ")");
        q.KeepAmongRequestShaped();
        for (int i = 0; i < terms; ++i) q.SetParamByNameAsInteger("P" + std::to_string(i), id);
        q.Open();
        return q.FieldAsInt64(0);
    };
    EXPECT_EQ(valueOf(*tr, 1), "a");  // one of the program's own
    ASSERT_EQ(cache->size(), 1u);

    EXPECT_EQ(shaped(2, 1), 1);
    EXPECT_EQ(shaped(2, 9), 0);  // the same shape, other values: kept
    EXPECT_EQ(cache->misses(), 2u);
    EXPECT_EQ(cache->hits(), 1u);
    EXPECT_EQ(cache->shapedSize(), 1u);

    // Many short shapes: the count holds, the least recently used go.
    for (int terms = 3; terms < 3 + 3 * static_cast<int>(StatementCache::kShapedStatements);
         ++terms) {
        EXPECT_EQ(shaped(terms, 2), 1) << terms;
        ASSERT_LE(cache->shapedSize(), StatementCache::kShapedStatements);
    }
    EXPECT_EQ(cache->shapedSize(), StatementCache::kShapedStatements);
    const uint64_t misses = cache->misses();
    EXPECT_EQ(shaped(2, 1), 1);  // long gone: prepared again
    EXPECT_EQ(cache->misses(), misses + 1);

    // Long shapes: the bytes hold; one past the longest kept text is freed.
    size_t longest = 0;
    for (int terms = 200; terms < 260; terms += 4) {
        EXPECT_EQ(shaped(terms, 3), 1) << terms;
        ASSERT_LE(cache->shapedTextBytes(), StatementCache::kShapedTextBytes);
        longest = std::max(longest, cache->shapedTextBytes());
    }
    EXPECT_GT(longest, StatementCache::kShapedTextBytes / 2);
    const size_t before = cache->shapedSize();
    EXPECT_EQ(shaped(600, 3), 1);  // a text past kShapedTextMaxBytes
    EXPECT_EQ(cache->shapedSize(), before);
    EXPECT_LE(cache->shapedTextBytes(), StatementCache::kShapedTextBytes);

    // The program's statement stayed kept through it all.
    const uint64_t hits = cache->hits();
    EXPECT_EQ(valueOf(*tr, 2), "b");
    EXPECT_EQ(cache->hits(), hits + 1);
    EXPECT_EQ(cache->size() - cache->shapedSize(), 1u);

    // DDL frees the shaped ones too.
    tr->commit();
    TInterfaseDataset ddl(*tr, "ALTER TABLE T2 ADD W INTEGER");
    ddl.ExecSQL();
    tr->commit();
    EXPECT_EQ(cache->size(), 0u);
    EXPECT_EQ(cache->shapedTextBytes(), 0u);
    EXPECT_EQ(shaped(2, 1), 1);
}

TEST_F(StatementCacheTest, TwoUsersOfOneTextAtOnceGetAStatementEach) {
    auto pool = makePool(1);
    auto tr = pool->GetTransaction(kDefaultTransactionTimeout, TransactionKind::SharedRead);
    const char* sql = "SELECT ID FROM T ORDER BY ID";
    std::vector<std::pair<int, int>> pairs;
    {
        TInterfaseDataset outer(*tr, sql);
        for (outer.Open(); !outer.Eof(); outer.Next()) {
            TInterfaseDataset inner(*tr, sql);
            for (inner.Open(); !inner.Eof(); inner.Next())
                pairs.emplace_back(outer.FieldAsInteger(0), inner.FieldAsInteger(0));
        }
    }
    EXPECT_EQ(pairs.size(), 9u);
    EXPECT_EQ(pairs.front(), std::make_pair(1, 1));
    EXPECT_EQ(pairs.back(), std::make_pair(3, 3));
    EXPECT_EQ(tr->statementCache()->size(), 2u);
}

// DDL frees what is kept on the idle attachments before it runs (a kept
// statement would hold its table), on its own thread, which holds them
// meanwhile. An attachment lent at that moment is another holder's: its
// kept statements are set aside, never served again, and freed by its
// holder (at its next use, or as it gives the attachment back), not by the
// thread that runs the DDL.
TEST_F(StatementCacheTest, DdlFreesTheStatementsKeptOnEveryAttachment) {
    auto pool = makePool(2);
    auto first = pool->GetTransaction();
    auto second = pool->GetTransaction();  // another attachment
    std::shared_ptr<StatementCache> idle = first->statementCache();
    {
        TInterfaseDataset q(*first, "SELECT * FROM T2");
        q.Open();
        q.SetSQL("SELECT * FROM T");
        q.Open();
        EXPECT_EQ(q.FieldCount(), 2);
    }
    ASSERT_EQ(idle->size(), 2u);
    first.reset();  // its attachment is idle, with both statements kept

    // A statement kept for T2 would hold the table: dropping it would fail
    // with "object in use".
    TInterfaseDataset ddl(*second, "DROP TABLE T2");
    ddl.ExecSQL();
    ddl.SetSQL("ALTER TABLE T ADD W INTEGER");
    ddl.ExecSQL();
    second->commit();
    EXPECT_EQ(idle->size(), 0u);
    EXPECT_EQ(idle->staleSize(), 0u);
    EXPECT_EQ(second->statementCache()->size(), 0u);  // DDL itself is never kept

    first = pool->GetTransaction();  // the idle attachment again
    ASSERT_EQ(first->statementCache(), idle);
    {
        TInterfaseDataset q(*first, "SELECT * FROM T");
        q.Open();
        EXPECT_EQ(q.FieldCount(), 3);  // prepared again against the new format
    }
    ASSERT_EQ(idle->size(), 1u);

    // Lent now (to this thread, as it may be to any other): DDL on the other
    // attachment leaves its statement where it is, set aside.
    ddl.SetSQL("CREATE TABLE T3 (ID INTEGER)");
    ddl.ExecSQL();
    second->commit();
    EXPECT_EQ(idle->size(), 0u);
    EXPECT_EQ(idle->staleSize(), 1u);
    // Its holder's next use frees it and prepares the text afresh.
    const uint64_t misses = idle->misses();
    {
        TInterfaseDataset q(*first, "SELECT * FROM T");
        q.Open();
        EXPECT_EQ(q.FieldCount(), 3);
    }
    EXPECT_EQ(idle->staleSize(), 0u);
    EXPECT_EQ(idle->misses(), misses + 1);

    // Set aside again (a schema change heard from elsewhere): freed as its
    // holder gives the attachment back.
    pool->InvalidateStatements();
    EXPECT_EQ(idle->staleSize(), 1u);
    first.reset();
    EXPECT_EQ(idle->staleSize(), 0u);
    EXPECT_EQ(idle->size(), 0u);
}

// The column lists kept beside the statements go with every change of the
// metadata: when DDL starts, and again when its transaction ends, so that a
// list read while the change was under way (the old columns) is not kept;
// a list read under an older generation is never kept.
TEST_F(StatementCacheTest, ColumnListsGoWhenTheMetadataChanges) {
    auto pool = makePool(2);
    auto reader = pool->GetTransaction(kDefaultTransactionTimeout, TransactionKind::SharedRead);
    auto changer = pool->GetTransaction();  // another attachment
    std::shared_ptr<StatementCache> cache = reader->statementCache();
    ASSERT_NE(cache, changer->statementCache());

    cache->keepTableColumns("T", cache->generation(), {"ID", "V"});
    ASSERT_NE(cache->tableColumns("T"), nullptr);
    EXPECT_EQ(*cache->tableColumns("T"), (StatementCache::ColumnNames{"ID", "V"}));
    EXPECT_EQ(cache->tableColumns("T2"), nullptr);

    const uint64_t before = cache->generation();
    TInterfaseDataset ddl(*changer, "ALTER TABLE T ADD W INTEGER");
    ddl.ExecSQL();
    EXPECT_EQ(cache->tableColumns("T"), nullptr);
    cache->keepTableColumns("T", before, {"ID", "V"});  // read before the change began
    EXPECT_EQ(cache->tableColumns("T"), nullptr);
    // Read while the change is not committed: the old columns.
    cache->keepTableColumns("T", cache->generation(), {"ID", "V"});
    changer->commit();
    EXPECT_EQ(cache->tableColumns("T"), nullptr);
    cache->keepTableColumns("T", cache->generation(), {"ID", "V", "W"});
    EXPECT_NE(cache->tableColumns("T"), nullptr);

    // Bounded: past kKeptTables lists the old ones go.
    for (size_t i = 0; i <= StatementCache::kKeptTables; ++i)
        cache->keepTableColumns("X" + std::to_string(i), cache->generation(), {"ID"});
    EXPECT_EQ(cache->tableColumns("T"), nullptr);
    EXPECT_NE(cache->tableColumns("X" + std::to_string(StatementCache::kKeptTables)), nullptr);
}

TEST_F(StatementCacheTest, StatementsOutliveTheirPoolSafely) {
    auto pool = makePool(1);
    auto tr = pool->GetTransaction();
    std::shared_ptr<StatementCache> cache = tr->statementCache();
    {
        TInterfaseDataset kept(*tr, kById);
        kept.SetParamByNameAsInteger("ID", 1);
        kept.Open();
    }
    TInterfaseDataset lent(*tr, "SELECT COUNT(*) FROM T");
    lent.Open();
    lent.Close();  // prepared, lent, no cursor left open
    EXPECT_EQ(cache->size(), 1u);
    pool.reset();  // the attachment detaches: its kept statements go first
    EXPECT_EQ(cache->size(), 0u);
    EXPECT_THROW(lent.Open(), DbError);
    tr.reset();
    // `lent` gives its statement back to a closed cache: freed, not kept.
}

}  // namespace
}  // namespace server::db
