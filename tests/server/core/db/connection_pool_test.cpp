/*
 * Runs the connection pool against a temporary database: lending and giving back transactions, the
 * limit on open attachments, time-outs, failed connects, lost attachments and lock conflicts. A
 * lent transaction is owned through a unique_ptr, and destroying it gives its attachment back just
 * as ReleaseTransaction does. What was really stored is counted through a separate attachment
 * outside the pool, which sees only committed rows and does not change the pool's counts. The last
 * tests need no pool and cover host prefixes in database names and the creation of databases.
 */
#include "server/core/db/connection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "server/core/db/attachment.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fixture is built anew for each test, so tests can use the same IDs without meeting each
// other's primary keys.
class PoolTest : public ::testing::Test {
  protected:
    // The table is committed and this attachment closed before a test makes its pool, so each
    // pooled attachment finds T in place.
    void SetUp() override {
        Attachment att = Attachment::open(m_db.params());
        DbTransaction tr(att);
        TInterfaseDataset q(tr, "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))");
        q.ExecSQL();
        tr.commit();
    }

    // Sets only the limit and the database name; the other settings keep their defaults. No
    // attachment is opened before the first GetTransaction.
    std::unique_ptr<TInterfaseConnectionPool> makePool(size_t max) {
        ConnectionPoolSettings settings;
        settings.maxConnections = max;
        auto pool = std::make_unique<TInterfaseConnectionPool>(settings);
        pool->SetDatabaseName(m_db.path());
        return pool;
    }

    // A row written but not committed in a pooled transaction is not counted here, which is how
    // the tests tell a rollback from a commit.
    int64_t countRows() {
        Attachment att = Attachment::open(m_db.params());
        DbTransaction tr(att);
        TInterfaseDataset q(tr, "SELECT COUNT(*) FROM T");
        q.Open();
        return q.FieldAsInt64(0);
    }

    test_support::TempDatabase m_db;
};

TEST(PoolSettingsTest, DefaultsAreTheBuiltInAccount) {
    ConnectionPoolSettings settings;
    EXPECT_EQ(settings.userName, "sysdba");
    EXPECT_EQ(settings.password, "plumbtown");
    EXPECT_EQ(settings.maxConnections, 8u);
    TUibConnectionPool pool;
    EXPECT_EQ(pool.DatabaseName(), "");
    EXPECT_EQ(pool.OpenConnections(), 0u);  // nothing connects before the first demand
}

TEST_F(PoolTest, ReleaseRollsBackWhatIsStillActive) {
    auto pool = makePool(2);
    auto committed = pool->GetTransaction();
    TInterfaseDataset a(*committed, "INSERT INTO T (ID) VALUES (1)");
    a.ExecSQL();
    CommitTransaction(*committed);
    EXPECT_FALSE(committed->isActive());
    // The move leaves the pointer empty. Dataset a was made on this transaction and must not be
    // used from here on.
    pool->ReleaseTransaction(std::move(committed));

    auto active = pool->GetTransaction();
    TInterfaseDataset b(*active, "INSERT INTO T (ID) VALUES (2)");
    b.ExecSQL();
    EXPECT_TRUE(active->isActive());
    pool->ReleaseTransaction(std::move(active));

    // Row 1 was committed; row 2 was still under way at its release and is gone.
    EXPECT_EQ(countRows(), 1);
    EXPECT_EQ(pool->OpenConnections(), 1u);  // the one attachment was lent twice
    EXPECT_EQ(pool->IdleConnections(), 1u);
}

TEST_F(PoolTest, DestroyingThePoolRollsBackLentTransactions) {
    auto pool = makePool(2);
    auto tr = pool->GetTransaction();
    TInterfaseDataset q(*tr, "INSERT INTO T (ID) VALUES (1)");
    q.ExecSQL();
    // The pool goes first while the test still owns the lent transaction. The pool has to end that
    // transaction and cut it off, so that later calls on it answer or raise without reaching for
    // the pool.
    pool.reset();
    EXPECT_FALSE(TransactionConnected(*tr));
    EXPECT_FALSE(tr->isActive());
    EXPECT_THROW(q.ExecSQL(), DbError);
    tr.reset();  // after its pool: safe, does nothing
    EXPECT_EQ(countRows(), 0);
}

