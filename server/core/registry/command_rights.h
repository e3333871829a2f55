#pragma once
// CommandRights: the rights table of the server's commands, beside the
// command registry. The dispatcher asks it about every request of a client
// session before the request runs; a request that the session's user may
// not make is refused with code 4 and noRightsText(). Requests without a
// client session (terminals, scheduled tasks, journal replays, friend
// companies, peer nodes) are not checked.
//
// Requirements of a command:
//   open           any session: the login commands and what the client sends
//                  before its rights arrive, and the tables whose windows
//                  the client opens for every user;
//   right          a right (security item, basic access kind) of the
//                  session's user, resolved as the PermissionTable resolves
//                  it (granted on the item and on every item above it);
//   administrator  the administrator right, kAdministratorRight;
//   gateway        a session logged in through REMOTEDB_LOGIN (a gateway
//                  account, TGatewayUser), or the administrator right;
//   nodes only     no client session at all, administrator included: the
//                  commands peer nodes send on the node port.
// The built-in administrator (kAdministratorUserKey, logged in through
// LOGIN) passes every requirement, as in the client's own check. Rights
// come from how a session logged in, not from its account's key alone: a
// REMOTEDB_LOGIN account passes the gateway's requirement and nothing that
// needs a right, even one keyed as the administrator. A command without an
// entry is refused for everyone, administrator included: a new command
// stays closed until it is given its entry (a test walks the registry for
// that).
//
// Entries:
//   addTable(prefix, item)  the standard commands of a table: prefix +
//                           _INFO, _SEARCH, _DETAIL_INFO (SK_BROWSE), _ADD
//                           (SK_NEWITEM), _UPDATE (SK_EDITITEM), _DELETE
//                           (SK_DELITEM); an empty item makes them open;
//   add(command, required)  one command; wins over a table's rule;
//   addRule(command, rule)  a command whose requirement depends on its
//                           request (the audited table, the settings scope).
// Names compare without regard to case, as the registry's.
//
// Threads: filled once (the standard table is built on first use) and only
// read afterwards; any thread may ask.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/client_server_message.h"

namespace server::core {

class TClient;

// The account that passes every check.
inline constexpr std::string_view kAdministratorUserKey = "USR_ADMIN";

struct CommandRequirement {
    enum class Kind { Open, Right, Administrator, Gateway, NodesOnly };
    Kind kind = Kind::Administrator;
    std::string item;    // security item key (Right)
    std::string access;  // basic access kind key (Right)

    static CommandRequirement open() { return {Kind::Open, {}, {}}; }
    static CommandRequirement right(std::string_view item, std::string_view access) {
        return {Kind::Right, std::string(item), std::string(access)};
    }
    static CommandRequirement administrator() { return {Kind::Administrator, {}, {}}; }
    static CommandRequirement gateway() { return {Kind::Gateway, {}, {}}; }
    static CommandRequirement nodesOnly() { return {Kind::NodesOnly, {}, {}}; }
};

// The administrator right: editing the security administration, which the
// administrators' group holds from the seed.
inline const CommandRequirement kAdministratorRight =
    CommandRequirement::right("SI_SECURITY", "SK_EDITITEM");

using RequirementRule =
    std::function<CommandRequirement(const protocol::TClientServerMessage& request)>;

class CommandRights {
  public:
    CommandRights() = default;

    void addTable(std::string_view prefix, std::string_view item);
    void add(std::string_view command, CommandRequirement required);
    void addRule(std::string_view command, RequirementRule rule);

    // Whether the command has an entry (its own or its table's).
    bool hasEntry(std::string_view command) const;
    // The requirement of the request's command; none when it has no entry.
    std::optional<CommandRequirement> requirementOf(
        const protocol::TClientServerMessage& request) const;
    // Whether the session may make the request (see the header).
    bool allows(const TClient& session, const protocol::TClientServerMessage& request) const;
    // The same where the company's database must not be read (the thread
    // that reads requests): none when the answer needs the company's
    // rights read again first (a change heard since they were read).
    std::optional<bool> allowsFromMemory(const TClient& session,
                                         const protocol::TClientServerMessage& request) const;
    // Every item the entries name (rules excluded), for checking the table.
    std::map<std::string, std::string> namedItems() const;  // item -> first entry naming it

  private:
    std::optional<CommandRequirement> staticRequirement(std::string_view command) const;
    std::optional<bool> check(const TClient& session, const protocol::TClientServerMessage& request,
                              bool mayReadRights) const;

    std::map<std::string, CommandRequirement> m_commands;  // key: upper-cased command
    std::map<std::string, RequirementRule> m_rules;        // key: upper-cased command
    std::map<std::string, std::string> m_tables;           // upper-cased prefix -> item
};

// "Usted no tiene permisos suficientes para realizar esa operación." (ISO-8859-1)
std::string noRightsText();

// The server's table (command_rights_table.cpp): the one place where a
// command gets its entry.
const CommandRights& standardCommandRights();

}  // namespace server::core
