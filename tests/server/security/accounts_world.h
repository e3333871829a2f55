#pragma once
// The account commands' tests: the staff world with the account commands
// registered and the rights table on, the database helpers they share, and
// the delta rows of access values as the permission editor sends them.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/identifiers.h"
#include "protocol/mem_table.h"
#include "server/core/context/company_security.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/registry/command_rights.h"
#include "server/security/security_commands.h"
#include "tests/server/security/request_tables.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::accounts::testing {

using server::core::TCompanyStructure;
using server::core::testing::countRows;
using server::core::testing::journaledRequest;
using server::core::testing::queryRows;
using server::core::testing::queryValue;
using server::staff::testing::command;
using server::staff::testing::kCompanyA;
using server::staff::testing::kCompanyB;
using server::staff::testing::runRequest;
using server::staff::testing::TestSession;

class AccountsWorld : public server::staff::testing::StaffWorld {
  public:
    AccountsWorld() {
        registry().registerUnit(securityCommands());
        context().rights = &server::core::standardCommandRights();
    }
};

// Runs statements on the company's main database, each with the given
// text parameters bound by name, and commits.
inline void exec(TCompanyStructure& company, const std::string& sql,
                 const std::vector<std::pair<std::string, std::string>>& params = {}) {
    auto tx = company.MainPool().GetTransaction();
    {
        server::db::TInterfaseDataset q(*tx, sql);
        for (const auto& [name, value] : params) q.SetParamByNameAsString(name, value);
        q.ExecSQL();
    }
    tx->commit();
    company.MainPool().ReleaseTransaction(std::move(tx));
}

inline void loadSecurity(TCompanyStructure& company) {
    auto tx = company.MainPool().GetTransaction();
    company.Security().LoadFromDatabase(*tx);
    tx->commit();
    company.MainPool().ReleaseTransaction(std::move(tx));
}

// The kind detail that pairs the item's kind with a basic access kind.
inline std::string kindDetail(TCompanyStructure& company, const std::string& item,
                              const std::string& basicKind) {
    return queryValue(company.MainDatabase(),
                      "SELECT TRIM(D.UUID) FROM SECURITY_ITEMS I JOIN SECURITY_KINDS_DETAIL D ON "
                      "D.KIND_UUID = I.KIND_UUID AND D.BASIC_KIND_UUID = '" +
                          basicKind + "' WHERE I.UUID = '" + item + "'");
}

// Stores access values directly (an account kind "U"/"G", its key, and
// (item, basic kind, value) triples).
inline void storeValues(TCompanyStructure& company, const std::string& accountKind,
                        const std::string& account,
                        const std::vector<std::array<std::string, 3>>& values) {
    for (const auto& [item, basic, value] : values) {
        exec(company,
             "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
             "SECURITY_ITEM_UUID, ACCESS_LEVEL) VALUES (:UUID, :DETAIL, :KIND, :ACCOUNT, :ITEM, "
             ":VALUE)",
             {{"UUID", protocol::CreateUUID()},
              {"DETAIL", kindDetail(company, item, basic)},
              {"KIND", accountKind},
              {"ACCOUNT", account},
              {"ITEM", item},
              {"VALUE", value}});
    }
}

// The SECURITY_UPDATE_CLIENT pushes the session received, waiting (at most
// a few frames, each within kWait) until there are at least n.
inline std::vector<protocol::TClientServerMessage> waitForRightsPushes(TestSession& s, size_t n) {
    std::vector<protocol::TClientServerMessage> pushes;
    for (int frames = 0; frames < 20; ++frames) {
        pushes.clear();
        for (auto& m : s.connection->messages()) {
            if (m.Code == 0 && m.GetAsString("Server") == "SECURITY_UPDATE_CLIENT")
                pushes.push_back(std::move(m));
        }
        if (pushes.size() >= n) break;
        if (!s.connection->waitForFrames(s.connection->frameCount() + 1,
                                         server::core::testing::kWait))
            break;
    }
    return pushes;
}

inline protocol::TClientServerMessage login(const std::string& user, const std::string& password) {
    return command("LOGIN", {{"UserName", user}, {"Password", password}});
}

// USERS_ADD of an account with the given groups; answers its key.
inline std::string addUser(server::core::testing::CoreWorld& world, TestSession& admin,
                           const std::string& userId, const std::string& password,
                           const std::vector<std::string>& groups = {}) {
    auto request = command("USERS_ADD", {{"NAME", "Persona " + userId},
                                         {"USERID", userId},
                                         {"PASSWORD", password},
                                         {"EMAIL", userId + "@example.com"},
                                         {"ENABLED", "T"}});
    std::vector<std::vector<std::string>> rows;
    for (const std::string& group : groups) rows.push_back({group});
    fillTable(request.Dataset(0), {"PARENT_UUID"}, rows);
    auto reply = runRequest(world, admin, std::move(request));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    return reply.GetAsString("UUID");
}

}  // namespace server::accounts::testing
