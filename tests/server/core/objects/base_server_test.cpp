// The server-object base: reply texts and codes, update kinds, RaiseError,
// progress messages, pushes to a company's sessions, secret parameters.
#include "server/core/objects/base_server.h"

#include <gtest/gtest.h>

#include "server/core/base/secret_parameters.h"
#include "server/core/base/server_exception.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using testing::CoreWorld;
using testing::TestSession;

// Opens the members a command uses inside Execute to the tests.
class TServerObjectPROBE final : public TBaseServer {
  public:
    // Does nothing, because the tests call the opened members directly.
    void Execute() override {}

    using TBaseServer::RaiseError;
    using TBaseServer::SendProgress;
    using TBaseServer::SetUpdateKind;
};

TEST(Envelope, ReplyTexts) {
    EXPECT_EQ(notFoundText("FOO"), "Server FOO not found.");
    EXPECT_EQ(failureText("Busqueda", "X_SEARCH", "No se ha encontrado."),
              "Error en Busqueda:\rNo se ha encontrado.");
    // With an empty title the text falls back to the server name, so the reply still says which
    // command failed.
    EXPECT_EQ(failureText("", "X_SEARCH", "No se ha encontrado."),
              "Server X_SEARCH Error:\rNo se ha encontrado.");
    // An empty message still leaves the heading and its carriage return.
    EXPECT_EQ(failureText("", "X", ""), "Server X Error:\r");
    EXPECT_EQ(noConnectionsText("X"), "Server X error. Can get database connections.");
    EXPECT_EQ(userNotLoggedInText("X"), "Server X error. User is not logged in.");
    EXPECT_EQ(nodeNotLoggedInText("X"), "Server X error. Node is not logged in.");
}

// SetUpdateKind keeps 0 to 4 and stores anything else as 0, so 5 set through it ends as a plain 0.
// The same 5 arriving raw in effectiveUpdateKind, without passing the setter, gives 3 instead. The
// two fallbacks differ on purpose of the table below, and changing one must not change the other.
TEST(Envelope, UpdateKinds) {
    struct Case {
        int set;
        int stored;     // what SetUpdateKind writes
        int effective;  // how the dispatcher acts on the stored value
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2},  {3, 3, 3},
                          {4, 4, 4}, {5, 0, 0}, {-1, 0, 0}, {99, 0, 0}};
    for (const Case& c : cases) {
        // A fresh request and object for each case keep a kind stored by the previous case from
        // passing for this one.
        protocol::TClientServerMessage request;
        TServerObjectPROBE object;
        ServerObjectBinding binding;
        binding.request = &request;
        object.Bind(binding);
        object.SetUpdateKind(c.set);
        EXPECT_EQ(object.UpdateKind(), c.stored) << c.set;
        EXPECT_EQ(effectiveUpdateKind(object.UpdateKind()), c.effective) << c.set;
    }
    // A value that arrives from elsewhere (a replay) and is out of range
    // acts as a journaled write that is not forwarded.
    for (int raw : {5, 7, -2}) EXPECT_EQ(effectiveUpdateKind(raw), 3) << raw;
}

TEST(TBaseServer, RaiseErrorRecordsTheCodeAndRaises) {
    TServerObjectPROBE object;
    // Both messages start at -1, so the 13 found in the reply further down can only come from
    // RaiseError.
    EXPECT_EQ(object.Reply().Code, -1);
    EXPECT_EQ(object.Push().Code, -1);
    try {
        object.RaiseError(13, "No se ha encontrado.");
        // Reached only if RaiseError comes back to its caller; commands rely on it to end their
        // work at that point.
        FAIL() << "RaiseError returned";
    } catch (const EServerProcessException& e) {
        EXPECT_EQ(e.ReplyCode(), 13);
        EXPECT_STREQ(e.what(), "No se ha encontrado.");
    }
    // The code and text are in the reply as well as in the exception, so they can be read from the
    // object after the stack has unwound.
    EXPECT_EQ(object.Reply().Code, 13);
    EXPECT_EQ(object.Reply().GetAsString("ERROR_MSG"), "No se ha encontrado.");
}

