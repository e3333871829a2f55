// The staff commands over real TCP sessions: a ServerProgram on a temporary
// embedded company, clients of the frame protocol on 127.0.0.1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/core/context/company_security.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::request;

// One long scenario whose steps build on the earlier ones: the first session fails to log in and
// then succeeds, the second joins it, and the second must still be logged in when the push is
// awaited. Its logout therefore comes after that check.
TEST(StaffOverTcp, LoginSessionsCompressionLogoutAndCataloguePushes) {
    testing::StaffTcpWorld world;
    auto first = testing::connectClient(world);
    auto second = testing::connectClient(world);

    auto reply = call(*first, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "bad"}}));
    EXPECT_EQ(reply.Code, 4);
    // \xF1 is the letter ñ in Latin-1. The literal is split after it because a hex escape takes in
    // every hex digit that follows, and the next letter, "a", is one.
    EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
              "Error en Inicio de Sesion Usuario 'KOTAR':\rUsuario o Contrase\xF1"
              "a invalida.");
    // The refused login leaves the session without a user, and a staff command then gets code 8.
    reply = call(*first, request("ADDRESS_KINDS_INFO"));
    EXPECT_EQ(reply.Code, 8);

    reply = call(*first, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    EXPECT_GT(reply.Dataset(0).rowCount(), 0u);
    // Name and password are sent in the opposite case and must still be accepted.
    reply = call(*second, request("LOGIN", {{"UserName", "kotar"}, {"Password", "KOTAR"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Two sessions of one user share a single entry in the company's user list.
    EXPECT_EQ(world.program->runtime().companies().First()->Security().Users().size(), 1u);

    for (int level : {1, 2, 3}) {
        auto set = request("LOGINSETCOMPRESSION");
        set.SetAsInteger("Level", level);
        ASSERT_EQ(call(*first, std::move(set)).Code, 1);
        reply = call(*first, request("ADDRESS_KINDS_INFO"));
        EXPECT_EQ(reply.Code, 1);
        // The reply after the change must already arrive with the chosen level.
        EXPECT_EQ(first->lastKind(), level);
    }

    // A write of the first session reaches the second as a push.
    reply = call(*first, request("ADDRESS_KINDS_ADD", {{"DESCRIPTION", "Oficina"}}));
    ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    // Read with receive(), because call() would skip the push.
    auto push = second->receive(10s);
    ASSERT_TRUE(push.has_value());
    EXPECT_EQ(push->Code, 0);
    EXPECT_EQ(push->GetAsString("Server"), "ADDRESS_KINDS_ADD");
    EXPECT_GE(server::core::testing::countRows(world.logDatabase, "MESSAGE_LOG"), 3);

    reply = call(*second, request("LOGOUT"));
    EXPECT_EQ(reply.Code, 1);
    // The connection is still open after the logout, so the answer is code 8 again, as before the
    // login.
    reply = call(*second, request("ADDRESS_KINDS_INFO"));
    EXPECT_EQ(reply.Code, 8);
    // A condition that closes a parenthesis it did not open and adds a query of its own is
    // refused. The first session is still logged in, hence code 4 and not 8.
    reply =
        call(*first, request("ADDRESS_KINDS_INFO", {{"WHERE", "1=1) OR (SELECT 1 FROM USERS)"}}));
    EXPECT_EQ(reply.Code, 4);
}

}  // namespace
}  // namespace server::staff
