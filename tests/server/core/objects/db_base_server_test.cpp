// The database object base: acquiring and giving back transactions (time-out,
// unreachable database, every company), numbered statements and their
// parameter setters against a real database, and the SQL-text helpers.
#include "server/core/objects/db_base_server.h"

#include <gtest/gtest.h>

#include <chrono>

#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"
#include "server/core/db/db_error.h"
#include "server/core/engine/server_object_life.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using namespace std::chrono_literals;
using testing::CompanySetup;
using testing::CoreWorld;

// Opens the members a command uses inside Execute to the tests.
class TServerObjectDB_PROBE final : public TDbBaseServer {
  public:
    void Execute() override {}

    using TDbBaseServer::BindStatement;
    using TDbBaseServer::ConnectionCount;
    using TDbBaseServer::DateLiteral;
    using TDbBaseServer::EqualsCondition;
    using TDbBaseServer::ExecSQL;
    using TDbBaseServer::ExecStatement;
    using TDbBaseServer::FloatLiteral;
    using TDbBaseServer::FreeStatement;
    using TDbBaseServer::GetInteger;
    using TDbBaseServer::GetSQL;
    using TDbBaseServer::GetString;
    using TDbBaseServer::LogCompany;
    using TDbBaseServer::LogTransaction;
    using TDbBaseServer::NewUUID;
    using TDbBaseServer::QuoteOrNull;
    using TDbBaseServer::SetParamDateTimeOrNull;
    using TDbBaseServer::SetParamString;
    using TDbBaseServer::SetSQL;
    using TDbBaseServer::Statement;
    using TDbBaseServer::StatementCount;
    using TDbBaseServer::TransactionOf;
    using TDbBaseServer::TryExecSQL;
};

// A command that only reads; records what it was lent and tries a write.
class TServerObjectDB_READ_PROBE final : public TDbReadOnlyBaseServer {
  public:
    // Notes which kind of transaction was lent and whether a log transaction came with it, then
    // reads once before writing, so that a refused write cannot be mistaken for a transaction that
    // does not work at all.
    void Execute() override {
        kind = CompanyTransaction().kind();
        hadLogTransaction = LogTransaction() != nullptr;
        TDbBaseServer::ExecSQL(0, "SELECT COUNT(*) FROM TEST_ROWS");
        try {
            TDbBaseServer::ExecSQL(1, "INSERT INTO TEST_ROWS (UUID) VALUES ('R')");
        } catch (const server::db::DbError&) {
            // The refusal is caught here so that Execute can still end with success; if the
            // exception left Execute, the run would not show the outcome of a completed read.
            writeRefused = true;
        }
        Reply().Code = reply::kSuccess;
    }
    // These three start at the opposite of what the test expects, so a run that never reaches
    // Execute fails the checks.
    server::db::TransactionKind kind = server::db::TransactionKind::Write;
    bool hadLogTransaction = true;
    bool writeRefused = false;
};

// A probe bound to a request for `company` (none: no company).
struct Probe {
    // Declared before the object, which is bound to its address: members are destroyed in reverse
    // order, so the request outlives the object.
    protocol::TClientServerMessage request;
    TServerObjectDB_PROBE object;
    Probe(CoreWorld& world, TCompanyStructure* company, int timeOut = 0) {
        // A zero leaves the parameter out of the request altogether, while a negative number is
        // passed on as it is.
        if (timeOut != 0) request.SetAsInteger("TimeOut", timeOut);
        ServerObjectBinding binding;
        binding.context = &world.context();
        binding.request = &request;
        binding.company = company;
        object.Bind(binding);
    }
};