TEST(TBaseServer, ProgressGoesToTheSessionOnly) {
    CoreWorld world;
    TCompanyStructure& company = world.addCompany(testing::CompanySetup{});
    TestSession session = world.connect(&company);
    // A second session of the same company, there to show that progress is not spread the way
    // Notify spreads a push.
    TestSession other = world.connect(&company);
    // The 31 given here must come back as RequestID in the progress message, which ties the
    // message to its request.
    protocol::TClientServerMessage request = testing::makeRequest("PROBE", 31);

    TServerObjectPROBE withoutSession;
    ServerObjectBinding binding;
    binding.context = &world.context();
    binding.request = &request;
    withoutSession.Bind(binding);
    // The binding has no session yet, so the call must simply return.
    withoutSession.SendProgress("Copiando", 50);  // nothing to send to

    TServerObjectPROBE object;
    // The same binding is used again, now with a session, so the session is the only difference
    // between the two objects.
    binding.session = session.session;
    object.Bind(binding);
    object.SendProgress("Copiando", 12.5);
    // An assertion that stops the test, because messages[0] below would read past the end of an
    // empty list.
    ASSERT_EQ(session.connection->frameCount(), 1u);
    const auto messages = session.connection->messages();
    const auto& progress = messages[0];
    EXPECT_EQ(progress.Code, 999);
    EXPECT_EQ(progress.GetAsString("StatusText"), "Copiando");
    EXPECT_DOUBLE_EQ(progress.GetAsFloat("StatusPercent"), 12.5);
    EXPECT_EQ(progress.GetAsInteger("RequestID"), 31);
    EXPECT_EQ(other.connection->frameCount(), 0u);

    // The client goes away while the command is still running; the next progress call must not
    // throw, or a closed connection would abort the command's work.
    session.connection->close();
    EXPECT_NO_THROW(object.SendProgress("Fin", 100));  // a gone client fails nothing
}

// Notify answers with the number of sessions it reached. Bound to company A that is 1, the session
// in A. With no company it is 2, the sessions in A and B, while the session connected without a
// company is left out both times.
TEST(TBaseServer, NotifyReachesTheLoggedInSessionsOfItsCompany) {
    CoreWorld world;
    TCompanyStructure& a = world.addCompany(testing::CompanySetup{"A", "Norte"});
    TCompanyStructure& b = world.addCompany(testing::CompanySetup{"B", "Sur"});
    TestSession inA = world.connect(&a);
    TestSession inB = world.connect(&b);
    TestSession anonymous = world.connect(nullptr);
    protocol::TClientServerMessage request;

    TServerObjectPROBE object;
    ServerObjectBinding binding;
    binding.context = &world.context();
    binding.request = &request;
    binding.company = &a;
    object.Bind(binding);
    protocol::TClientServerMessage empty;
    // A message without parameters is sent to nobody, which the frame count of exactly 1 after the
    // next push confirms.
    EXPECT_EQ(object.Notify(empty), 0);
    protocol::TClientServerMessage push;
    push.SetAsString("UUID", "X");
    EXPECT_EQ(object.Notify(push), 1);
    EXPECT_EQ(inA.connection->frameCount(), 1u);
    EXPECT_EQ(inB.connection->frameCount(), 0u);

    object.SetCompany(nullptr);  // no company: every company
    EXPECT_EQ(object.Notify(push), 2);
    EXPECT_EQ(anonymous.connection->frameCount(), 0u);
}

// Names are compared whole and in any letter case. Only ftp_password is passed as marked, and it
// removes FTP_PASSWORD; the other three passwords go without being listed. PASSWORD_HINT stays,
// because containing the word is not enough.
TEST(SecretParameters, AccountPasswordsAndMarkedNamesAreRemoved) {
    protocol::TClientServerMessage message;
    for (const char* name : {"Password", "USERPASSWORD", "old_password", "NEW_PASSWORD",
                             "FTP_PASSWORD", "PASSWORD_HINT", "UserName"}) {
        message.SetAsString(name, "x");
    }
    removeSecretParameters(message, {"ftp_password"});
    std::vector<std::string> left;
    for (const auto& [name, value] : message.Params()) left.push_back(name);
    EXPECT_EQ(left, (std::vector<std::string>{"PASSWORD_HINT", "UserName"}));
}

}  // namespace
}  // namespace server::core
