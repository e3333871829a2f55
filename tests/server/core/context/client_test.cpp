// Client sessions: state, frames and their compression kind, a closed
// connection, the session list, and named transactions taken from the
// session's own company.
#include "server/core/context/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "server/core/base/server_exception.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/session_list.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/core/testing/recording_connection.h"

namespace server::core {
namespace {

using testing::CompanySetup;
using testing::RecordingConnection;

// Hands the connection back through the parameter, so the test can close it or inspect its frames
// while the session shares ownership of it.
std::shared_ptr<TClient> newSession(std::shared_ptr<RecordingConnection>& connection) {
    connection = std::make_shared<RecordingConnection>();
    return std::make_shared<TClient>(connection);
}

TEST(Client, StartsNotLoggedInWithAFreshSessionId) {
    std::shared_ptr<RecordingConnection> connection;
    auto session = newSession(connection);
    std::shared_ptr<RecordingConnection> otherConnection;
    auto other = newSession(otherConnection);
    EXPECT_EQ(session->SessionID().size(), 22u);
    EXPECT_NE(session->SessionID(), other->SessionID());
    EXPECT_FALSE(session->IsLoggedIn());
    EXPECT_EQ(session->Company(), nullptr);
    EXPECT_EQ(session->CompressionKind(), 0);
    EXPECT_TRUE(session->ComputerName().empty());
    EXPECT_TRUE(session->ComputerKey().empty());

    // Copied by value, because the renewal below replaces the session's id and the old one is
    // needed for comparison.
    const std::string before = session->SessionID();
    EXPECT_NE(session->RenewSessionID(), before);
    // Login state follows the user pointer: setting a user logs the session in, and setting null
    // logs it out.
    session->SetUser(std::make_shared<TUser>("USR_ADMIN", "ADMIN"));
    EXPECT_TRUE(session->IsLoggedIn());
    session->SetUser(nullptr);  // LOGOUT
    EXPECT_FALSE(session->IsLoggedIn());
}

TEST(Client, CompressionKindsOutsideTheProtocolAreRefused) {
    std::shared_ptr<RecordingConnection> connection;
    auto session = newSession(connection);
    for (int kind : {0, 1, 2, 3}) EXPECT_NO_THROW(session->SetCompressionKind(kind));
    // -1 and 4 lie just outside the accepted range of 0 to 3.
    for (int kind : {-1, 4, 255})
        EXPECT_THROW(session->SetCompressionKind(kind), std::invalid_argument);
    // The last accepted kind was 3, so this also shows that a refused value leaves the setting
    // unchanged.
    EXPECT_EQ(session->CompressionKind(), 3);
}

TEST(Client, SendWritesOneFrameWithTheSessionsCompression) {
    std::shared_ptr<RecordingConnection> connection;
    auto session = newSession(connection);
    session->SetCompressionKind(protocol::ckDeflate);
    protocol::TClientServerMessage message;
    message.Code = 1;
    message.SetAsString("Server", "X");
    session->Send(message);
    ASSERT_EQ(connection->frameCount(), 1u);
    // The raw bytes are checked first: offset 4 holds the version and offset 6 the compression
    // kind. Reading the field back afterwards shows the body can still be decoded.
    const auto& frame = *connection->frames()[0];
    EXPECT_EQ(frame[4], 1);  // version 1
    EXPECT_EQ(frame[6], protocol::ckDeflate);
    EXPECT_EQ(connection->messages()[0].GetAsString("Server"), "X");
}

TEST(Client, SendToAClosedConnectionRaisesAndFreesTheLock) {
    std::shared_ptr<RecordingConnection> connection;
    auto session = newSession(connection);
    connection->close();
    EXPECT_FALSE(session->Connected());
    protocol::TClientServerMessage message;
    message.SetAsString("Server", "X");
    EXPECT_THROW(session->Send(message), SessionSendError);
    bool locked = false;
    // The lock is tried from a different thread, because the sending thread could retake a
    // recursive mutex it still held and so hide a lock left behind by the failed send.
    std::thread other([&] {
        auto lock = session->Lock();
        locked = lock.owns_lock();
    });
    // Joining first makes the plain bool readable here without a race.
    other.join();
    EXPECT_TRUE(locked);
}

TEST(SessionList, KeepsSessionsAliveForTheirHoldersAfterRemoval) {
    SessionList list;
    std::shared_ptr<RecordingConnection> connection;
    auto session = newSession(connection);
    // Observes the session's lifetime without extending it.
    std::weak_ptr<TClient> watch = session;
    list.add(session);
    std::shared_ptr<TClient> heldByJob = session;
    session.reset();
    // Removal goes by raw pointer and reports whether the session was in the list, so the second
    // attempt returns false. heldByJob is then the sole owner, and resetting it destroys the
    // session.
    EXPECT_TRUE(list.remove(heldByJob.get()));
    EXPECT_FALSE(list.remove(heldByJob.get()));
    EXPECT_EQ(list.count(), 0u);
    EXPECT_FALSE(watch.expired());  // the job still uses it
    heldByJob.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_THROW(list.add(nullptr), std::invalid_argument);
}

// Two companies with separate databases in one temporary folder, plus a session that starts
// without a company. Members are destroyed in reverse order, so the session goes before the
// companies its transactions come from, and the folder goes last, after the databases in it are
// closed.
class NamedTransactions : public ::testing::Test {
  protected:
    void SetUp() override {
        // The address is kept across the second Add, so the list must not move companies it
        // already holds.
        m_first =
            &m_companies.Add(testing::makeCompany(m_folder.path(), CompanySetup{"1", "Norte"}));
        m_second =
            &m_companies.Add(testing::makeCompany(m_folder.path(), CompanySetup{"2", "Sur"}));
        m_session = newSession(m_connection);
    }
    testing::TempFolder m_folder;
    TCompanyStructures m_companies;
    TCompanyStructure* m_first = nullptr;
    TCompanyStructure* m_second = nullptr;
    std::shared_ptr<RecordingConnection> m_connection;
    std::shared_ptr<TClient> m_session;
};

// Runs one insert inside the named transaction and leaves it uncommitted, so the caller decides
// whether the row survives.
void insertRow(TClientTransaction& named, const std::string& uuid) {
    // Declared before the statement, so the lock is released only after the statement has been
    // destroyed.
    auto use = named.Lock();
    server::db::TInterfaseDataset statement(named.Transaction(),
                                            "INSERT INTO TEST_ROWS (UUID) VALUES (:UUID)");
    statement.SetParamByNameAsString("UUID", uuid);
    statement.ExecSQL();
}

TEST_F(NamedTransactions, ComeFromTheSessionsCompanyAndCarryTheSessionId) {
    EXPECT_THROW(m_session->GetTransaction("T1"), EServerProcessException);  // no company yet
    m_session->SetCompany(m_second);
    auto named = m_session->GetTransaction("T1");
    {
        // Held only for this inner block; insertRow takes the same lock again below.
        auto use = named->Lock();
        server::db::TInterfaseDataset statement(
            named->Transaction(),
            "SELECT RDB$GET_CONTEXT('USER_SESSION', 'SESSION_UUID') FROM RDB$DATABASE");
        statement.Open();
        EXPECT_EQ(statement.FieldAsString(0), m_session->SessionID());
        statement.Close();
    }
    insertRow(*named, "ROW-1");
    EXPECT_TRUE(m_session->CommitTransaction("T1"));
    // The row must be in the second company's database and not in the first's, which shows that
    // SetCompany chose the source of the transaction.
    EXPECT_EQ(testing::countRows(m_second->MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(testing::countRows(m_first->MainDatabase(), "TEST_ROWS"), 0);
}

TEST_F(NamedTransactions, LeaveNoSessionIdOnTheAttachmentTheyGiveBack) {
    m_session->SetCompany(m_first);
    // The returned pointer is dropped, yet the commit below still finds the transaction, because
    // the session keeps it under its name.
    m_session->GetTransaction("T1");
    EXPECT_TRUE(m_session->CommitTransaction("T1"));
    // With exactly one open attachment, the next transaction must reuse it. A newly opened one
    // would have no session id anyway and would prove nothing.
    ASSERT_EQ(m_first->MainPool().OpenConnections(), 1u);  // the next borrower gets it
    auto next = m_first->MainPool().GetTransaction(std::chrono::seconds(5));
    server::db::TInterfaseDataset statement(
        *next, "SELECT RDB$GET_CONTEXT('USER_SESSION', 'SESSION_UUID') FROM RDB$DATABASE");
    statement.Open();
    // USER_SESSION variables belong to the attachment and outlive a commit, so the id has to be
    // cleared explicitly. Firebird returns NULL for a variable that is not set.
    EXPECT_TRUE(statement.FieldIsNull(0));
    statement.Close();
}

TEST_F(NamedTransactions, NamesCompareExactly) {
    m_session->SetCompany(m_first);
    auto a = m_session->GetTransaction("Work");
    // Asking again for an open name returns the same transaction and does not start another.
    EXPECT_EQ(m_session->GetTransaction("Work"), a);
    auto b = m_session->GetTransaction("WORK");
    EXPECT_NE(a, b);
    EXPECT_EQ(m_session->TransactionCount(), 2u);
    // "work" matches neither "Work" nor "WORK". An unknown name gives false, not an exception, and
    // leaves both open transactions alone.
    EXPECT_FALSE(m_session->CommitTransaction("work"));
    EXPECT_FALSE(m_session->RollbackTransaction("nothing"));
    EXPECT_EQ(m_session->TransactionCount(), 2u);
}

TEST_F(NamedTransactions, RollbackAndSessionEndUndoTheWork) {
    m_session->SetCompany(m_first);
    // The temporary pointer lives until the call ends, and the session still holds the transaction
    // for the rollback by name.
    insertRow(*m_session->GetTransaction("A"), "ROW-A");
    EXPECT_TRUE(m_session->RollbackTransaction("A"));
    EXPECT_EQ(m_session->TransactionCount(), 0u);
    insertRow(*m_session->GetTransaction("B"), "ROW-B");
    m_session.reset();  // the connection closed: open work is rolled back
    EXPECT_EQ(testing::countRows(m_first->MainDatabase(), "TEST_ROWS"), 0);
    // Every attachment went back to the pool.
    EXPECT_EQ(m_first->MainPool().IdleConnections(), m_first->MainPool().OpenConnections());
}

}  // namespace
}  // namespace server::core