TEST(TDbBaseServer, SqlTextHelpers) {
    // Empty text becomes NULL without quotes, a quote inside the text is doubled, and the optional
    // length cuts longer text, so abcdef with 3 gives 'abc' while ab is left alone.
    EXPECT_EQ(TServerObjectDB_PROBE::QuoteOrNull(""), "NULL");
    EXPECT_EQ(TServerObjectDB_PROBE::QuoteOrNull("O'Brien"), "'O''Brien'");
    EXPECT_EQ(TServerObjectDB_PROBE::QuoteOrNull("abcdef", 3), "'abc'");
    EXPECT_EQ(TServerObjectDB_PROBE::QuoteOrNull("ab", 3), "'ab'");
    // The last argument chooses between equal and not equal. An empty value turns into a null
    // test, because in SQL a comparison with NULL is never true.
    EXPECT_EQ(TServerObjectDB_PROBE::EqualsCondition("A.NAME", "", true), "A.NAME IS NULL");
    EXPECT_EQ(TServerObjectDB_PROBE::EqualsCondition("A.NAME", "", false), "A.NAME IS NOT NULL");
    EXPECT_EQ(TServerObjectDB_PROBE::EqualsCondition("A.NAME", "x'y", true), "A.NAME = 'x''y'");
    EXPECT_EQ(TServerObjectDB_PROBE::EqualsCondition("A.NAME", "x", false), "A.NAME <> 'x'");
    // Dates are written month first. The time is added only when there is one, and its 500
    // milliseconds are dropped.
    EXPECT_EQ(TServerObjectDB_PROBE::DateLiteral(protocol::DateTime::fromDate(2024, 2, 29)),
              "'02/29/2024'");
    protocol::DateTime withTime;
    ASSERT_TRUE(protocol::DateTime::tryFromCivil({2024, 2, 29, 7, 5, 9, 500}, withTime));
    EXPECT_EQ(TServerObjectDB_PROBE::DateLiteral(withTime), "'02/29/2024 07:05:09'");
    EXPECT_EQ(TServerObjectDB_PROBE::FloatLiteral(1.5), "1.5");
    EXPECT_EQ(TServerObjectDB_PROBE::FloatLiteral(2), "2");
    EXPECT_EQ(TServerObjectDB_PROBE::FloatLiteral(0), "0");
    EXPECT_EQ(TServerObjectDB_PROBE::NewUUID().size(), 22u);
}

TEST(TDbBaseServer, StatementsBindValuesAndRaiseDatabaseErrors) {
    CoreWorld world;
    TCompanyStructure& company = world.addCompany(CompanySetup{});
    Probe probe(world, &company);
    TServerObjectDB_PROBE& db = probe.object;
    ASSERT_TRUE(db.AcquireConnections());
    db.StartTransactions();

    struct Case {
        const char* uuid;
        const char* name;
        bool blankIsNull;
        const char* stored;
    };
    // With the flag set, text that is empty or all spaces is stored as null, but spaces around
    // other text are kept, as in R4. R5 shows that a bound value is stored as plain data: neither
    // its quote nor its semicolon changes the statement.
    const Case cases[] = {
        {"R1", "   ", true, "<null>"},
        {"R2", "   ", false, "   "},
        {"R3", "", true, "<null>"},
        {"R4", " x ", true, " x "},
        {"R5", "O'Brien; DROP TABLE TEST_ROWS", true, "O'Brien; DROP TABLE TEST_ROWS"},
    };
    // The text is set once and run five times with new values, so every parameter is set again on
    // each pass.
    db.SetSQL(0, "INSERT INTO TEST_ROWS (UUID, NAME, CHANGE_TIMESTAMP) VALUES (:UUID, :NAME, :TS)");
    for (const Case& c : cases) {
        db.SetParamString(0, "UUID", false, c.uuid);
        db.SetParamString(0, "NAME", c.blankIsNull, c.name);
        // A default DateTime stands for no date and must reach the table as null, which is checked
        // when the rows are read back.
        db.SetParamDateTimeOrNull(0, "TS", protocol::DateTime());
        EXPECT_EQ(db.ExecStatement(0), 1);
    }
    // COALESCE makes a stored null visible as text, so it can be told apart from an empty string.
    // Ordering by UUID returns the rows in the order of the cases, which lets the same loop check
    // them.
    db.SetSQL(1, "SELECT COALESCE(NAME, '<null>'), CHANGE_TIMESTAMP FROM TEST_ROWS ORDER BY UUID");
    db.Statement(1).Open();
    for (const Case& c : cases) {
        ASSERT_FALSE(db.Statement(1).Eof());
        EXPECT_EQ(db.GetString(1, 0), c.stored) << c.uuid;
        EXPECT_TRUE(db.Statement(1).FieldIsNull(1));
        db.Statement(1).Next();
    }
    db.Statement(1).Close();
    // Slots 0 and 1 have been used, and running slot 0 five times adds none.
    EXPECT_EQ(db.StatementCount(), 2);
    EXPECT_EQ(db.GetSQL(0).substr(0, 11), "INSERT INTO");

    // A write whose failure matters raises; the tolerant form answers -1.
    EXPECT_THROW(db.ExecSQL(0, "INSERT INTO NO_SUCH_TABLE VALUES (1)"), server::db::DbError);
    EXPECT_EQ(db.TryExecSQL(0, "INSERT INTO NO_SUCH_TABLE VALUES (1)"), -1);
    // The two failed inserts leave the transaction usable: the row R4 written earlier is still
    // there to be updated.
    EXPECT_EQ(db.ExecSQL(0, "UPDATE TEST_ROWS SET NAME = 'y' WHERE UUID = 'R4'"), 1);
    EXPECT_THROW(db.ExecStatement(9), server::db::DbError);  // an empty statement
    db.Rollback();
    db.ReleaseConnections();
    // The five inserts and the update were all in the transaction rolled back above, so nothing is
    // left.
    EXPECT_EQ(testing::countRows(company.MainDatabase(), "TEST_ROWS"), 0);
}

