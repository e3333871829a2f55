#include "server/core/db/db_error.h"

#include <gtest/gtest.h>
#include <ibase.h>
#include <iberror.h>

#include <string>
#include <vector>

#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

struct ClassifyCase {
    std::vector<intptr_t> codes;
    DbErrorKind kind;
};

TEST(DbErrorTest, ClassifiesStatusCodes) {
    const ClassifyCase cases[] = {
        {{}, DbErrorKind::Other},
        {{isc_dsql_error, isc_sqlerr}, DbErrorKind::Other},
        {{isc_unique_key_violation, 335545072}, DbErrorKind::UniqueViolation},
        {{isc_no_dup}, DbErrorKind::UniqueViolation},
        {{isc_foreign_key, isc_foreign_key_target_doesnt_exist}, DbErrorKind::ForeignKey},
        {{isc_foreign_key, isc_foreign_key_references_present}, DbErrorKind::ForeignKey},
        {{isc_lock_conflict, isc_concurrent_transaction}, DbErrorKind::LockConflict},
        {{isc_deadlock, isc_update_conflict}, DbErrorKind::LockConflict},
        {{isc_lock_timeout}, DbErrorKind::LockConflict},
        {{isc_no_meta_update, isc_dyn_dup_table}, DbErrorKind::AlreadyExists},
        // A duplicate key in a system table during DDL is a duplicate name.
        {{isc_no_meta_update, 336397277, isc_unique_key_violation}, DbErrorKind::AlreadyExists},
        {{isc_network_error}, DbErrorKind::ConnectionLost},
        {{isc_att_shutdown}, DbErrorKind::ConnectionLost},
        // What the remote protocol reports for a server stopped under it.
        {{isc_net_write_err}, DbErrorKind::ConnectionLost},
        {{isc_net_read_err}, DbErrorKind::ConnectionLost},
        {{isc_lost_db_connection}, DbErrorKind::ConnectionLost},
    };
    for (const ClassifyCase& c : cases) {
        EXPECT_EQ(classifyIscCodes(c.codes), c.kind)
            << "first code " << (c.codes.empty() ? 0 : c.codes[0]);
    }
}

// A commit that lost its connection may have been stored by the engine
// before the answer was lost: its outcome is unknown. Any other failed
// commit, and a lost connection at any other step, stored nothing.
TEST(DbErrorTest, OnlyACommitOnALostConnectionHasAnUnknownOutcome) {
    constexpr intptr_t kShutdown = isc_shutdown;
    struct Case {
        std::vector<intptr_t> codes;
        bool unknownWhenCommitting;
    };
    const Case cases[] = {
        {{isc_network_error, isc_net_read_err}, true},
        {{isc_net_read_err}, true},
        {{isc_net_write_err}, true},
        {{kShutdown}, true},
        {{isc_att_shutdown}, true},
        {{isc_lost_db_connection}, true},
        {{isc_conn_lost}, true},
        // Refused by the engine: nothing was stored.
        {{isc_except, 1}, false},
        {{isc_deadlock, isc_update_conflict}, false},
        {{isc_unique_key_violation}, false},
        {{isc_dsql_error, isc_sqlerr}, false},
    };
    for (const Case& c : cases) {
        DbError atCommit(c.codes, "engine text");
        EXPECT_FALSE(atCommit.raisedByCommit());
        EXPECT_FALSE(atCommit.commitOutcomeUnknown()) << "not a commit: " << c.codes[0];
        atCommit.markRaisedByCommit();
        EXPECT_TRUE(atCommit.raisedByCommit());
        EXPECT_EQ(atCommit.commitOutcomeUnknown(), c.unknownWhenCommitting) << c.codes[0];
    }
    DbError layer("The transaction's connection was closed");
    layer.markRaisedByCommit();
    EXPECT_FALSE(layer.commitOutcomeUnknown());
}

