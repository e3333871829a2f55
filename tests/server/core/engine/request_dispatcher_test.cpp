// The road of one request through the engine and the dispatcher, against
// real embedded databases and recording sessions: reply codes and texts,
// reads and writes, the journal, pushes, forged envelopes, company choice
// of requests without a session.
#include "server/core/engine/request_dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/latin1.h"
#include "server/core/base/reply_texts.h"
#include "server/core/db/db_error.h"
#include "server/core/engine/server_object_life.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using namespace std::chrono_literals;
using testing::CompanySetup;
using testing::CoreWorld;
using testing::countRows;
using testing::kWait;
using testing::makeRequest;
using testing::queryRows;
using testing::queryValue;
using testing::TestSession;

// The literals of both companies come back in the expectations below. Node and branch are compared
// with the journal, and the name shows up in capitals in the label of forwarded messages, "Norte"
// as "FRIENDS/NORTE". Changing one here means changing those texts too.
const CompanySetup kCompanyA{"A", "Norte", "NODE-A", "BRANCH-A", 8};
const CompanySetup kCompanyB{"B", "Sur", "NODE-B", "BRANCH-B", 8};

// Submits through the engine as a client's frame would, and waits for n
// frames on the requester's connection.
std::vector<protocol::TClientServerMessage> run(CoreWorld& world, TestSession& who,
                                                protocol::TClientServerMessage request,
                                                size_t frames = 1) {
    // Counted before submitting, so that a test can call this several times on one connection.
    // With one frame left from an earlier request and one expected now, it waits for a total of
    // two and returns just the second.
    const size_t before = who.connection->frameCount();
    world.engine().AddClientJob(request, who.session);
    // An EXPECT, because ASSERT macros need a function returning void. After a timeout the result
    // is merely short, so callers check its size before they index into it.
    EXPECT_TRUE(who.connection->waitForFrames(before + frames, kWait));
    // Takes everything received so far, which can be more than was waited for. An unexpected extra
    // frame that has already arrived therefore makes the caller's size check fail as well.
    std::vector<protocol::TClientServerMessage> all = who.connection->messages();
    all.erase(all.begin(), all.begin() + static_cast<long>(before));
    return all;
}

// What a user reads of a database error: never the engine's text, but the
// schema's own exceptions, which are written for the user.
TEST(RequestDispatcher, DatabaseErrorsAreAnsweredInSpanish) {
    // The code given to the error decides between the two treatments: with this one the engine's
    // text is replaced, with the next one it passes through.
    constexpr intptr_t kDsqlError = 335544569;  // isc_dsql_error
    constexpr intptr_t kExcept = 335544517;     // isc_except
    const std::string engine = databaseFailureText(
        server::db::DbError({kDsqlError}, "Dynamic SQL Error\n-Column unknown\n-ID"));
    // Two halves of one rule: the engine's words must not reach the user, and the replacement must
    // point to the server's log, where the detail can be looked up.
    EXPECT_EQ(engine.find("Dynamic"), std::string::npos) << engine;
    EXPECT_NE(engine.find("registro del servidor"), std::string::npos) << engine;
    const std::string own = "exception 3\n-E_PERIODO\n-El periodo esta cerrado";
    // Compared whole, so the leading lines with the exception's number and name must survive too,
    // not just the sentence meant for the user.
    EXPECT_EQ(databaseFailureText(server::db::DbError({kExcept}, own)), own);
    const std::string tooLong =
        databaseFailureText(server::db::DbError::textTooLong("DESCRIPTION", 50));
    // Column and limit must both be named, otherwise the user cannot tell which field to shorten
    // or to what length.
    EXPECT_NE(tooLong.find("DESCRIPTION"), std::string::npos) << tooLong;
    EXPECT_NE(tooLong.find("50"), std::string::npos) << tooLong;
}

