// Companies and the company list: lookups by key (exact) and by name
// (without case), the reserved accounts and the commands accepted before
// login, friend entries and the forwarding label.
#include "server/core/context/company_structures.h"

#include <gtest/gtest.h>

namespace server::core {
namespace {

// Builds a company with two default-constructed pools, which is enough for these tests because
// none of them opens a database.
std::unique_ptr<TCompanyStructure> company(const std::string& key, const std::string& name) {
    CompanyIdentity identity;
    identity.Key = key;
    identity.Name = name;
    return std::make_unique<TCompanyStructure>(identity,
                                               std::make_unique<TCompanyStructure::Pool>(),
                                               std::make_unique<TCompanyStructure::Pool>());
}

TEST(TCompanyStructures, LookupsByKeyAndByName) {
    TCompanyStructures list;
    EXPECT_EQ(list.First(), nullptr);
    // The returned references are compared with later lookups, so a company must keep its address
    // when another is added.
    TCompanyStructure& first = list.Add(company("EMP1", "Central"));
    TCompanyStructure& second = list.Add(company("2", "Depósito"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.First(), &first);
    EXPECT_EQ(list.Items(1), &second);
    // With two companies the valid indexes are 0 and 1; one past the end and a negative index both
    // give null.
    EXPECT_EQ(list.Items(2), nullptr);
    EXPECT_EQ(list.Items(-1), nullptr);

    EXPECT_EQ(list.FindByKey("EMP1"), &first);
    EXPECT_EQ(list.FindByKey("emp1"), nullptr);
    EXPECT_EQ(list.FindByName("central"), &first);
    EXPECT_EQ(list.FindByName("CENTRAL"), &first);
    // Name lookup ignores case but not spaces, so a trailing space makes it a different name.
    EXPECT_EQ(list.FindByName("Central "), nullptr);
    EXPECT_EQ(list.FindByName("Nadie"), nullptr);
    EXPECT_EQ(list.All(), (std::vector<TCompanyStructure*>{&first, &second}));
    EXPECT_THROW(list.Add(nullptr), std::invalid_argument);
}

TEST(TCompanyStructure, CommandsAllowedBeforeLogin) {
    auto c = company("1", "Central");
    struct Case {
        const char* command;
        bool allowed;
    };
    // Mixed-case entries show that command case is ignored, while the entry with a trailing space
    // shows that the text is not trimmed. The empty command is refused, and so is LOGIN.
    const Case cases[] = {
        {"SYSTEM_INFO", true},    {"sql_exec", true},        {"Exeupd_Get", true},
        {"REMOTEDB_LOGIN", true}, {"SQL_ROLLBACK", true},    {"LOGIN", false},
        {"LOGOUT", false},        {"EMPLOYEES_INFO", false}, {"", false},
        {"SYSTEM_INFO ", false},  {"QUERYS_SERVER", false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(c->AllowedBeforeLogin(test.command), test.allowed) << test.command;
    }
}

TEST(TCompanyStructure, ReservedAccountsCompareWithCase) {
    auto c = company("1", "Central");
    EXPECT_TRUE(c->IsReservedAccount("KUVA"));
    EXPECT_TRUE(c->IsReservedAccount("HELPDESKQ"));
    EXPECT_FALSE(c->IsReservedAccount("kuva"));
    EXPECT_FALSE(c->IsReservedAccount("ADMIN"));
    // Comparing whole vectors fixes the order of the names as well as their spelling.
    EXPECT_EQ(TCompanyStructure::ReservedAccountNames(),
              (std::vector<std::string>{"KWRHBLOZE", "TRAMVEX", "KUVA", "HELPDESKQ"}));
}

TEST(TCompanyStructure, FriendsAndTheForwardingLabel) {
    auto c = company("1", "Norte \xe1rido");  // Latin-1 á
    // The label is "FRIENDS/" plus the company name in upper case. The conversion covers Latin-1
    // letters too: byte E1 becomes C1.
    EXPECT_EQ(c->FriendsPeerLabel(), "FRIENDS/NORTE \xc1RIDO");
    EXPECT_EQ(c->FriendCount(), 0);
    EXPECT_EQ(c->Friend(0), nullptr);
    // Only the fourth field is true, and it is the one HasFlagM reports; HasFlagT must stay false.
    c->AddFriend(TFriendCompany{"SUR", nullptr, false, true, false, false});
    ASSERT_EQ(c->FriendCount(), 1);
    EXPECT_TRUE(c->Friend(0)->HasFlagM());
    EXPECT_FALSE(c->Friend(0)->HasFlagT());
    EXPECT_EQ(c->Friend(1), nullptr);
    c->ClearFriends();
    EXPECT_EQ(c->FriendCount(), 0);
    // Adding and clearing friends starts no thread by itself.
    EXPECT_EQ(c->FriendsThread(), nullptr);
}

}  // namespace
}  // namespace server::core