TEST(TDbBaseServer, StatementSlotsAndBinding) {
    CoreWorld world(testing::WorldOptions{20, false});
    TCompanyStructure& a = world.addCompany(CompanySetup{"A", "Norte"});
    TCompanyStructure& b = world.addCompany(CompanySetup{"B", "Sur"});
    Probe probe(world, &a);
    TServerObjectDB_PROBE& db = probe.object;
    // A statement needs a transaction to run in, so asking for one before AcquireConnections
    // raises.
    EXPECT_THROW(db.Statement(0), EServerProcessException);  // nothing acquired yet
    ASSERT_TRUE(db.AcquireConnections());
    EXPECT_EQ(db.ConnectionCount(), 1);
    // Asking for slot 3 creates the lower ones too, so the count goes from 0 to 4.
    db.Statement(3);
    EXPECT_EQ(db.StatementCount(), 4);
    // Removing an inner slot would renumber those after it, so slot 1 stays as a gap that raises
    // when used. Freeing slot 3, the last, does shorten the list, to 3.
    db.FreeStatement(1);  // inner: left empty
    EXPECT_EQ(db.StatementCount(), 4);
    EXPECT_THROW(db.Statement(1), std::logic_error);
    db.FreeStatement(3);  // last: removed
    EXPECT_EQ(db.StatementCount(), 3);

    const std::string invalid =
        protocol::utf8ToLatin1("Se ha intentado conectar una consulta a una compañia inválida.");
    try {
        db.TransactionOf(&b);
        FAIL() << "a company whose transaction is not held";
    } catch (const EServerProcessException& e) {
        EXPECT_EQ(e.what(), invalid);
    }
    // B exists, but the object is bound to A and holds only A's transaction, so naming B raises
    // just as passing its pointer does.
    EXPECT_THROW(db.BindStatement(0, "B"), EServerProcessException);
    EXPECT_THROW(db.BindStatement(0, "*"), EServerProcessException);  // journal off
    EXPECT_NO_THROW(db.BindStatement(0, "A"));
    EXPECT_EQ(db.LogTransaction(), nullptr);
    db.ReleaseConnections();
    EXPECT_EQ(db.StatementCount(), 0);
    // Every connection the pool has opened is idle again, so the release gave back all that was
    // taken.
    EXPECT_EQ(a.MainPool().IdleConnections(), a.MainPool().OpenConnections());
}