// A commit whose connection was lost may have stored the change: its
// answer says the outcome is unknown and asks to look before repeating it,
// also to the commands that answer the engine's text; the same error at
// another step is a database that could not be reached.
TEST(RequestDispatcher, ACommitOnALostConnectionIsAnsweredAsOfUnknownOutcome) {
    constexpr intptr_t kNetworkError = 335544721;  // isc_network_error
    // The literal is UTF-8 in the source while the reply texts are Latin-1. Without the conversion
    // each accented letter would be two bytes and the comparison would fail.
    const std::string unknown = protocol::utf8ToLatin1(
        "No se pudo confirmar si el cambio quedó guardado: la conexión con la base de datos se "
        "perdió al confirmarlo. Verifique antes de repetirlo.");
    EXPECT_EQ(commitOutcomeUnknownText(), unknown);
    server::db::DbError lost({kNetworkError}, "Unable to complete network request");
    EXPECT_EQ(databaseFailureText(lost), "No se pudo acceder a la base de datos.");
    // The same error object is asked before and after this call, so the mark alone, not the error
    // code, accounts for the change of wording.
    lost.markRaisedByCommit();
    EXPECT_EQ(databaseFailureText(lost), unknown);
    for (bool engineText : {false, true}) {
        std::string text;
        try {
            // currentFailureText receives no error as an argument and works on the exception being
            // handled, so it has to be called from inside the handler. The copy thrown here keeps
            // the commit mark.
            throw lost;
        } catch (...) {
            text = currentFailureText("Server TEST", engineText);
        }
        // A search backwards limited to position 0 is a test for "starts with": the explanation
        // comes first, whatever follows it.
        EXPECT_EQ(text.rfind(unknown, 0), 0u) << text;
        // The engine's words must be there exactly when they were asked for, so one line checks
        // both rounds of the loop.
        EXPECT_EQ(text.find("network request") != std::string::npos, engineText) << text;
    }
    // The reply names the change, never as an error.
    EXPECT_EQ(outcomeUnknownText("Alta tipo de Telefono 'X'", "PHONE_KINDS_ADD", unknown),
              "Alta tipo de Telefono 'X':\r" + unknown);
    // With an empty description the command's name takes its place, so the user still reads which
    // change is in doubt.
    EXPECT_EQ(outcomeUnknownText("", "PHONE_KINDS_ADD", unknown),
              "Server PHONE_KINDS_ADD:\r" + unknown);
}

TEST(RequestDispatcher, UnknownCommandIsCode2WithTheNameAsSent) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);

    auto replies = run(world, requester, makeRequest("Foo_Bar", 77));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Code, 2);
    // The mixed case is deliberate: the name must come back as the client wrote it, with no change
    // of capitals.
    EXPECT_EQ(replies[0].GetAsString("ERROR_MSG"), "Server Foo_Bar not found.");
    // The reply carries the request's own number, by which a client can match it to what it asked.
    EXPECT_EQ(replies[0].GetAsInteger("RequestID"), 77);

    // Without session or node nobody is answered; the caller's reply stays.
    protocol::TClientServerMessage request = makeRequest("FOO", 1);
    protocol::TClientServerMessage reply;
    EXPECT_FALSE(world.engine().ExecuteSync(request, &reply, a));
    // A fresh message has code -1 and no parameters, so these two values show that nothing was
    // written into it.
    EXPECT_EQ(reply.Code, -1);
    EXPECT_EQ(reply.ParamCount(), 0);
}

TEST(RequestDispatcher, ReadIsRolledBackNeitherJournaledNorPushed) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);
    TestSession other = world.connect(&a);

    auto replies = run(world, requester, makeRequest("TEST_READ", 1));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Code, 1);
    EXPECT_EQ(replies[0].GetAsInteger("COUNT"), 0);

    // A write that leaves its update kind at 0 is rolled back.
    protocol::TClientServerMessage write = makeRequest("TEST_WRITE", 2);
    write.SetAsString("NAME", "Ana");
    // KIND sets the update kind the test object reports. Requests that leave it out are treated as
    // kind 3, as the journal in the next test shows.
    write.SetAsInteger("KIND", 0);
    replies = run(world, requester, std::move(write));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Code, 1);

    // Both requests were answered with code 1, so a successful reply does not by itself mean that
    // something was stored. The update kind decides that.
    EXPECT_EQ(countRows(a.MainDatabase(), "TEST_ROWS"), 0);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 0);
    EXPECT_EQ(other.connection->frameCount(), 0u);
}

