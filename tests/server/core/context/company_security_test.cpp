// The security caches of a company loaded from its main database, and the
// sessions of users: shared users, logout of one of two sessions, rights
// kept per company.

#include "server/core/context/company_security.h"

#include <gtest/gtest.h>

#include "server/core/context/client.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/core/testing/recording_connection.h"

namespace server::core {
namespace {

using testing::CompanySetup;
using testing::makeCompany;
using testing::TempFolder;

void Exec(TCompanyStructure& company, const std::string& sql) {
    auto tx = company.MainPool().GetTransaction();
    server::db::TInterfaseDataset q(*tx, sql);
    q.ExecSQL();
    tx->commit();
    company.MainPool().ReleaseTransaction(std::move(tx));
}

void Load(TCompanyStructure& company) {
    auto tx = company.MainPool().GetTransaction();
    company.Security().LoadFromDatabase(*tx);
    tx->commit();
    company.MainPool().ReleaseTransaction(std::move(tx));
}

std::shared_ptr<TClient> NewSession() {
    return std::make_shared<TClient>(std::make_shared<testing::RecordingConnection>());
}

TEST(CompanySecurity, LoadsTheSeededVocabularyAndSharesUsers) {
    TempFolder folder;
    auto a = makeCompany(folder.path(), CompanySetup{.key = "A", .name = "A"});
    auto b = makeCompany(folder.path(), CompanySetup{.key = "B", .name = "B"});
    // A grants SK_BROWSE on every item to a group of company A only.
    Exec(*a, "INSERT INTO USER_GROUPS (UUID, DESCRIPTION, STATUS) VALUES ('GRP1', 'Todos', 'A')");
    Exec(*a,
         "INSERT INTO USER_GROUPS_LINKS (UUID, PARENT_UUID, CHILD_KIND, CHILD_UUID) "
         "VALUES ('LNK1', 'GRP1', 'U', 'USER1')");
    Exec(*a,
         "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
         "SECURITY_ITEM_UUID, ACCESS_LEVEL) "
         "SELECT 'T' || ROW_NUMBER() OVER (), D.UUID, "
         "'G', 'GRP1', I.UUID, 'G' FROM SECURITY_ITEMS I "
         "JOIN SECURITY_KINDS_DETAIL D ON D.KIND_UUID = I.KIND_UUID "
         "AND D.BASIC_KIND_UUID = 'SK_BROWSE'");
    Load(*a);
    Load(*b);

    TCompanySecurity& sa = a->Security();
    ASSERT_GE(sa.AccessKinds().size(), 15u);
    EXPECT_FALSE(sa.Template().empty());
    // The seeded administrators' group, and GRP1 in company A only.
    EXPECT_EQ(sa.GroupCount(), 2);
    EXPECT_NE(sa.FindGroup("GRP1"), nullptr);
    EXPECT_EQ(b->Security().FindGroup("GRP1"), nullptr);

    auto first = NewSession();
    auto second = NewSession();
    LoginAccount account{"USER1", "ana", "Ana"};
    auto tx = a->MainPool().GetTransaction();
    auto user = sa.AttachSession(first, account, *tx);
    auto again = sa.AttachSession(second, {"USER1", "ANA-2", "x"}, *tx);
    a->MainPool().ReleaseTransaction(std::move(tx));
    EXPECT_EQ(user, again);
    EXPECT_EQ(user->UserName(), "ana");
    EXPECT_EQ(user->ClientCount(), 2);
    EXPECT_EQ(first->User(), user);

    protocol::MemTable rights;
    sa.ExportRights(*user, rights);
    EXPECT_GT(rights.rowCount(), 0u);
    for (rights.first(); !rights.eof(); rights.next()) {
        EXPECT_EQ(rights.asString(1), "SK_BROWSE") << rights.asString(0);
    }

    // The same account in company B has no group and so no rights.
    auto elsewhere = NewSession();
    auto txb = b->MainPool().GetTransaction();
    auto userB = b->Security().AttachSession(elsewhere, account, *txb);
    b->MainPool().ReleaseTransaction(std::move(txb));
    protocol::MemTable none;
    b->Security().ExportRights(*userB, none);
    EXPECT_EQ(none.rowCount(), 0u);

    EXPECT_EQ(sa.DetachSession(*first), user);
    EXPECT_EQ(sa.FindUser("USER1"), user);
    EXPECT_FALSE(first->IsLoggedIn());
    EXPECT_EQ(sa.DetachSession(*second), user);
    EXPECT_EQ(sa.FindUser("USER1"), nullptr);
    EXPECT_EQ(sa.DetachSession(*second), nullptr);
}

TEST(CompanySecurity, ReloadSendsTheNewRightsToEverySessionOfTheUser) {
    TempFolder folder;
    auto a = makeCompany(folder.path(), CompanySetup{.key = "A", .name = "A"});
    Load(*a);
    TCompanySecurity& security = a->Security();
    auto connection = std::make_shared<testing::RecordingConnection>();
    auto session = std::make_shared<TClient>(connection);
    auto tx = a->MainPool().GetTransaction();
    auto user = security.AttachSession(session, {"USER9", "eva", "Eva"}, *tx);
    a->MainPool().ReleaseTransaction(std::move(tx));
    protocol::MemTable before;
    security.ExportRights(*user, before);
    EXPECT_EQ(before.rowCount(), 0u);

    // The user gets SK_BROWSE on the first root item, in the request's own
    // (uncommitted) transaction, which the reload sees.
    const std::string root = security.Template().at(0)->ItemKey();
    auto request = a->MainPool().GetTransaction();
    {
        server::db::TInterfaseDataset q(
            *request,
            "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
            "SECURITY_ITEM_UUID, ACCESS_LEVEL) SELECT FIRST 1 'ACC9', D.UUID, 'U', 'USER9', "
            "I.UUID, 'G' FROM SECURITY_ITEMS I JOIN SECURITY_KINDS_DETAIL D ON D.KIND_UUID = "
            "I.KIND_UUID AND D.BASIC_KIND_UUID = 'SK_BROWSE' WHERE I.UUID = :ROOT");
        q.SetParamByNameAsString("ROOT", root);
        ASSERT_EQ(q.ExecSQL(), 1);
    }
    EXPECT_EQ(security.ReloadAndSendRights(*request), 1);
    a->MainPool().ReleaseTransaction(std::move(request));
    ASSERT_TRUE(connection->waitForFrames(1, std::chrono::seconds(5)));
    auto pushes = connection->messages();
    EXPECT_EQ(pushes[0].Code, 0);
    EXPECT_EQ(pushes[0].GetAsString("Server"), "SECURITY_UPDATE_CLIENT");
    ASSERT_EQ(pushes[0].DatasetCount(), 1);
    auto& rows = pushes[0].Dataset(0);
    ASSERT_EQ(rows.rowCount(), 1u);
    rows.first();
    EXPECT_EQ(rows.asString(0), root);
    EXPECT_EQ(rows.asString(1), "SK_BROWSE");
}

// A command's reload and the reload for its change heard from the database
// push each user once, whichever comes first: the heard one pushes only the
// users whose rights changed; the command's pushes every user but those
// already pushed these very rights since the command began.
TEST(CompanySecurity, AChangePushedOnceWhicheverReloadComesFirst) {
    TempFolder folder;
    auto a = makeCompany(folder.path(), CompanySetup{.key = "A", .name = "A"});
    Load(*a);
    TCompanySecurity& security = a->Security();
    auto evaConnection = std::make_shared<testing::RecordingConnection>();
    auto anaConnection = std::make_shared<testing::RecordingConnection>();
    auto eva = std::make_shared<TClient>(evaConnection);
    auto ana = std::make_shared<TClient>(anaConnection);
    {
        auto tx = a->MainPool().GetTransaction();
        security.AttachSession(eva, {"USER9", "eva", "Eva"}, *tx);
        security.AttachSession(ana, {"USER8", "ana", "Ana"}, *tx);
        a->MainPool().ReleaseTransaction(std::move(tx));
    }
    const std::string root = security.Template().at(0)->ItemKey();
    // Eva's value on the root item, committed; empty: none.
    auto setEvasValue = [&](const std::string& value) {
        Exec(*a, "DELETE FROM SECURITY_ACCESS WHERE UUID = 'ACC9'");
        if (value.empty()) return;
        Exec(*a,
             "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
             "SECURITY_ITEM_UUID, ACCESS_LEVEL) SELECT FIRST 1 'ACC9', D.UUID, 'U', 'USER9', "
             "I.UUID, '" +
                 value +
                 "' FROM SECURITY_ITEMS I JOIN SECURITY_KINDS_DETAIL D ON D.KIND_UUID = "
                 "I.KIND_UUID AND D.BASIC_KIND_UUID = 'SK_BROWSE' WHERE I.UUID = '" +
                 root + "'");
    };
    auto reload = [&](RightsSend send) {
        auto tx = a->MainPool().GetTransaction();
        const int reached = security.ReloadAndSendRights(*tx, send);
        a->MainPool().ReleaseTransaction(std::move(tx));
        return reached;
    };
    // Pushes each session got since the last look.
    size_t evaSeen = 0;
    size_t anaSeen = 0;
    auto pushes = [](testing::RecordingConnection& connection, size_t& seen) {
        const size_t now = connection.messages().size();
        const size_t count = now - seen;
        seen = now;
        return count;
    };

    // The heard change first: Eva's rights changed, Ana's did not.
    uint64_t begun = security.Round();
    setEvasValue("G");
    EXPECT_EQ(reload(RightsSend::OnlyChanged()), 1);
    EXPECT_EQ(reload(RightsSend::AllButPushedAfter(begun)), 1);
    EXPECT_EQ(pushes(*evaConnection, evaSeen), 1u);
    EXPECT_EQ(pushes(*anaConnection, anaSeen), 1u);

    // The command's reload first: every user once; the heard one after it
    // pushes nobody.
    begun = security.Round();
    setEvasValue("");
    EXPECT_EQ(reload(RightsSend::AllButPushedAfter(begun)), 2);
    EXPECT_EQ(reload(RightsSend::OnlyChanged()), 0);
    EXPECT_EQ(pushes(*evaConnection, evaSeen), 1u);
    EXPECT_EQ(pushes(*anaConnection, anaSeen), 1u);

    // A user pushed only before the command began gets its push, unchanged
    // or not.
    begun = security.Round();
    EXPECT_EQ(reload(RightsSend::AllButPushedAfter(begun)), 2);
    EXPECT_EQ(reload(RightsSend::All()), 2);
    EXPECT_EQ(pushes(*evaConnection, evaSeen), 2u);
    EXPECT_EQ(pushes(*anaConnection, anaSeen), 2u);
}

}  // namespace
}  // namespace server::core
