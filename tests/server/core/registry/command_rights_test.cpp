// The rights table: requirements by table rule, explicit entry and request
// rule; and the check of a session's user against them (administrator,
// rights resolved up the item tree, the administrator right, no entry).
#include "server/core/registry/command_rights.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/gateway_user.h"
#include "tests/server/core/testing/recording_connection.h"

namespace server::core {
namespace {

using R = CommandRequirement;

// The command travels in the field "Server" and its parameters in fields beside it, so a rule can
// look at the whole request and not just at the command name.
protocol::TClientServerMessage requestOf(
    const std::string& command, std::vector<std::pair<std::string, std::string>> fields = {}) {
    protocol::TClientServerMessage request;
    request.SetAsString("Server", command);
    for (const auto& [name, value] : fields) request.SetAsString(name, value);
    return request;
}

// Gives a requirement as one text, so the case tables can hold plain strings. "none" and "open"
// are opposites: the first means the command has no entry and is refused to everyone, the second
// that it needs no right.
std::string describe(const std::optional<CommandRequirement>& required) {
    if (!required) return "none";
    switch (required->kind) {
        case R::Kind::Open:
            return "open";
        case R::Kind::Administrator:
            return "administrator";
        case R::Kind::Gateway:
            return "gateway";
        case R::Kind::Right:
            return required->item + "/" + required->access;
    }
    // Reached only by a kind outside the four above; "?" matches no expected text, so such a kind
    // fails the comparison. As the switch has no default, a compiler that warns about unhandled
    // enumerators can point out a newly added one.
    return "?";
}

// A table rule answers for the table's name followed by one of the standard suffixes, with nothing
// else between them. "_DETAIL_INFO" counts as such a suffix, which is why EMPLOYEES_DETAIL_INFO is
// found while HOLIDAYS_YEAR_INFO is not.
TEST(CommandRights, TablesGiveTheStandardSuffixesTheirAccessKindsAndEntriesWin) {
    CommandRights rights;
    rights.addTable("EMPLOYEES", "SI_EMPLOYEES");
    // This name is the beginning of the next one. EMPLOYEE_ACCESSES_MASK_TYPES_ADD must go to the
    // longer table, and EMPLOYEE_ACCESSES_MASK_INFO belongs to neither.
    rights.addTable("EMPLOYEE_ACCESSES", "SI_EMPLOYEE_ACCESSES");
    rights.addTable("EMPLOYEE_ACCESSES_MASK_TYPES", "SI_IMP_EXP_KINDS");
    // An empty item makes the table's standard commands open, here HOLIDAYS_DELETE; it does not
    // open other names that begin with HOLIDAYS.
    rights.addTable("HOLIDAYS", "");
    rights.add("EMPLOYEES_SEARCH", R::right("SI_OTHER", "SK_FIND"));
    rights.add("LOGIN", R::open());
    rights.add("SQL_EXEC", R::administrator());
    struct Case {
        const char* command;
        const char* expected;
    };
    const Case cases[] = {
        {"EMPLOYEES_INFO", "SI_EMPLOYEES/SK_BROWSE"},
        {"employees_detail_info", "SI_EMPLOYEES/SK_BROWSE"},
        {"EMPLOYEES_ADD", "SI_EMPLOYEES/SK_NEWITEM"},
        {"EMPLOYEES_UPDATE", "SI_EMPLOYEES/SK_EDITITEM"},
        {"EMPLOYEES_DELETE", "SI_EMPLOYEES/SK_DELITEM"},
        {"EMPLOYEES_SEARCH", "SI_OTHER/SK_FIND"},  // the entry wins over the table
        {"EMPLOYEE_ACCESSES_ADD", "SI_EMPLOYEE_ACCESSES/SK_NEWITEM"},
        {"EMPLOYEE_ACCESSES_MASK_TYPES_ADD", "SI_IMP_EXP_KINDS/SK_NEWITEM"},
        {"HOLIDAYS_DELETE", "open"},
        {"Login", "open"},
        {"SQL_EXEC", "administrator"},
        // No entry: refused.
        {"EMPLOYEES", "none"},
        {"EMPLOYEES_EXPORT", "none"},
        {"EMPLOYEES_INFOX", "none"},
        {"_INFO", "none"},
        {"EMPLOYEE_ACCESSES_MASK_INFO", "none"},
        {"HOLIDAYS_YEAR_INFO", "none"},
        {"", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(rights.requirementOf(requestOf(c.command))), c.expected) << c.command;
        // hasEntry sees only the name and must agree with requirementOf: an open command has an
        // entry, a refused one has none.
        EXPECT_EQ(rights.hasEntry(c.command), std::string(c.expected) != "none") << c.command;
    }
}

TEST(CommandRights, AuditAndTheSettingsScopesDependOnTheRequest) {
    // The table under test is the standard one, not one filled here, so these cases also pin its
    // contents: a changed entry for these commands has to be changed here as well.
    const CommandRights& rights = standardCommandRights();
    struct Case {
        const char* command;
        const char* parameter;
        const char* value;
        const char* expected;
    };
    // AUDIT asks for the browse right of the table named in TABLE_NAME, so employee_sectors leads
    // to SI_SECTORS and HOLIDAYS is open. With SECURITY_ACCESS or an empty name it falls to the
    // administrator. SYSCONFIG_LOAD and SYSCONFIG_POST are open for the caller's own user or
    // computer scope and go to the administrator for the other scopes tried; SYSCONFIG_ALL stays
    // with the administrator even for CURRENT_USER.
    const Case cases[] = {
        {"AUDIT", "TABLE_NAME", "USERS", "SI_USERS/SK_BROWSE"},
        {"AUDIT", "TABLE_NAME", "employee_sectors", "SI_SECTORS/SK_BROWSE"},
        {"AUDIT", "TABLE_NAME", "HOLIDAYS", "open"},
        {"AUDIT", "TABLE_NAME", "SECURITY_ACCESS", "administrator"},
        {"AUDIT", "TABLE_NAME", "", "administrator"},
        {"SYSCONFIG_LOAD", "Command", "CURRENT_USER", "open"},
        {"SYSCONFIG_POST", "Command", "CURRENT_COMPUTER", "open"},
        {"SYSCONFIG_LOAD", "Command", "SYSTEM", "administrator"},
        {"SYSCONFIG_POST", "Command", "USERS", "administrator"},
        {"SYSCONFIG_LOAD", "Command", "", "administrator"},
        {"SYSCONFIG_ALL", "Command", "CURRENT_USER", "administrator"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(rights.requirementOf(requestOf(c.command, {{c.parameter, c.value}}))),
                  c.expected)
            << c.command << " " << c.value;
    }
}

CompanyIdentity identityA() {
    CompanyIdentity identity;
    identity.Key = "A";
    return identity;
}

// A company whose security caches are built in memory: items SI_SYSTEM >
// SI_SECURITY and SI_TABLES > SI_CHILD, kinds SK_BROWSE, SK_NEWITEM,
// SK_EDITITEM.
class CommandRightsCheck : public ::testing::Test {
  protected:
    CommandRightsCheck()
        : m_company(identityA(), std::make_unique<TCompanyStructure::Pool>(),
                    std::make_unique<TCompanyStructure::Pool>()) {
        TCompanySecurity& security = m_company.Security();
        for (const char* kind : {"SK_BROWSE", "SK_NEWITEM", "SK_EDITITEM"})
            security.AddAccessKind(kind, "ACCESS", kind);
        // Each row gives an item, its caption and the item above it; an empty last field makes a
        // top item. The check climbs these links, so moving a row to another parent changes which
        // rights the sessions below need.
        security.BuildTemplate({{"SI_SYSTEM", "SISTEMA", ""},
                                {"SI_SECURITY", "SEGURIDAD", "SI_SYSTEM"},
                                {"SI_TABLES", "TABLAS", ""},
                                {"SI_CHILD", "HIJO", "SI_TABLES"}});
        // The group grants editing on the parent too. With SI_CHILD alone its members would be
        // refused CHILD_UPDATE, just as the reader is refused CHILD_ADD.
        TGroup& group = security.AddGroup("GRP_EDIT", "Editores");
        group.SetValue("SI_TABLES", "SK_EDITITEM", "G");
        group.SetValue("SI_CHILD", "SK_EDITITEM", "G");

        // One command of each kind of requirement. UNLISTED_COMMAND is deliberately left without
        // an entry, so do not add it here.
        m_rights.addTable("CHILD", "SI_CHILD");
        m_rights.add("OPEN_COMMAND", R::open());
        m_rights.add("ADMIN_COMMAND", R::administrator());
        m_rights.add("GATEWAY_COMMAND", R::gateway());
    }

