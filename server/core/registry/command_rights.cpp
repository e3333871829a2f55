/*
 * Decides whether a session's request may run, by finding the command's requirement and then
 * testing the session's user against it. A request-dependent rule is asked first, then the
 * command's own entry, then the entry of its table, found by cutting a standard suffix. Both
 * public questions end in one shared check and differ only in whether it may refresh the company's
 * rights. The maps have no lock, so filling must end before lookups begin.
 */
#include "server/core/registry/command_rights.h"

#include <array>
#include <memory>
#include <utility>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/base/reply_texts.h"
#include "server/core/context/client.h"
#include "server/core/context/company_security.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/gateway_user.h"

namespace server::core {

namespace {

// Suffixes are compared with upper-cased commands, so they must be written in upper case to match.
struct StandardSuffix {
    std::string_view suffix;
    std::string_view access;
};
// _DETAIL_INFO before _INFO: the longer suffix is tried first.
constexpr std::array<StandardSuffix, 6> kStandardSuffixes{{
    {"_DETAIL_INFO", "SK_BROWSE"},
    {"_INFO", "SK_BROWSE"},
    {"_SEARCH", "SK_BROWSE"},
    {"_ADD", "SK_NEWITEM"},
    {"_UPDATE", "SK_EDITITEM"},
    {"_DELETE", "SK_DELITEM"},
}};

// The strict comparison needs at least one character before the suffix, so "_INFO" alone does not
// match and the prefix cut from a match is not empty.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

void CommandRights::addTable(std::string_view prefix, std::string_view item) {
    // Adding a key again replaces its earlier value, so the last entry wins.
    m_tables[protocol::upperAscii(prefix)] = std::string(item);
}

void CommandRights::add(std::string_view command, CommandRequirement required) {
    m_commands[protocol::upperAscii(command)] = std::move(required);
}

void CommandRights::addRule(std::string_view command, RequirementRule rule) {
    m_rules[protocol::upperAscii(command)] = std::move(rule);
}

std::optional<CommandRequirement> CommandRights::staticRequirement(std::string_view command) const {
    const std::string key = protocol::upperAscii(command);
    // An exact entry ends the search, so TICKET_ADD can require the administrator while
    // TICKET_INFO follows its table.
    if (auto it = m_commands.find(key); it != m_commands.end()) return it->second;
    for (const StandardSuffix& s : kStandardSuffixes) {
        if (!endsWith(key, s.suffix)) continue;
        // PERSONS_DETAIL_INFO has 19 characters and its suffix 12, which leaves the 7 of PERSONS
        // as the key.
        auto table = m_tables.find(key.substr(0, key.size() - s.suffix.size()));
        // An unknown prefix does not end the search: a command ending in _DETAIL_INFO is tried
        // again with _INFO, its prefix then ending in _DETAIL.
        if (table == m_tables.end()) continue;
        if (table->second.empty()) return CommandRequirement::open();
        return CommandRequirement::right(table->second, s.access);
    }
    return std::nullopt;
}

bool CommandRights::hasEntry(std::string_view command) const {
    return m_rules.count(protocol::upperAscii(command)) > 0 ||
           staticRequirement(command).has_value();
}

std::optional<CommandRequirement> CommandRights::requirementOf(
    const protocol::TClientServerMessage& request) const {
    const std::string command = request.GetAsString(field::kServer);
    if (auto rule = m_rules.find(protocol::upperAscii(command)); rule != m_rules.end())
        return rule->second(request);
    return staticRequirement(command);
}

bool CommandRights::allows(const TClient& session,
                           const protocol::TClientServerMessage& request) const {
    return check(session, request, true).value_or(false);
}

std::optional<bool> CommandRights::allowsFromMemory(
    const TClient& session, const protocol::TClientServerMessage& request) const {
    return check(session, request, false);
}

std::optional<bool> CommandRights::check(const TClient& session,
                                         const protocol::TClientServerMessage& request,
                                         bool mayReadRights) const {
    const std::optional<CommandRequirement> required = requirementOf(request);
    if (!required) return false;
    if (required->kind == CommandRequirement::Kind::NodesOnly) return false;
    // Open is answered before the user is looked at, because login commands arrive when the
    // session may have no user yet.
    if (required->kind == CommandRequirement::Kind::Open) return true;
    const std::shared_ptr<TUser> user = session.User();
    if (!user) return false;
    if (required->kind == CommandRequirement::Kind::Gateway &&
        std::dynamic_pointer_cast<TGatewayUser>(user))
        return true;
    // Rights follow how the session logged in: only a LOGIN account (a
    // TSecurityUser of USERS) has rights, the administrator's among them; an
    // account of another kind (a gateway's, of USUARIOS) has none, whatever
    // its key.
    const auto account = std::dynamic_pointer_cast<TSecurityUser>(user);
    if (!account) return false;
    // This comes before the company and staleness tests, so the administrator passes with no
    // company and with rights waiting to be read.
    if (account->UserUUID() == kAdministratorUserKey) return true;
    TCompanyStructure* company = session.Company();
    if (!company) return false;
    // Without a read: rights changed since they were read are read again
    // by the caller's queue. An event landing after this test leaves them
    // as read for this request, as for any inside the event's moment.
    if (!mayReadRights && company->Security().Stale()) return std::nullopt;
    if (mayReadRights) company->EnsureRightsCurrent();
    // Only Right, Administrator and Gateway reach this point, and the last two are both tested as
    // kAdministratorRight; a gateway account has already passed above.
    const CommandRequirement& right =
        required->kind == CommandRequirement::Kind::Right ? *required : kAdministratorRight;
    return company->Security().HasRight(*account, right.item, right.access);
}

std::map<std::string, std::string> CommandRights::namedItems() const {
    std::map<std::string, std::string> items;
    // emplace keeps the first entry for an item, so commands in key order come before tables, and
    // the administrator's item is present even when no entry names it.
    for (const auto& [command, required] : m_commands) {
        if (required.kind == CommandRequirement::Kind::Right) items.emplace(required.item, command);
    }
    for (const auto& [prefix, item] : m_tables) {
        if (!item.empty()) items.emplace(item, prefix + "_*");
    }
    items.emplace(kAdministratorRight.item, "administrator");
    return items;
}

std::string noRightsText() {
    return protocol::utf8ToLatin1(
        "Usted no tiene permisos suficientes para realizar esa operación.");
}

}  // namespace server::core