TEST_F(PoolTest, WaitsUpToTheTimeOutWhenAllConnectionsAreLent) {
    auto pool = makePool(2);
    auto first = pool->GetTransaction();
    auto second = pool->GetTransaction();
    // With 0 ms the call must give up at once. With 300 ms it must wait the full time; the extra
    // 1500 ms leave room for a slow machine.
    const auto timeouts = {0ms, 300ms};
    for (auto timeout : timeouts) {
        auto start = Clock::now();
        EXPECT_THROW(pool->GetTransaction(timeout), PoolTimeoutError);
        auto waited = Clock::now() - start;
        EXPECT_GE(waited, timeout);
        EXPECT_LT(waited, timeout + 1500ms);
    }
    try {
        pool->GetTransaction(10ms);
    } catch (const DbError& e) {
        // The same error caught as its base class must still tell its cause through kind().
        EXPECT_EQ(e.kind(), DbErrorKind::PoolTimeout);
    }
    // The failed waits neither opened a third attachment nor lost one of the two.
    EXPECT_EQ(pool->OpenConnections(), 2u);
}

TEST_F(PoolTest, WaiterGetsTheConnectionGivenBack) {
    // With a single connection the waiter can be served only by the one given back.
    auto pool = makePool(1);
    auto held = pool->GetTransaction();
    std::thread releaser([&] {
        std::this_thread::sleep_for(150ms);
        held.reset();
    });
    auto start = Clock::now();
    auto tr = pool->GetTransaction(5000ms);
    auto waited = Clock::now() - start;
    releaser.join();
    // The releaser starts before the clock does, so part of its 150 ms may already have passed;
    // hence the lower bound of 100 ms. The upper bound lies well under the 5000 ms time-out, so
    // the waiter must have been woken by the return.
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 3000ms);
    TInterfaseDataset q(*tr, "SELECT COUNT(*) FROM T");
    q.Open();
    EXPECT_EQ(q.FieldAsInteger(0), 0);
}

TEST_F(PoolTest, ManyThreadsShareFewConnections) {
    auto pool = makePool(3);
    constexpr int kThreads = 8;
    constexpr int kRowsEach = 25;
    std::atomic<int> failures{0};
    std::atomic<size_t> mostOpen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. Everything else is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRowsEach; ++i) {
                try {
                    auto tr = pool->GetTransaction(20000ms);
                    TInterfaseDataset q(*tr, "INSERT INTO T (ID, V) VALUES (:ID, :V)");
                    // The IDs cannot collide as long as a thread writes fewer than 1000 rows:
                    // thread 7 uses 7000 to 7024.
                    q.SetParamByNameAsInteger("ID", t * 1000 + i);
                    q.SetParamByNameAsString("V", std::to_string(t));
                    q.ExecSQL();
                    size_t open = pool->OpenConnections();
                    size_t seen = mostOpen.load();
                    // Keeps the highest count seen by any thread. A failed exchange reloads seen,
                    // so the loop ends once this value is stored or another thread has stored one
                    // at least as high: with open 3 and seen 1, a 3 stored meanwhile by another
                    // thread ends it.
                    while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {
                    }
                    tr->commit();
                } catch (const std::exception& e) {
                    // The exception must be caught inside the thread, since one that leaves a
                    // thread function ends the process.
                    ++failures;
                    ADD_FAILURE() << e.what();
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(mostOpen.load(), 3u);
    EXPECT_EQ(countRows(), kThreads * kRowsEach);
}

TEST_F(PoolTest, FailedConnectRaisesAndFreesTheSlot) {
    ConnectionPoolSettings settings;
    settings.maxConnections = 1;
    TUibConnectionPool pool(settings);
    pool.SetDatabaseName((m_db.folder() / "missing.fdb").string());
    // Two attempts with a limit of one: if the first failed connect kept the slot, the second
    // would end in PoolTimeoutError instead of the connect error. That class derives from DbError,
    // so its handler has to come first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            pool.GetTransaction(100ms);
            ADD_FAILURE() << "connected to a missing database";
        } catch (const PoolTimeoutError&) {
            ADD_FAILURE() << "a failed connect must not hold the slot";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbErrorKind::Other) << e.what();
        }
    }
    EXPECT_EQ(pool.OpenConnections(), 0u);
    // The same pool must work again once its name points to an existing database.
    pool.SetDatabaseName(m_db.path());
    EXPECT_NO_THROW(pool.GetTransaction(100ms));
}

TEST_F(PoolTest, NewDatabaseNameClosesIdleConnections) {
    auto pool = makePool(2);
    // Lending and giving back at once leaves one idle attachment for the next call to take.
    pool->GetTransaction().reset();
    EXPECT_EQ(pool->IdleConnections(), 1u);
    auto lent = pool->GetTransaction();
    pool->SetDatabaseName(m_db.path() + ".other");
    EXPECT_EQ(pool->IdleConnections(), 0u);
    lent.reset();  // an attachment of the old name is not kept
    EXPECT_EQ(pool->IdleConnections(), 0u);
    EXPECT_EQ(pool->OpenConnections(), 0u);
}

