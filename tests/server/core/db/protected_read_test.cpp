// A transaction that reserves a table for protected read holds every
// writer of that table, on any attachment, for as long as it runs: it waits
// for writers already under way, later writers wait at their first write
// to it, and reading goes on meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/core/db/attachment.h"
#include "server/core/db/db_error.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

using namespace std::chrono_literals;

class ProtectedReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_att = Attachment::open(m_db.params());
        DbTransaction tr(m_att);
        TInterfaseDataset ddl(tr);
        tr.metadataChanging();
        for (const char* sql :
             {"CREATE TABLE HELD (ID INTEGER)", "CREATE TABLE FREE (ID INTEGER)"}) {
            ddl.SetSQL(sql);
            ddl.ExecSQL();
            ddl.Close();
        }
        tr.commit();
    }
    static TransactionOptions holding(int lockTimeoutSeconds) {
        TransactionOptions options;
        options.lockTimeoutSeconds = lockTimeoutSeconds;
        options.protectedReads = {"HELD"};
        return options;
    }
    static void insert(DbTransaction& tr, const char* table, int id) {
        TInterfaseDataset q(
            tr, std::string("INSERT INTO ") + table + " VALUES (" + std::to_string(id) + ")");
        q.ExecSQL();
    }
    static std::string count(DbTransaction& tr, const char* table) {
        TInterfaseDataset q(tr, std::string("SELECT COUNT(*) FROM ") + table);
        q.Open();
        return q.FieldAsString(0);
    }

    test_support::TempDatabase m_db;
    Attachment m_att;
};

TEST_F(ProtectedReadTest, HoldsLaterWritersOfTheTableUntilItEnds) {
    Attachment holder = Attachment::open(m_db.params());
    DbTransaction hold(holder, holding(5));
    hold.start();

    Attachment other = Attachment::open(m_db.params());
    TransactionOptions noWait;
    noWait.lockTimeoutSeconds = 0;
    {
        DbTransaction refused(other, noWait);
        try {
            insert(refused, "HELD", 1);
            ADD_FAILURE() << "a writer was not held";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbErrorKind::LockConflict) << e.what();
        }
        // Other tables are written, and the held one read, as ever.
        insert(refused, "FREE", 1);
        EXPECT_EQ(count(refused, "HELD"), "0");
        refused.commit();
    }

    // A waiting writer goes on once the hold ends.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        Attachment third = Attachment::open(m_db.params());
        DbTransaction tr(third);
        insert(tr, "HELD", 2);
        written = true;
        tr.commit();
    });
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(written.load());
    EXPECT_EQ(count(hold, "HELD"), "0");
    hold.commit();
    writer.join();
    EXPECT_TRUE(written.load());
    DbTransaction after(m_att);
    EXPECT_EQ(count(after, "HELD"), "1");
}

TEST_F(ProtectedReadTest, WaitsForAWriterUnderWay) {
    DbTransaction writer(m_att);
    insert(writer, "HELD", 1);
    Attachment holder = Attachment::open(m_db.params());
    {
        DbTransaction hold(holder, holding(1));
        EXPECT_THROW(hold.start(), DbError);
    }
    // A writer of another table holds nothing back.
    {
        DbTransaction free(m_att);
        insert(free, "FREE", 1);
        free.commit();
    }
    std::thread committer([&] {
        std::this_thread::sleep_for(300ms);
        writer.commit();
    });
    DbTransaction hold(holder, holding(5));
    hold.start();
    committer.join();
    EXPECT_EQ(count(hold, "HELD"), "1");
    hold.commit();
}

}  // namespace
}  // namespace server::db
