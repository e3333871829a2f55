#pragma once
// Test support: accounts and rights made through a logged-in administrator's
// connection: a user added with USERS_ADD, and access values written with
// the permission editor's model (SECURITY_INFO, then SECURITY_UPDATE with
// only the changed values).

#include <string>
#include <vector>

#include "client/net/message_tools.h"
#include "client/session/security_nodes.h"
#include "client/session/sys_config.h"
#include "protocol/ascii.h"
#include "tests/client/support/client_test_world.h"

namespace client::testing {

// A logged-in connection whose session knows its person, session id and
// rights, as the login dialog leaves it (nullptr when the login failed).
inline std::unique_ptr<TBaseClient> LoggedInClient(const ServerWorld& world,
                                                   const std::string& user,
                                                   const std::string& password) {
    auto c = world.connect();
    if (!c || !LoginSync(*c, user, password)) return nullptr;
    auto& reply = c->ReplyMessage();
    TSysConfig& s = SysConfigOf(*c);
    s.PersonID = protocol::trimWhitespace(reply.GetAsString("PersonID"));
    s.SessionID = reply.GetAsString("SessionID");
    s.SetPermissions(DetachDataset(reply, 0));
    return c;
}

// A server for the whole test program with its administrator logged in and
// current for the framework; false when either failed.
inline bool StartAdminWorld(std::unique_ptr<ServerWorld>& world,
                            std::unique_ptr<TBaseClient>& admin) {
    world = std::make_unique<ServerWorld>();
    if (!world->ready) return false;
    admin = LoggedInClient(*world, kAdminUser, kAdminPassword);
    if (!admin) return false;
    SetCurrentClient(admin.get());
    return true;
}

// Ends what StartAdminWorld began: no current connection, then the
// connection, then the server.
inline void StopAdminWorld(std::unique_ptr<ServerWorld>& world,
                           std::unique_ptr<TBaseClient>& admin) {
    SetCurrentClient(nullptr);
    admin.reset();
    world.reset();
}

// A new enabled user, a member of `group` when one is named; its key, or
// "" when the server refused.
inline std::string AddUser(TBaseClient& admin, const std::string& name, const std::string& login,
                           const std::string& password, const std::string& group = {}) {
    auto& r = admin.RequestMessage();
    r.Clear();
    r.SetAsString("NAME", name);
    r.SetAsString("USERID", login);
    r.SetAsString("PASSWORD", password);
    r.SetAsString("ENABLED", "T");
    protocol::MemTable& parents = r.Dataset(0);
    parents.addFieldDef({"PARENT_UUID", protocol::FieldType::String, 22});
    parents.open();
    if (!group.empty()) {
        parents.append();
        parents.setString(0, group);
    }
    if (!admin.QueryServerSync("USERS_ADD", 10)) return {};
    return admin.ReplyMessage().GetAsString("UUID");
}

// A new user group; its key (trimmed), or "" when the server refused.
inline std::string AddUserGroup(TBaseClient& admin, const std::string& description) {
    admin.RequestMessage().Clear();
    admin.RequestMessage().SetAsString("DESCRIPTION", description);
    if (!admin.QueryServerSync("USER_GROUPS_ADD", 10)) return {};
    return protocol::trimWhitespace(admin.ReplyMessage().GetAsString("UUID"));
}

// Saves the group with these users as its only members and no parent
// groups, as the group window sends it; true when the server stored it.
inline bool SaveUserGroupMembers(TBaseClient& session, const std::string& group,
                                 const std::string& description,
                                 const std::vector<std::string>& users) {
    auto& r = session.RequestMessage();
    r.Clear();
    r.SetAsString("UUID", group);
    r.SetAsString("DESCRIPTION", description);
    for (int d = 0; d < 2; ++d) {
        protocol::MemTable& links = r.Dataset(d);
        for (const char* name : {"UUID", "CHILD_UUID", "PARENT_UUID"})
            links.addFieldDef({name, protocol::FieldType::String, 22});
        links.addFieldDef({"CHILD_KIND", protocol::FieldType::String, 1});
        links.open();
    }
    protocol::MemTable& members = r.Dataset(1);
    for (const std::string& user : users) {
        members.append();
        members.setString(1, user);
        members.setString(2, group);
        members.setString(3, "U");
    }
    return session.QueryServerSync("USER_GROUPS_UPDATE", 10);
}

// Sets the person's value of each basic access on the item; a granted
// access is granted on every item above it too (the server grants a right
// only when each ancestor grants it). True when the server stored it.
inline bool SetRights(TBaseClient& admin, const std::string& person, const std::string& item,
                      const std::vector<std::pair<std::string, std::string>>& values) {
    admin.RequestMessage().Clear();
    admin.RequestMessage().SetAsBoolean("NO_FILTER", true);
    if (!admin.QueryServerSync("SECURITY_INFO", 10)) return false;
    TSSecurityNodes model;
    model.LoadFromMessage(admin.ReplyMessage());
    TSSecurityPerson* who = model.FindPerson(person);
    TSSecurityNode* node = model.FindNode(item);
    if (!who || !node) return false;
    auto set = [&](TSSecurityNode* n, const std::string& basic, const std::string& value) {
        TSSecurityUser* entry = n->FindUserOf(who);
        if (!entry) entry = n->AddUserWithDefinitions(who);
        if (TSSecurityAccess* a = entry->FindAccess(basic)) a->Value = value;
    };
    for (const auto& [basic, value] : values) {
        set(node, basic, value);
        if (value == kAccessGranted)
            for (TSSecurityNode* above = node->Parent; above; above = above->Parent)
                set(above, basic, value);
    }
    admin.RequestMessage().Clear();
    model.SaveToMessage(admin.RequestMessage());
    return admin.QueryServerSync("SECURITY_UPDATE", 10);
}

}  // namespace client::testing