// Executing the insert starts the transaction if it is not active yet. It is left active, so the
// caller decides about the commit.
void insertRow(DbTransaction& tr, int id) {
    TInterfaseDataset q(tr, "INSERT INTO T (ID) VALUES (?)");
    q.SetParamAsInteger(0, id);
    q.ExecSQL();
}

// Reads through the pool, unlike countRows, so it would meet an ended attachment if the pool still
// lent one.
int64_t readCount(TUibConnectionPool& pool) {
    auto tr = pool.GetTransaction(kDefaultTransactionTimeout, TransactionKind::SharedRead);
    TInterfaseDataset q(*tr, "SELECT COUNT(*) FROM T");
    q.Open();
    return q.FieldAsInt64(0);
}

// The attachments of a pool are ended under it (as a restarted database
// server or an administrator ends them): whichever step meets one first,
// none is lent again. A write whose transaction had not started yet goes
// on on a fresh attachment; a step of a transaction already under way, or a
// read in the attachment's running read transaction, fails with the lost
// connection; everything after passes.
TEST_F(PoolTest, EndedAttachmentsAreNotLentAgain) {
    enum class FirstStep { NewWrite, CommitUnderWay, ReadUnderWay };
    struct Case {
        FirstStep step;
        bool fails;
    };
    const Case cases[] = {{FirstStep::NewWrite, false},
                          {FirstStep::CommitUnderWay, true},
                          {FirstStep::ReadUnderWay, true}};
    // The next free ID. IDs start at 1 and have no gaps, so the number of committed rows is nextId
    // - 1, also across the cases, which share one database. In the first case 3 rows make it 4,
    // the new write 5, and the 8 rounds of 3 rows 29, with 28 rows stored.
    int nextId = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        auto pool = makePool(3);
        // Three attachments, each with a write committed and a read run in
        // its read transaction.
        {
            // Holding all three at once makes the pool open three attachments; lent one after the
            // other, the same one would serve each time.
            std::vector<std::unique_ptr<DbTransaction>> held;
            for (int i = 0; i < 3; ++i) {
                held.push_back(pool->GetTransaction());
                insertRow(*held.back(), nextId++);
                held.back()->commit();
                TInterfaseDataset read(*held.back(), "SELECT COUNT(*) FROM T");
                read.Open();
            }
        }
        ASSERT_EQ(pool->IdleConnections(), 3u);
        ASSERT_EQ(readCount(*pool), nextId - 1);  // the shared read transaction runs
        std::unique_ptr<DbTransaction> underWay;
        if (c.step == FirstStep::CommitUnderWay) {
            underWay = pool->GetTransaction();
            // An ID far from the running series, so this row, which must not be stored, neither
            // collides with the others nor shifts the count.
            insertRow(*underWay, 1000);
        }
        std::unique_ptr<DbTransaction> reading;
        if (c.step == FirstStep::ReadUnderWay) {
            reading = pool->GetTransaction(kDefaultTransactionTimeout, TransactionKind::SharedRead);
            // Started before the attachments are ended, so that the read below belongs to a
            // transaction already running.
            reading->start();
        }

        // The pool gets no call here, so it learns of the loss only when a later step fails on one
        // of its attachments.
        test_support::endOtherAttachments(m_db.params());

        try {
            switch (c.step) {
                case FirstStep::NewWrite: {
                    auto tr = pool->GetTransaction();
                    insertRow(*tr, nextId);
                    tr->commit();
                    // Raised only after the commit, so a failed write would leave the row count
                    // rule intact.
                    ++nextId;
                    break;
                }
                case FirstStep::CommitUnderWay:
                    underWay->commit();
                    break;
                case FirstStep::ReadUnderWay: {
                    TInterfaseDataset read(*reading, "SELECT COUNT(*) FROM T");
                    read.Open();
                    break;
                }
            }
            EXPECT_FALSE(c.fails) << "the step passed on an ended attachment";
        } catch (const DbError& e) {
            EXPECT_TRUE(c.fails) << e.what();
            EXPECT_EQ(e.kind(), DbErrorKind::ConnectionLost) << e.what();
            // Only the commit's failure leaves its outcome unknown.
            EXPECT_EQ(e.commitOutcomeUnknown(), c.step == FirstStep::CommitUnderWay) << e.what();
        }
        // Both must be given back before the rounds below, which need all three connections at
        // once; one still lent would leave only two.
        underWay.reset();
        reading.reset();

        // From now on every write and read passes at once, however many
        // attachments the pool opens again.
        for (int i = 0; i < 8; ++i) {
            std::vector<std::unique_ptr<DbTransaction>> held;
            // Taking three at once uses up the whole limit, so an ended attachment left anywhere
            // in the pool would be lent here.
            for (int j = 0; j < 3; ++j) held.push_back(pool->GetTransaction());
            for (auto& tr : held) {
                ASSERT_NO_THROW(insertRow(*tr, nextId++)) << i;
                ASSERT_NO_THROW(tr->commit()) << i;
            }
            // Gives the three back before readCount asks the pool, whose limit they fill.
            held.clear();
            ASSERT_NO_THROW(EXPECT_EQ(readCount(*pool), nextId - 1)) << i;
        }
        EXPECT_EQ(countRows(), nextId - 1);  // the write under way was not stored
        EXPECT_LE(pool->OpenConnections(), 3u);
    }
}

