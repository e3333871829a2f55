#pragma once
// The outside tools' tests: the staff TCP world with an account of
// USUARIOS, a plain staff user without rights, the administrator's login,
// and the switches of the server's INI file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/core/security/password_hash.h"
#include "tests/server/security/request_tables.h"
#include "tests/server/staff/gateway/deep_procedure.h"
#include "tests/server/staff/staff_tcp_world.h"

namespace server::staff::testing {

// The gateway account made by GatewayWorld.
inline constexpr const char* kToolCode = "HERRAMIENTA";
inline constexpr const char* kToolPassword = "Gk7Clave";
// The plain staff user made by GatewayWorld.
inline constexpr const char* kPlainUser = "PLANO";
inline constexpr const char* kPlainPassword = "Pl4Clave";

// A gateway statement on a named transaction with its parameter texts.
inline protocol::TClientServerMessage sql(const std::string& command,
                                          const std::string& transaction, const std::string& text,
                                          const std::vector<std::string>& params = {}) {
    auto r = request(command, {{"TRANSACTION_UUID", transaction}, {"SQL", text}});
    r.SetAsInteger("PARAMCOUNT", static_cast<int32_t>(params.size()));
    for (size_t i = 0; i < params.size(); ++i)
        r.SetAsString("PARAM" + std::to_string(i), params[i]);
    return r;
}

// The first column of the first row of a gateway query (on the named
// transaction LECTURA), or the failure ("code N" and its text); each
// message is waited for up to `wait`.
inline std::string firstValue(server::app::testing::FrameClient& c, const std::string& text,
                              std::chrono::seconds wait = std::chrono::seconds(20)) {
    protocol::TClientServerMessage reply;
    reply.Code = -100;
    if (c.send(sql("SQL_OPEN", "LECTURA", text))) {
        for (int skipped = 0; skipped < 10 && reply.Code <= 0; ++skipped) {
            auto answer = c.receive(wait);  // pushes (code 0) skipped
            if (!answer) break;
            reply = std::move(*answer);
        }
    }
    if (reply.Code != 1)
        return "code " + std::to_string(reply.Code) + " " + reply.GetAsString("ERROR_MSG");
    protocol::MemTable& rows = reply.Dataset(0);
    rows.first();
    return rows.asString(0);
}

struct GatewayWorld {
    // `configure` may change the program's options before it starts.
    explicit GatewayWorld(const std::function<void(server::app::ProgramOptions&)>& configure = {})
        : world(8, 2, true, {}, configure) {
        const std::string insert =
            "INSERT INTO USUARIOS (UUID, NOMBRE, CODIGO, HABILITADO, ESTADO, PASSWORD_HASH) VALUES "
            "('TOOL-1', 'Herramienta externa', '" +
            std::string(kToolCode) + "', 'T', 'A', '" +
            server::security::hashPassword(kToolPassword) + "')";
        server::core::testing::execAll(world.company().MainDatabase(), {insert});
        admin = connectClient(world);
        EXPECT_TRUE(admin);
        auto reply = call(*admin, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}}));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        auto addUser = request("USERS_ADD", {{"NAME", "Usuario Plano"},
                                             {"USERID", kPlainUser},
                                             {"PASSWORD", kPlainPassword},
                                             {"ENABLED", "T"}});
        server::accounts::testing::fillTable(addUser.Dataset(0), {"PARENT_UUID"}, {});
        reply = call(*admin, std::move(addUser));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    }

    // Appends lines to the server's INI file (read again by every request).
    void addIni(const std::string& lines) {
        std::ofstream(world.folder.path() / "Server.INI", std::ios::app) << lines;
    }

    // A connection logged in as the plain staff user.
    std::unique_ptr<server::app::testing::FrameClient> plainSession() {
        auto c = connectClient(world);
        auto reply =
            call(*c, request("LOGIN", {{"UserName", kPlainUser}, {"Password", kPlainPassword}}));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        return c;
    }

    // A connection logged in through REMOTEDB_LOGIN with the tool's account.
    std::unique_ptr<server::app::testing::FrameClient> toolSession() {
        auto c = connectClient(world);
        auto reply = call(
            *c, request("REMOTEDB_LOGIN", {{"USUARIO", kToolCode}, {"PASSWORD", kToolPassword}}));
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        return c;
    }

    StaffTcpWorld world;
    std::unique_ptr<server::app::testing::FrameClient> admin;
};

}  // namespace server::staff::testing