TEST(RequestDispatcher, WriteIsCommittedJournaledAndPushedToItsCompanyOnly) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TCompanyStructure& b = world.addCompany(kCompanyB);
    TestSession requester = world.connect(&a);
    TestSession colleague = world.connect(&a);
    TestSession notLoggedIn = world.connect(nullptr);
    // Set by hand so that this session differs from the colleague in the login alone. Belonging to
    // the company must not be enough to receive its pushes.
    notLoggedIn.session->SetCompany(&a);  // chose the company, no user yet
    TestSession otherCompany = world.connect(&b);

    protocol::TClientServerMessage request = makeRequest("TEST_WRITE", 5);
    request.SetAsString("NAME", "Ana");
    request.SetAsString("Password", "secreto");
    // Two frames, because the requester is itself a logged-in session of the company and receives
    // the push of its own change besides the reply.
    auto frames = run(world, requester, std::move(request), 2);
    ASSERT_EQ(frames.size(), 2u);
    // The push reaches the requester before its reply.
    EXPECT_EQ(frames[0].Code, 0);
    // A push has code 0 and names the command in "Server", which tells it apart from a reply.
    EXPECT_EQ(frames[0].GetAsString("Server"), "TEST_WRITE");
    EXPECT_EQ(frames[0].GetAsString("SessionID"), requester.session->SessionID());
    const std::string uuid = frames[0].GetAsString("UUID");
    // The fixed length matters further down, where the first 22 characters of the journal row are
    // cut off as its UUID.
    EXPECT_EQ(uuid.size(), 22u);
    EXPECT_EQ(frames[1].Code, 1);
    EXPECT_EQ(frames[1].GetAsInteger("RequestID"), 5);

    // Waiting for the requester says nothing about other connections, so the colleague's frame
    // needs a wait of its own before it is read.
    ASSERT_TRUE(colleague.connection->waitForFrames(1, kWait));
    EXPECT_EQ(colleague.connection->messages()[0].GetAsString("UUID"), uuid);
    EXPECT_EQ(notLoggedIn.connection->frameCount(), 0u);
    EXPECT_EQ(otherCompany.connection->frameCount(), 0u);

    // The session stored in the row is the requester's although the request never set it: the
    // server supplies it.
    EXPECT_EQ(queryValue(a.MainDatabase(), "SELECT NAME || '|' || CHANGE_SESSION FROM TEST_ROWS"),
              "Ana|" + requester.session->SessionID());
    EXPECT_EQ(countRows(b.MainDatabase(), "TEST_ROWS"), 0);

    // The columns of a row arrive joined by "|", in the order selected. The UUID must stay first
    // for the cut below, and the rest of the expected text follows the same order.
    const auto journal = queryRows(a.LogDatabase(),
                                   "SELECT UUID, SESSION_ID, NODE_UUID, BRANCH_UUID, UPDATE_KIND, "
                                   "MESSAGE_DESC, ID FROM MESSAGE_LOG");
    ASSERT_EQ(journal.size(), 1u);
    const std::string entryUUID = journal[0].substr(0, 22);
    // The entry's UUID is not known beforehand, so it is taken from the row and put back into the
    // expected text. In the remainder, 3 is the update kind, "Server: TEST_WRITE" the description
    // made up for a request that brought none, and 1 the number of the first entry in this
    // journal.
    EXPECT_EQ(journal[0], entryUUID + "|" + requester.session->SessionID() +
                              "|NODE-A|BRANCH-A|3|Server: TEST_WRITE|1");
    EXPECT_EQ(countRows(b.LogDatabase(), "MESSAGE_LOG"), 0);

    // The journaled request is the stamped, completed one, without the
    // clear password.
    protocol::TClientServerMessage journaled =
        testing::journaledRequest(a.LogDatabase(), entryUUID);
    EXPECT_EQ(journaled.GetAsString("UUID"), uuid);
    EXPECT_EQ(journaled.GetAsString("SessionID"), requester.session->SessionID());
    EXPECT_EQ(journaled.GetAsString("NodeUUID"), "NODE-A");
    EXPECT_EQ(journaled.GetAsString("BranchUUID"), "BRANCH-A");
    // The kind is stamped into the request itself, so the journaled copy agrees with the entry's
    // UPDATE_KIND column.
    EXPECT_EQ(journaled.GetAsInteger("IsUpdate"), 3);
    EXPECT_FALSE(journaled.HasParam("Password"));
}