TEST(DbErrorTest, LayerErrorsHaveNoCodes) {
    DbError e("Field \"X\" not found");
    EXPECT_EQ(e.kind(), DbErrorKind::Other);
    EXPECT_TRUE(e.iscCodes().empty());
    EXPECT_EQ(e.primaryCode(), 0);
    PoolTimeoutError t("late");
    EXPECT_EQ(t.kind(), DbErrorKind::PoolTimeout);
}

class DbErrorEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_att = Attachment::open(m_db.params());
        run("CREATE TABLE MASTER (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10))");
        run("CREATE TABLE DETAIL (ID INTEGER REFERENCES MASTER(ID))");
        run("CREATE DOMAIN DM_FLAG AS CHAR(1)");
        run("CREATE SEQUENCE GEN_X");
        run("CREATE INDEX IX_NAME ON MASTER(NAME)");
        run("CREATE PROCEDURE P1 AS BEGIN END");
        run("INSERT INTO MASTER VALUES (1, 'A')");
        run("INSERT INTO DETAIL VALUES (1)");
    }

    void run(const std::string& sql) {
        DbTransaction tr(m_att);
        TInterfaseDataset q(tr, sql);
        q.ExecSQL();
        tr.commit();
    }

    test_support::TempDatabase m_db;
    Attachment m_att;
};

TEST_F(DbErrorEngineTest, EngineFailuresAreClassified) {
    struct Case {
        const char* sql;
        DbErrorKind kind;
        const char* textPart;
    };
    const Case cases[] = {
        {"INSERT INTO MASTER VALUES (1, 'B')", DbErrorKind::UniqueViolation, "PRIMARY or UNIQUE"},
        {"INSERT INTO DETAIL VALUES (7)", DbErrorKind::ForeignKey, "FOREIGN KEY"},
        {"DELETE FROM MASTER", DbErrorKind::ForeignKey, "FOREIGN KEY"},
        {"CREATE TABLE MASTER (A INTEGER)", DbErrorKind::AlreadyExists, "already exists"},
        {"CREATE DOMAIN DM_FLAG AS CHAR(1)", DbErrorKind::AlreadyExists, "DM_FLAG"},
        {"CREATE SEQUENCE GEN_X", DbErrorKind::AlreadyExists, "already exists"},
        {"CREATE INDEX IX_NAME ON MASTER(ID)", DbErrorKind::AlreadyExists, "already exists"},
        {"CREATE PROCEDURE P1 AS BEGIN END", DbErrorKind::AlreadyExists, "already exists"},
        {"ALTER TABLE MASTER ADD NAME INTEGER", DbErrorKind::AlreadyExists, "NAME"},
        {"SELECT * FROM NOWHERE", DbErrorKind::Other, "Table unknown"},
        {"INSERT INTO MASTER VALUES (2, 'ABCDEFGHIJKL')", DbErrorKind::TextTooLong, "truncation"},
    };
    for (const Case& c : cases) {
        DbTransaction tr(m_att);
        try {
            TInterfaseDataset q(tr, c.sql);
            q.ExecSQL();
            ADD_FAILURE() << c.sql << " did not fail";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.sql << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.textPart), std::string::npos) << e.what();
            EXPECT_FALSE(e.iscCodes().empty());
        }
    }
}

TEST_F(DbErrorEngineTest, ConcurrentUpdateIsLockConflict) {
    DbTransaction first(m_att);
    TInterfaseDataset a(first, "UPDATE MASTER SET NAME = 'X' WHERE ID = 1");
    EXPECT_EQ(a.ExecSQL(), 1);

    Attachment other = Attachment::open(m_db.params());
    TransactionOptions noWait;
    noWait.lockTimeoutSeconds = 0;
    DbTransaction second(other, noWait);
    TInterfaseDataset b(second, "UPDATE MASTER SET NAME = 'Y' WHERE ID = 1");
    try {
        b.ExecSQL();
        FAIL() << "second writer was not refused";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::LockConflict) << e.what();
    }
}

}  // namespace
}  // namespace server::db
