// SYSTEM_INFO from the names each company holds: the list the login dialog
// shows, answered without touching a database, and a write that renames a
// company (its SYSCONFIG row) seen by the next SYSTEM_INFO once it is
// committed, never before; a replayed rename too.
#include "server/core/system/system_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "protocol/system_companys.h"
#include "server/core/engine/journal_replay.h"
#include "server/core/system/system_commands.h"
#include "tests/server/core/testing/core_world.h"

namespace server::core {
namespace {

using testing::CompanySetup;
using testing::CoreWorld;
using testing::kWait;
using testing::makeRequest;
using testing::queryRows;
using testing::TestSession;

using Listed = std::tuple<std::string, std::string, std::string>;  // key, company, branch

// TEST_RENAME_COMPANY: writes NAME as the company name row of SYSCONFIG and
// declares the listed names changed; with REFUSE set the database refuses
// the commit.
class TServerObjectTEST_RENAME_COMPANY final : public TDbBaseServer {
  public:
    void Execute() override {
        SetSQL(0,
               "UPDATE OR INSERT INTO SYSCONFIG (ROOT, OWNER, \"KEY\", \"VALUE\") VALUES ('S', "
               "'SYSTEM', :KEY, :NAME) MATCHING (ROOT, OWNER, \"KEY\")");
        SetParamString(0, "KEY", false, kCompanyNameConfigKey);
        SetParamString(0, "NAME", false, Request().GetAsString("NAME"));
        ExecStatement(0);
        if (Request().GetAsString("REFUSE") == "T") {
            ExecSQL(1,
                    "SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSE_COMMIT', '1') "
                    "FROM RDB$DATABASE");
        }
        MarkListedNamesChanged();
        SetUpdateKind(1);
        Reply().Code = reply::kSuccess;
    }
};

class SystemWorld : public CoreWorld {
  public:
    SystemWorld() {
        registry().registerUnit(systemCommands());
        registry().add<TServerObjectTEST_RENAME_COMPANY>("TEST_RENAME_COMPANY");
        setServerTexts({"Versi\xC3\xB3n: 9.1", "Equipo: PRUEBA"});
    }
    // A company as the company start leaves it: names read.
    TCompanyStructure& started(const CompanySetup& setup) {
        TCompanyStructure& company = addCompany(setup);
        company.RefreshListedNames();
        return company;
    }
};

// Runs the request for the session and answers its reply (code -100: none).
protocol::TClientServerMessage run(CoreWorld& world, TestSession& who,
                                   protocol::TClientServerMessage request) {
    return testing::runForReply(world, who, std::move(request));
}

std::vector<Listed> systemInfo(CoreWorld& world, TestSession& who) {
    protocol::TClientServerMessage reply = run(world, who, makeRequest("SYSTEM_INFO", 7));
    EXPECT_EQ(reply.Code, 1);
    EXPECT_EQ(reply.GetAsInteger("RequestID"), 7);
    protocol::TSystemCompanys list;
    reply.Stream(0).seek(0);
    list.LoadFromStream(reply.Stream(0));
    std::vector<Listed> out;
    for (int i = 0; i < list.Count(); ++i) {
        out.emplace_back(list.Items(i)->Key, list.Items(i)->CompanyName, list.Items(i)->PersonName);
    }
    return out;
}

void setBranchPerson(const TCompanyStructure& company, const std::string& uuid,
                     const std::string& name) {
    testing::execAll(company.MainDatabase(),
                     {"INSERT INTO PERSONS (UUID, NAME) VALUES ('" + uuid + "', '" + name + "')"});
}

TEST(SystemInfo, ListsEveryCompanyFromItsHeldNamesWithoutADatabase) {
    SystemWorld world;
    // A: SYSCONFIG name and branch person; B: neither (its INI name);
    // C: no INI name either (its key, trimmed).
    CompanySetup a{"A", "Norte", "NODE-A", "BRANCH-A", 2};
    CompanySetup b{"B", "Sur", "NODE-B", "BRANCH-B", 2};
    CompanySetup c{" C ", "", "NODE-C", "", 2};
    {
        TCompanyStructure& first = world.addCompany(a);
        testing::execAll(first.MainDatabase(),
                         {"INSERT INTO SYSCONFIG (ROOT, OWNER, \"KEY\", \"VALUE\") VALUES ('S', "
                          "'SYSTEM', '/INTERNAL/COMPANY_NAME', 'Quiltera Norte SA')"});
        setBranchPerson(first, "BRANCH-A", "Casa Central");
        first.RefreshListedNames();
    }
    world.started(b);
    world.started(c);
    TestSession guest = world.connect(nullptr);

    const std::vector<Listed> expected = {
        {"A", "Quiltera Norte SA", "Casa Central"}, {"B", "Sur", ""}, {" C ", "C", ""}};
    protocol::TClientServerMessage reply = run(world, guest, makeRequest("SYSTEM_INFO", 7));
    EXPECT_EQ(reply.GetAsString("SERVER_VERSION"), "Versi\xF3n: 9.1");  // Latin-1 on the wire
    EXPECT_EQ(reply.GetAsString("COMPUTER_NAME"), "Equipo: PRUEBA");
    EXPECT_EQ(systemInfo(world, guest), expected);

    // Every attachment of every main pool lent out: the list still comes at
    // once (a request that needed a transaction would wait and fail).
    std::vector<std::pair<TCompanyStructure*, std::unique_ptr<server::db::DbTransaction>>> held;
    for (TCompanyStructure* company : world.companies().All()) {
        for (int i = 0; i < 2; ++i)
            held.emplace_back(company, company->MainPool().GetTransaction());
    }
    EXPECT_EQ(systemInfo(world, guest), expected);
    for (auto& [company, transaction] : held) {
        company->MainPool().ReleaseTransaction(std::move(transaction));
    }
}

TEST(SystemInfo, ARenameIsListedOnceCommittedAndNotBefore) {
    SystemWorld world;
    TCompanyStructure& norte = world.started({"A", "Norte", "NODE-A", "BRANCH-A", 4});
    TCompanyStructure& sur = world.started({"B", "Sur", "NODE-B", "BRANCH-B", 4});
    TestSession admin = world.connect(&norte);
    TestSession guest = world.connect(nullptr);
    ASSERT_EQ(systemInfo(world, guest),
              (std::vector<Listed>{{"A", "Norte", ""}, {"B", "Sur", ""}}));

    // A rename whose commit the database refuses leaves the list as it was.
    protocol::TClientServerMessage refused = makeRequest("TEST_RENAME_COMPANY", 2);
    refused.SetAsString("NAME", "Nunca");
    refused.SetAsString("REFUSE", "T");
    EXPECT_EQ(run(world, admin, std::move(refused)).Code, reply::kFailed);
    EXPECT_EQ(systemInfo(world, guest),
              (std::vector<Listed>{{"A", "Norte", ""}, {"B", "Sur", ""}}));

    protocol::TClientServerMessage rename = makeRequest("TEST_RENAME_COMPANY", 3);
    rename.SetAsString("NAME", "Norte Renovado");
    ASSERT_EQ(run(world, admin, std::move(rename)).Code, 1);
    // Once the writer has its reply, everybody's next list shows the rename.
    EXPECT_EQ(systemInfo(world, guest),
              (std::vector<Listed>{{"A", "Norte Renovado", ""}, {"B", "Sur", ""}}));

    // The journaled rename replayed into Sur renames Sur.
    const auto row = queryRows(norte.LogDatabase(), "SELECT UUID, ID FROM MESSAGE_LOG");
    ASSERT_EQ(row.size(), 1u);
    JournalEntry entry{row[0].substr(0, 22),      admin.session->SessionID(),  "BRANCH-A", "NODE-A",
                       protocol::DateTime::now(), std::stoi(row[0].substr(23))};
    protocol::TClientServerMessage journaled =
        testing::journaledRequest(norte.LogDatabase(), entry.UUID);
    protocol::TClientServerMessage ownRequest;
    TProcMsgBaseServer replay;
    ServerObjectBinding binding;
    binding.context = &world.context();
    binding.request = &ownRequest;
    binding.company = &sur;
    replay.Bind(binding);
    ASSERT_TRUE(
        replay.ProcessNodeMessage(journaled, entry, norte.FriendsPeerLabel(), entry.Time, true));
    EXPECT_EQ(systemInfo(world, guest),
              (std::vector<Listed>{{"A", "Norte Renovado", ""}, {"B", "Norte Renovado", ""}}));
}

}  // namespace
}  // namespace server::core