    // Makes a logged-in session whose user holds the given {item, kind, value} rows, where "G"
    // grants and "D" denies, and who may also belong to the GRP_EDIT group. The client gets the
    // address of the fixture's company, which outlives the sessions because they are local to the
    // test body.
    std::shared_ptr<TClient> session(const std::string& userKey,
                                     const std::vector<std::array<const char*, 3>>& values,
                                     bool inEditors = false) {
        auto s = std::make_shared<TClient>(std::make_shared<testing::RecordingConnection>());
        s->SetCompany(&m_company);
        auto user = m_company.Security().MakeUser({userKey, userKey, userKey});
        for (const auto& [item, kind, value] : values) user->SetValue(item, kind, value);
        if (inEditors) user->AddGroup(m_company.Security().FindGroup("GRP_EDIT"));
        s->SetUser(user);
        return s;
    }

    TCompanyStructure m_company;
    CommandRights m_rights;
};

// A right counts only if it holds on the item and on each item above it. The reader's CHILD_INFO
// needs SK_BROWSE on SI_CHILD and SI_TABLES and has both; CHILD_ADD needs SK_NEWITEM on both and
// has it only on SI_CHILD, so it is refused.
TEST_F(CommandRightsCheck, TheSessionsUserMustHoldTheRightOnTheItemAndEveryItemAbove) {
    // A session with neither company nor user, as before a login: it passes the open command and
    // is refused the others tried.
    auto nobody = std::make_shared<TClient>(std::make_shared<testing::RecordingConnection>());
    // The administrator as LOGIN attaches it: a security account keyed
    // USR_ADMIN, no values of its own.
    auto admin = session("USR_ADMIN", {});
    // Accounts keyed as the administrator that did not log in through
    // LOGIN: a gateway's (REMOTEDB_LOGIN) and a bare user.
    auto toolAdmin = std::make_shared<TClient>(std::make_shared<testing::RecordingConnection>());
    toolAdmin->SetCompany(&m_company);
    toolAdmin->SetUser(std::make_shared<TGatewayUser>("USR_ADMIN", "OTRA", "Otra herramienta"));
    auto bareAdmin = std::make_shared<TClient>(std::make_shared<testing::RecordingConnection>());
    bareAdmin->SetCompany(&m_company);
    bareAdmin->SetUser(std::make_shared<TUser>("USR_ADMIN", "KOTAR"));
    auto reader = session("ANA", {{"SI_TABLES", "SK_BROWSE", "G"},
                                  {"SI_CHILD", "SK_BROWSE", "G"},
                                  {"SI_CHILD", "SK_NEWITEM", "G"}});  // not granted above
    // Browsing comes from the user's own values and editing from the group, so CHILD_UPDATE passes
    // with no edit value on the user. Nothing grants SK_DELITEM, so CHILD_DELETE fails.
    auto editor =
        session("EVA", {{"SI_TABLES", "SK_BROWSE", "G"}, {"SI_CHILD", "SK_BROWSE", "G"}}, true);
    auto denied = session("LEO", {{"SI_CHILD", "SK_EDITITEM", "D"}}, true);  // own deny wins
    // Editing on SI_SECURITY and on SI_SYSTEM above it is what ADMIN_COMMAND asks of an ordinary
    // account. It opens no table by itself: CHILD_INFO is still refused, unlike for the USR_ADMIN
    // session, which passes without values.
    auto boss =
        session("JEFE", {{"SI_SYSTEM", "SK_EDITITEM", "G"}, {"SI_SECURITY", "SK_EDITITEM", "G"}});
    auto plain = std::make_shared<TClient>(std::make_shared<testing::RecordingConnection>());
    plain->SetCompany(&m_company);
    plain->SetUser(std::make_shared<TUser>("USR_OTHER", "OTRO"));  // no permission tree
    auto tool = std::make_shared<TClient>(std::make_shared<testing::RecordingConnection>());
    tool->SetCompany(&m_company);
    // A gateway account passes GATEWAY_COMMAND by the type of its user, not by a value in the
    // tree, and gains nothing else from it.
    tool->SetUser(std::make_shared<TGatewayUser>("USUARIO-1", "HERRAMIENTA", "Herramienta"));

    struct Case {
        const char* who;
        std::shared_ptr<TClient> session;
        const char* command;
        bool allowed;
    };
    // When a rule changes, read the rows of one session together: those that expect false show
    // where its rights must end, and matter as much as the ones that pass.
    const Case cases[] = {
        {"nobody", nobody, "OPEN_COMMAND", true},
        {"nobody", nobody, "CHILD_INFO", false},
        {"admin", admin, "CHILD_DELETE", true},
        {"admin", admin, "ADMIN_COMMAND", true},
        {"admin", admin, "UNLISTED_COMMAND", false},  // no entry: nobody passes
        {"reader", reader, "CHILD_INFO", true},
        {"reader", reader, "child_search", true},
        {"reader", reader, "CHILD_ADD", false},  // granted on the item, not above it
        {"reader", reader, "CHILD_UPDATE", false},
        {"reader", reader, "ADMIN_COMMAND", false},
        {"editor", editor, "CHILD_UPDATE", true},  // through the group
        {"editor", editor, "CHILD_DELETE", false},
        {"denied", denied, "CHILD_UPDATE", false},
        {"boss", boss, "ADMIN_COMMAND", true},
        {"boss", boss, "CHILD_INFO", false},
        {"plain", plain, "CHILD_INFO", false},
        {"plain", plain, "OPEN_COMMAND", true},
        // The gateway: its own accounts, or the administrator right.
        {"tool", tool, "GATEWAY_COMMAND", true},
        {"tool", tool, "ADMIN_COMMAND", false},
        {"tool", tool, "CHILD_INFO", false},
        {"boss", boss, "GATEWAY_COMMAND", true},
        {"admin", admin, "GATEWAY_COMMAND", true},
        {"reader", reader, "GATEWAY_COMMAND", false},
        {"plain", plain, "GATEWAY_COMMAND", false},
        {"nobody", nobody, "GATEWAY_COMMAND", false},
        // The key alone makes no administrator.
        {"toolAdmin", toolAdmin, "GATEWAY_COMMAND", true},
        {"toolAdmin", toolAdmin, "ADMIN_COMMAND", false},
        {"toolAdmin", toolAdmin, "CHILD_INFO", false},
        {"bareAdmin", bareAdmin, "ADMIN_COMMAND", false},
        {"bareAdmin", bareAdmin, "GATEWAY_COMMAND", false},
    };
    for (const Case& c : cases) {
        // The sessions are shared by several rows, so a check must not change the session it is
        // given.
        EXPECT_EQ(m_rights.allows(*c.session, requestOf(c.command)), c.allowed)
            << c.who << " " << c.command;
    }
}

}  // namespace
}  // namespace server::core