TEST(RequestDispatcher, UpdateKind4IsCommittedAndPushedButNotJournaled) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);

    protocol::TClientServerMessage request = makeRequest("TEST_WRITE", 1);
    request.SetAsString("NAME", "Config");
    request.SetAsInteger("KIND", 4);
    auto frames = run(world, requester, std::move(request), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Code, 0);
    EXPECT_EQ(frames[1].Code, 1);
    // Read together with the next line: the row is there and the journal is empty, so for this
    // kind the change is stored without leaving an entry.
    EXPECT_EQ(countRows(a.MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 0);
}

TEST(RequestDispatcher, FailuresAreCode4WithTheSystemsTexts) {
    struct Case {
        const char* command;
        const char* description;  // MESSAGE_DESC, or none
        const char* expected;
    };
    // The description chooses the heading. With "Busqueda" the text starts "Error en Busqueda:",
    // without one it starts "Server TEST_WRITE_FAIL Error:", and a carriage return separates it
    // from the cause. The cause is the object's own text when it gives one. A thrown int has no
    // text, so the general sentence stands in.
    const Case cases[] = {
        {"TEST_WRITE_FAIL", "Busqueda", "Error en Busqueda:\rNo se ha encontrado."},
        {"TEST_WRITE_FAIL", nullptr, "Server TEST_WRITE_FAIL Error:\rNo se ha encontrado."},
        {"TEST_THROW_INT", nullptr, "Server TEST_THROW_INT Error:\rError interno del servidor."},
        {"TEST_THROW_INT", "Alta de Empleado 'X'",
         "Error en Alta de Empleado 'X':\rError interno del servidor."},
    };
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);
    TestSession colleague = world.connect(&a);
    int id = 0;
    // The four cases share one world, so the counts after the loop cover them together: a row,
    // entry or push left by any of them would show there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        protocol::TClientServerMessage request = makeRequest(c.command, ++id);
        request.SetAsString("NAME", "Ana");
        request.SetAsString("FAIL_TEXT", "No se ha encontrado.");
        // Left unset, rather than set to an empty text, for the cases that test the heading
        // without a description.
        if (c.description) request.SetAsString("MESSAGE_DESC", c.description);
        auto frames = run(world, requester, std::move(request));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].Code, 4);  // whatever code the object raised with
        EXPECT_EQ(frames[0].GetAsString("ERROR_MSG"), c.expected);
        EXPECT_EQ(frames[0].GetAsInteger("RequestID"), id);
    }
    EXPECT_EQ(countRows(a.MainDatabase(), "TEST_ROWS"), 0);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 0);
    EXPECT_EQ(colleague.connection->frameCount(), 0u);
}

TEST(RequestDispatcher, RefusedCommitLeavesNoRowNoJournalEntryAndNoPush) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);
    TestSession colleague = world.connect(&a);

    // This object's work succeeds and the failure comes with the commit itself, the last moment at
    // which a change can still be lost. Journal and push must therefore depend on the commit's
    // result, not on the object having finished.
    protocol::TClientServerMessage request = makeRequest("TEST_COMMIT_REFUSED", 3);
    request.SetAsString("NAME", "Ana");
    auto frames = run(world, requester, std::move(request));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Code, 4);
    // Searched for rather than compared whole, since the database puts words of its own around the
    // exception's text.
    EXPECT_NE(frames[0].GetAsString("ERROR_MSG").find("Commit refused by the test"),
              std::string::npos);
    EXPECT_EQ(countRows(a.MainDatabase(), "TEST_ROWS"), 0);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 0);
    EXPECT_EQ(colleague.connection->frameCount(), 0u);
}

