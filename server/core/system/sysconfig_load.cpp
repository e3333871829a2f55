/*
 * Builds its answer in three queries, one per reply dataset. keysStatement composes the first from
 * the scope and from whether a path was given, and Execute then binds just the parameters that
 * text contains. The two functions therefore have to agree: an optional clause added in one needs
 * its binding in the other.
 */
#include "server/core/system/sysconfig_load.h"

#include <string>

#include "protocol/ascii.h"
#include "server/core/context/client.h"
#include "server/core/context/user.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/system/config_scope.h"

namespace server::core {

namespace {

std::string keysStatement(ConfigScope scope, bool belowPath) {
    const bool everyOwner = scope == ConfigScope::Users || scope == ConfigScope::Computers;
    // Both forms name the first column KEY, so the reply has the same layout for every scope.
    std::string sql = everyOwner ? "SELECT OWNER||\"KEY\" \"KEY\",\"VALUE\" FROM SYSCONFIG "
                                 : "SELECT \"KEY\",\"VALUE\" FROM SYSCONFIG ";
    sql += "WHERE ROOT='";
    sql += configRootOf(scope);
    sql += '\'';
    if (scope == ConfigScope::CurrentUser || scope == ConfigScope::CurrentComputer)
        sql += " AND OWNER=:OWNER";
    // The qualified name tests the stored key, not the joined owner and key that carries the same
    // alias.
    if (belowPath) sql += " AND SYSCONFIG.\"KEY\" STARTING WITH :PREFIX";
    sql += " ORDER BY 1";
    return sql;
}

}  // namespace

void TServerObjectSYSCONFIG_LOAD::Execute() {
    const std::string command = protocol::upperAscii(Request().GetAsString("Command"));
    const std::optional<ConfigScope> scope = configScopeOf(command);
    if (!scope) RaiseError(reply::kFailed, unknownConfigScopeText(command));
    const std::string path = Request().GetAsString("Path");

    SetSQL(0, keysStatement(*scope, !path.empty()));
    if (scope == ConfigScope::CurrentUser) {
        std::shared_ptr<TUser> user = Session() ? Session()->User() : nullptr;
        // A missing session or user is refused here, before the owner is read from it.
        if (!user) RaiseError(reply::kFailed, unknownConfigScopeText(command));
        SetParamString(0, "OWNER", false, user->UserName());
    } else if (scope == ConfigScope::CurrentComputer) {
        if (!Session()) RaiseError(reply::kFailed, unknownConfigScopeText(command));
        SetParamString(0, "OWNER", false, sessionComputerName(*Session()));
    }
    // The added slash ends the prefix at a whole path step: Path "A/B" binds "A/B/", which matches
    // "A/B/C" but neither "A/BC" nor "A/B" itself.
    if (!path.empty()) SetParamString(0, "PREFIX", false, path + "/");
    Statement(0).Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, Statement(0));

    // The filters are looked up by the upper-cased path, while the key prefix above keeps the case
    // it was sent in.
    const std::string parent = protocol::upperAscii(path);
    SetSQL(1,
           "SELECT UUID, NAME, FILTER_KIND FROM SYSTEM_FILTERS WHERE PARENT_NAME = :PARENT_NAME "
           "AND STATUS <> 'D' ORDER BY NAME");
    SetParamString(1, "PARENT_NAME", true, parent);
    Statement(1).Open();
    server::db::LoadDatasetFromQuery(Reply(), 1, Statement(1));
    SetSQL(2,
           "SELECT SYSTEM_FILTER_UUID, ITEM_KIND, ITEM_VALUES, ITEM_FIELD, LAST_VALUE, FIELD_KIND "
           "FROM SYSTEM_FILTERS_DETAIL WHERE PARENT_NAME = :PARENT_NAME ORDER BY "
           "SYSTEM_FILTER_UUID, ITEM_ORDER");
    SetParamString(2, "PARENT_NAME", true, parent);
    Statement(2).Open();
    server::db::LoadDatasetFromQuery(Reply(), 2, Statement(2));
    Reply().Code = reply::kSuccess;
}

}  // namespace server::core