TEST(TDbBaseServer, WithoutACompanyItHoldsEveryCompanyAndWritesIntoTheFirst) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(CompanySetup{"A", "Norte"});
    TCompanyStructure& b = world.addCompany(CompanySetup{"B", "Sur"});
    Probe probe(world, nullptr);
    TServerObjectDB_PROBE& db = probe.object;
    ASSERT_TRUE(db.AcquireConnections());
    EXPECT_EQ(db.ConnectionCount(), 2);
    EXPECT_EQ(db.LogCompany(), &a);
    ASSERT_NE(db.LogTransaction(), nullptr);
    db.StartTransactions();
    // No company is named for slot 0, so the statement runs in the first company's transaction.
    // The row counts at the end show it in A and not in B.
    db.ExecSQL(0, "INSERT INTO TEST_ROWS (UUID) VALUES ('X')");
    db.BindStatement(1, "*");  // the log transaction
    db.SetSQL(1, "SELECT COUNT(*) FROM MESSAGE_LOG");
    db.Statement(1).Open();
    // The insert above has added no journal row by itself.
    EXPECT_EQ(db.GetInteger(1, 0), 0);
    db.Statement(1).Close();
    db.Commit();
    db.ReleaseConnections();
    EXPECT_EQ(testing::countRows(a.MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(testing::countRows(b.MainDatabase(), "TEST_ROWS"), 0);
}

// The whole life of the object is run through runServerObject, so the outcome, the kind and the
// lent transaction are judged together. Whatever IsUpdate says, the run must end as a read in a
// shared read transaction without a log transaction.
TEST(TDbBaseServer, AReadingCommandSharesTheReadTransactionAndIsNeverJournaled) {
    CoreWorld world;  // journal on
    TCompanyStructure& company = world.addCompany(CompanySetup{});
    for (int isUpdate : {0, 1, 3}) {
        protocol::TClientServerMessage request;
        request.SetAsString("Server", "DB_READ_PROBE");
        request.SetAsInteger("IsUpdate", isUpdate);  // a client's claim changes nothing
        TServerObjectDB_READ_PROBE object;
        ServerObjectBinding binding;
        binding.context = &world.context();
        binding.request = &request;
        binding.company = &company;
        object.Bind(binding);
        EXPECT_TRUE(object.ReadsOnly());
        const ObjectLifeResult result = runServerObject(object);
        EXPECT_EQ(result.outcome, ObjectOutcome::Read) << isUpdate;
        EXPECT_EQ(result.kind, update::kRead);
        EXPECT_EQ(object.kind, server::db::TransactionKind::SharedRead);
        EXPECT_FALSE(object.hadLogTransaction);
        EXPECT_TRUE(object.writeRefused);
    }
    EXPECT_EQ(testing::countRows(company.LogDatabase(), "MESSAGE_LOG"), 0);
    EXPECT_EQ(testing::countRows(company.MainDatabase(), "TEST_ROWS"), 0);
    // The same base without the read-only class in between answers false, so a command that writes
    // needs no declaration of its own.
    TServerObjectDB_PROBE writer;
    EXPECT_FALSE(writer.ReadsOnly());
}

TEST(TDbBaseServer, AnUnreachableDatabaseIsRetriedUntilTheTimeOutWithoutSpinning) {
    CoreWorld world;
    TCompanyStructure& company = world.addCompany(CompanySetup{});
    // The pool is pointed at a file that does not exist before anything is acquired, so connecting
    // fails on each attempt.
    company.MainPool().SetDatabaseName((world.folder() / "missing.fdb").string());
    Probe probe(world, &company, 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.object.AcquireConnections());
    const auto waited = std::chrono::steady_clock::now() - started;
    // With a time-out of 1 second, the lower bound shows that the first failure does not end the
    // attempt, and the upper one that the wait does end. The gap below 1 second leaves room for
    // timer rounding.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 3s);
    // Releasing after a failed acquire must work too, since the caller may clean up without
    // knowing how far it got.
    probe.object.ReleaseConnections();
}

TEST(TDbBaseServer, TimeOutMissingZeroOrNegativeMeansFiveSeconds) {
    CoreWorld world;
    CompanySetup setup;
    // With a pool of one, the transaction held below takes the only connection, so the wait here
    // is for a busy pool and not for an unreachable database.
    setup.poolSize = 1;
    TCompanyStructure& company = world.addCompany(setup);
    // Must stay alive until the checks are done, or the acquire would succeed. Being declared
    // after the world, it is also given back before the pool is destroyed.
    auto held = company.MainPool().GetTransaction();
    Probe probe(world, &company, -3);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.object.AcquireConnections());
    const auto waited = std::chrono::steady_clock::now() - started;
    // The -3 must neither end the wait at once nor make it endless: it counts as 5 seconds,
    // checked from 4.8 to allow for timer rounding and up to 8 for a slow machine.
    EXPECT_GE(waited, 4800ms);
    EXPECT_LT(waited, 8s);
}

}  // namespace
}  // namespace server::core