TEST(RequestDispatcher, Code5WhenTheTransactionsCannotBeHadWithinTimeOut) {
    CoreWorld world;
    CompanySetup setup = kCompanyA;
    // With a single attachment, holding one transaction is enough to leave nothing for the
    // request.
    setup.poolSize = 1;
    TCompanyStructure& a = world.addCompany(setup);
    TestSession requester = world.connect(&a);

    auto held = a.MainPool().GetTransaction();  // the pool's only attachment
    protocol::TClientServerMessage request = makeRequest("TEST_READ", 9);
    // The request brings its own limit, in seconds. The bounds below belong to it and have to move
    // if this value changes.
    request.SetAsInteger("TimeOut", 1);
    // A steady clock, because an adjustment of the system time during the wait would falsify the
    // measurement.
    const auto started = std::chrono::steady_clock::now();
    auto frames = run(world, requester, std::move(request));
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Code, 5);
    EXPECT_EQ(frames[0].GetAsString("ERROR_MSG"),
              "Server TEST_READ error. Can get database connections.");
    EXPECT_EQ(frames[0].GetAsInteger("RequestID"), 9);
    // The lower bound proves that the request really waited for a connection instead of failing at
    // once, with 100 ms of tolerance. The upper bound proves that it gave up near its own limit of
    // one second, with room for a slow machine.
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 4s);

    held.reset();  // given back: the next request gets it
    frames = run(world, requester, makeRequest("TEST_READ", 10));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Code, 1);
}

TEST(RequestDispatcher, PushToClosedOrBrokenSessionsDoesNotFailTheWriter) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);
    TestSession closed = world.connect(&a);
    TestSession broken = world.connect(&a);
    TestSession healthy = world.connect(&a);
    // Both are spoiled after connecting, so the company still counts them among its sessions when
    // the push goes out. One is closed, the other is open but fails on writing.
    closed.connection->close();
    broken.connection->breakWrites();

    protocol::TClientServerMessage request = makeRequest("TEST_WRITE", 1);
    request.SetAsString("NAME", "Ana");
    auto frames = run(world, requester, std::move(request), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Code, 0);
    EXPECT_EQ(frames[1].Code, 1);
    // The healthy session connected after the two bad ones, and it must still be served: a failed
    // delivery does not end the round.
    EXPECT_TRUE(healthy.connection->waitForFrames(1, kWait));
    EXPECT_EQ(closed.connection->frameCount(), 0u);
    EXPECT_EQ(broken.connection->frameCount(), 0u);
    // The change and its journal entry stand, whatever became of the deliveries.
    EXPECT_EQ(countRows(a.MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 1);
}

TEST(RequestDispatcher, ClientCannotForgeWhatTheServerStamps) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);
    TestSession colleague = world.connect(&a);

    // A read that claims to be a write is still a read.
    protocol::TClientServerMessage read = makeRequest("TEST_READ", 1);
    read.SetAsInteger("IsUpdate", 1);
    auto frames = run(world, requester, std::move(read));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Code, 1);
    EXPECT_EQ(colleague.connection->frameCount(), 0u);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 0);

    // Forged stamps are replaced by the session's.
    protocol::TClientServerMessage write = makeRequest("TEST_WRITE", 2);
    write.SetAsString("NAME", "Ana");
    write.SetAsString("SessionID", "FORGED-SESSION");
    write.SetAsString("NodeUUID", "FORGED-NODE");
    write.SetAsString("BranchUUID", "FORGED-BRANCH");
    write.SetAsString("CHANGE_SESSION", "FORGED-SESSION");
    // A date well before the limit of 2020 used in the query below. Had the client's value been
    // kept, the row would read "old" instead of "recent".
    write.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::fromDate(2001, 1, 1));
    frames = run(world, requester, std::move(write), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].Code, 1);
    const std::string id = requester.session->SessionID();
    EXPECT_EQ(queryValue(a.MainDatabase(),
                         "SELECT CHANGE_SESSION || '|' || "
                         "IIF(CHANGE_TIMESTAMP > '2020-01-01', 'recent', 'old') FROM TEST_ROWS"),
              id + "|recent");
    EXPECT_EQ(queryValue(a.LogDatabase(), "SELECT SESSION_ID || '|' || NODE_UUID FROM MESSAGE_LOG"),
              id + "|NODE-A");
}