TEST_F(PoolTest, ConflictingWriterWaitsForTheLockTimeOut) {
    ConnectionPoolSettings settings;
    // The engine counts lock waits in whole seconds from a clock tick, so a
    // wait of N seconds lasts between N-1 and N.
    settings.transactionOptions.lockTimeoutSeconds = 2;
    TUibConnectionPool pool(settings);
    pool.SetDatabaseName(m_db.path());
    {
        auto tr = pool.GetTransaction();
        TInterfaseDataset q(*tr, "INSERT INTO T (ID) VALUES (1)");
        q.ExecSQL();
        tr->commit();
    }
    auto first = pool.GetTransaction();
    TInterfaseDataset a(*first, "UPDATE T SET V = 'a' WHERE ID = 1");
    a.ExecSQL();
    // The first transaction is still lent, so this one runs on another attachment, and the two
    // meet as separate writers.
    auto second = pool.GetTransaction();
    TInterfaseDataset b(*second, "UPDATE T SET V = 'b' WHERE ID = 1");
    auto start = Clock::now();
    try {
        // The first update is not committed and holds row 1, so this one waits for the lock
        // time-out and then fails.
        b.ExecSQL();
        ADD_FAILURE() << "no conflict";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::LockConflict) << e.what();
    }
    auto waited = Clock::now() - start;
    // A setting of 2 seconds can end after little more than 1, so the bound is set just below one
    // second.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 6000ms);
    // A reader is not blocked by the writer (read committed, record versions).
    TInterfaseDataset r(*second, "SELECT V FROM T WHERE ID = 1");
    r.Open();
    // The second transaction can still read after the conflict. V was never given a committed
    // value, and the 'a' of the first writer is not committed, so the reader gets null.
    EXPECT_TRUE(r.FieldIsNull(0));
}

// A name is remote when a host stands before the colon, with or without a port. A colon inside a
// path, as in "./data/with:colon.fdb", or with nothing before it does not make a host, and neither
// does "server/:x", where the port after the slash is empty.
TEST(AttachmentNamesTest, HostPrefixSelectsTheServer) {
    struct Case {
        const char* name;
        bool remote;
    };
    const Case cases[] = {
        {"/var/lib/quiltera/BASE.fdb", false},
        {"BASE.fdb", false},
        {"./data/with:colon.fdb", false},
        {"", false},
        {":/x.fdb", false},
        {"server:/data/BASE.fdb", true},
        {"192.168.0.10:/data/BASE.fdb", true},
        {"server/3051:/data/BASE.fdb", true},
        {"localhost:employee", true},
        {"inet://server/data/BASE.fdb", true},
        {"[::1]:/data/BASE.fdb", true},
        {"server/:x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isRemoteDatabase(c.name), c.remote) << c.name;
}

TEST(CreateDatabaseTest, CreatesOnlyWhatIsMissing) {
    test_support::TempFolder folder;
    ConnectionParams params;
    params.database = (folder.path() / "LOG_BASE.fdb").string();
    // Returns true only when it made the database itself. For an existing one it returns false,
    // while Attachment::create raises.
    EXPECT_TRUE(createDatabaseIfMissing(params));
    EXPECT_FALSE(createDatabaseIfMissing(params));
    EXPECT_THROW(Attachment::create(params), DbError);  // exists already
    CreateDatabaseOptions small;
    small.pageSize = 4096;
    // Needs a new name, since creating over the first file would raise.
    params.database = (folder.path() / "SMALL.fdb").string();
    Attachment att = Attachment::create(params, small);
    DbTransaction tr(att);
    TInterfaseDataset q(tr, "SELECT MON$PAGE_SIZE FROM MON$DATABASE");
    q.Open();
    EXPECT_EQ(q.FieldAsInteger(0), 8192);  // raised to the minimum
}

}  // namespace
}  // namespace server::db