TEST(RequestDispatcher, RequestWithoutSessionWritesIntoTheCallersCompany) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TCompanyStructure& b = world.addCompany(kCompanyB);
    TestSession inA = world.connect(&a);
    TestSession inB = world.connect(&b);

    protocol::TClientServerMessage punch = makeRequest("TEST_WRITE", 0);
    punch.SetAsString("NAME", "Fichada");
    protocol::TClientServerMessage reply;
    // The company is passed as an argument, since there is no session to take it from. B is the
    // second company added, so a fallback to the first one would put the row into A and be
    // noticed.
    EXPECT_TRUE(world.engine().ExecuteSync(punch, &reply, b));
    EXPECT_EQ(reply.Code, 1);
    // The caller's request comes back completed.
    EXPECT_EQ(punch.GetAsString("UUID"), reply.GetAsString("UUID"));
    EXPECT_EQ(punch.GetAsString("MESSAGE_DESC"), "Server: TEST_WRITE");

    EXPECT_EQ(countRows(a.MainDatabase(), "TEST_ROWS"), 0);
    EXPECT_EQ(countRows(b.MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 0);
    // COALESCE turns each NULL into a dash, so "---" means that all three columns are empty.
    // Without it a single NULL would make the whole joined text NULL. The entry does not borrow
    // node and branch from the company.
    EXPECT_EQ(queryValue(b.LogDatabase(),
                         "SELECT COALESCE(SESSION_ID, '-') || COALESCE(NODE_UUID, '-') || "
                         "COALESCE(BRANCH_UUID, '-') FROM MESSAGE_LOG"),
              "---");
    // The synchronous call gives its result directly to the caller, but the push travels over a
    // connection and has to be waited for.
    ASSERT_TRUE(inB.connection->waitForFrames(1, kWait));
    EXPECT_EQ(inB.connection->messages()[0].Code, 0);
    EXPECT_EQ(inA.connection->frameCount(), 0u);

    // A failure gives the synchronous caller no reply at all.
    protocol::TClientServerMessage failing = makeRequest("TEST_WRITE_FAIL", 0);
    protocol::TClientServerMessage untouched;
    EXPECT_FALSE(world.engine().ExecuteSync(failing, &untouched, b));
    EXPECT_EQ(untouched.Code, -1);
}

// The order is the reverse of the transactional writes above, where the push comes before the
// reply. Code that reads frames by position has to know which sort of object it called.
TEST(RequestDispatcher, PlainObjectRepliesThenPushes) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);
    auto frames = run(world, requester, makeRequest("TEST_PLAIN", 4), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Code, 1);
    EXPECT_EQ(frames[0].GetAsInteger("RequestID"), 4);
    EXPECT_EQ(frames[1].Code, 0);
    EXPECT_EQ(frames[1].GetAsString("Server"), "TEST_PLAIN");
    EXPECT_EQ(frames[1].GetAsString("PLAIN"), "T");
}

TEST(RequestDispatcher, JournalOffStillCommitsAndPushes) {
    // The second option switches the journal off for the whole world.
    CoreWorld world(testing::WorldOptions{20, false});
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TestSession requester = world.connect(&a);
    protocol::TClientServerMessage request = makeRequest("TEST_WRITE", 1);
    request.SetAsString("NAME", "Ana");
    auto frames = run(world, requester, std::move(request), 2);
    ASSERT_EQ(frames.size(), 2u);
    // Position 1 again: without a journal the push still goes out ahead of the reply.
    EXPECT_EQ(frames[1].Code, 1);
    EXPECT_EQ(countRows(a.MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(countRows(a.LogDatabase(), "MESSAGE_LOG"), 0);
}

// A friend company's queue that keeps what it is handed.
struct RecordingReceiver final : CompanyFriendsReceiver {
    // Guards the list, because messages may be handed over on another thread while the test is
    // counting.
    std::mutex mutex;
    std::vector<std::unique_ptr<TCompanyFriendsMessage>> messages;
    // Takes ownership and keeps it, so the test can still examine a message long after the request
    // that produced it has ended.
    void enqueue(std::unique_ptr<TCompanyFriendsMessage> message) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(std::move(message));
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

TEST(RequestDispatcher, CommittedWritesAreForwardedToTheFriendsOfTheirKind) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TCompanyStructure& b = world.addCompany(kCompanyB);
    TCompanyStructure& c = world.addCompany(CompanySetup{"C", "Deposito", "NODE-C", "BR-C", 2});
    // The company owns the receiver once it is handed over below. The plain pointer is kept just
    // for looking inside, must not be deleted, and is valid for as long as the company holds the
    // receiver.
    auto* toB = new RecordingReceiver;
    auto* toC = new RecordingReceiver;
    b.SetFriendsThread(std::unique_ptr<CompanyFriendsReceiver>(toB));
    c.SetFriendsThread(std::unique_ptr<CompanyFriendsReceiver>(toC));
    // The flags select which update kinds a friend receives. As the cases below show, the second
    // flag goes with kind 1 and the fourth with kind 2, so B and C each get a different one.
    a.AddFriend(TFriendCompany{"SUR", &b, false, true, false, false});        // M
    a.AddFriend(TFriendCompany{"DEPOSITO", &c, false, false, false, true});   // T
    a.AddFriend(TFriendCompany{"GHOST", nullptr, false, true, false, true});  // unknown: skipped
    TestSession requester = world.connect(&a);

    struct Case {
        const char* command;
        int kind;
        size_t toB;
        size_t toC;
    };
    // The two counts are running totals, not the number added by each case. Kind 1 takes B to 1,
    // kind 2 takes C to 1, and kinds 3 and 4 add nothing because neither friend has a flag for
    // them. The refused commit has kind 1, which would take B to 2 if it were forwarded.
    const Case cases[] = {
        {"TEST_WRITE", 1, 1, 0}, {"TEST_WRITE", 2, 1, 1},          {"TEST_WRITE", 3, 1, 1},
        {"TEST_WRITE", 4, 1, 1}, {"TEST_COMMIT_REFUSED", 1, 1, 1},  // rolled back: nothing
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " kind " + std::to_string(c.kind));
        protocol::TClientServerMessage request = makeRequest(c.command, ++id);
        request.SetAsString("NAME", "Fila " + std::to_string(id));
        request.SetAsInteger("KIND", c.kind);
        request.SetAsString("PASSWORD", "secreto");
        // A committed write brings push and reply, a refused one just the error. Waiting for two
        // frames there would run into the timeout.
        run(world, requester, std::move(request), std::string(c.command) == "TEST_WRITE" ? 2 : 1);
        // Read without a wait of its own: the test relies on forwarding being finished by the time
        // the requester has its frames.
        EXPECT_EQ(toB->count(), c.toB);
        EXPECT_EQ(toC->count(), c.toC);
    }
    // The forwarded copy carries its journal entry's identity and the label
    // of the source company; never the password.
    const TCompanyFriendsMessage& first = *toB->messages[0];
    // The label is built from the name of the company that sends, in capitals, and not from the
    // name under which the friend is listed.
    EXPECT_EQ(first.PeerLabel, "FRIENDS/NORTE");
    EXPECT_EQ(first.SessionID, requester.session->SessionID());
    EXPECT_EQ(first.NodeUUID, "NODE-A");
    EXPECT_EQ(first.JournalID, 1);
    // Number and UUID must point to the same entry, so that the copy can be traced back to the
    // journal of the company it came from.
    EXPECT_EQ(queryValue(a.LogDatabase(), "SELECT UUID FROM MESSAGE_LOG WHERE ID = 1"),
              first.JournalUUID);
    EXPECT_EQ(first.Request.GetAsString("NAME"), "Fila 1");
    EXPECT_EQ(first.Request.GetAsString("MESSAGE_DESC"), "Server: TEST_WRITE");
    EXPECT_FALSE(first.Request.HasParam("PASSWORD"));
    // The first message C received is the second request, the one of kind 2. This shows that "Fila
    // 1" did not go to C at all.
    EXPECT_EQ(toC->messages[0]->Request.GetAsString("NAME"), "Fila 2");
}

TEST(RequestDispatcher, ExecuteSyncAnswersTrueOnlyForCode1) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    for (int code : {1, 13, 0, -1, 999}) {
        protocol::TClientServerMessage request = makeRequest("TEST_CODE", 0);
        request.SetAsInteger("CODE", code);
        protocol::TClientServerMessage reply;
        // A reply with another code makes the call return false but is still handed over, as the
        // next line checks. That differs from a command that fails with an error, which leaves the
        // caller's reply as it was.
        EXPECT_EQ(world.engine().ExecuteSync(request, &reply, a), code == 1) << code;
        EXPECT_EQ(reply.Code, code);
    }
    protocol::TClientServerMessage request = makeRequest("TEST_CODE", 0);
    request.SetAsInteger("CODE", 1);
    // The result must not depend on the caller supplying a place for the reply.
    EXPECT_TRUE(world.engine().ExecuteSync(request, nullptr, a));  // no reply wanted
}

TEST(RequestDispatcher, ALoginPushesToEveryCompanyAndForwardsFromTheChosenOne) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(kCompanyA);
    TCompanyStructure& b = world.addCompany(kCompanyB);
    auto* friendOfB = new RecordingReceiver;
    // The receiver is installed in A, because A is the friend that B forwards to.
    a.SetFriendsThread(std::unique_ptr<CompanyFriendsReceiver>(friendOfB));
    b.AddFriend(TFriendCompany{"NORTE", &a, false, true, false, false});
    TestSession inA = world.connect(&a);
    TestSession inB = world.connect(&b);
    TestSession newcomer = world.connect(nullptr);  // no company, not logged in

    protocol::TClientServerMessage login = makeRequest("TEST_LOGIN", 1);
    login.SetAsString("COMPANY", "B");
    // Kind 1 matches the one flag set for the friend above. With another kind nothing would be
    // forwarded and the last two checks would fail.
    login.SetAsInteger("KIND", 1);
    login.SetAsString("NAME", "Ingreso");
    // The newcomer expects two frames although it starts without a login: the command logs it in
    // before the push goes out, so it is among the receivers.
    auto frames = run(world, newcomer, std::move(login), 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].Code, 1);
    // The object has moved the session to B, while the company for statements and journal was
    // settled without it. The checks below keep these two apart.
    EXPECT_EQ(newcomer.session->Company(), &b);
    // The request had no company when it started: its push went to the
    // logged-in sessions of every company (the newcomer included, now).
    EXPECT_EQ(inA.connection->frameCount(), 1u);
    EXPECT_EQ(inB.connection->frameCount(), 1u);
    EXPECT_EQ(frames[0].GetAsString("SessionID"), newcomer.session->SessionID());
    // Statements without a company work on the first company; the journal
    // entry takes the identity of the first company too.
    EXPECT_EQ(countRows(a.MainDatabase(), "TEST_ROWS"), 1);
    EXPECT_EQ(queryValue(a.LogDatabase(), "SELECT SESSION_ID || '|' || NODE_UUID FROM MESSAGE_LOG"),
              newcomer.session->SessionID() + "|NODE-A");
    // Forwarding follows the session's new company: B's friends.
    ASSERT_EQ(friendOfB->count(), 1u);
    EXPECT_EQ(friendOfB->messages[0]->PeerLabel, "FRIENDS/SUR");
}

}  // namespace
}  // namespace server::core
