/*
 * Finds who last changed a row with two statements in a fixed order. The first looks the requested
 * name up in Firebird's own catalogue; the second joins that table to the session, its user,
 * computer and branch. The lookup has to come first because a table name cannot be a bound
 * parameter and is written into the SQL text. A missing row still succeeds, with empty texts.
 */
#include "server/core/system/audit.h"

#include <string>

#include "protocol/ascii.h"
#include "protocol/date_time.h"
#include "protocol/latin1.h"
#include "server/core/db/interfase_dataset.h"

namespace server::core {

namespace {

// Longest name a Firebird 3 table may have.
constexpr size_t kMaxTableNameLength = 31;

// An inner quote is doubled, so A"B becomes "A""B" and cannot end the identifier early.
std::string quotedIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string dateTimeOrEmpty(server::db::TInterfaseDataset& q, int column) {
    return q.FieldIsNull(column) ? std::string()
                                 : protocol::dateTimeText(q.FieldAsDateTime(column));
}

std::string textOrEmpty(server::db::TInterfaseDataset& q, int column) {
    return q.FieldIsNull(column) ? std::string() : protocol::trimSpaces(q.FieldAsString(column));
}

}  // namespace

void TServerObjectAUDIT::Execute() {
    Request().SetDefaultDescription(protocol::utf8ToLatin1("Información de auditoria"));
    const std::string requested = protocol::trimSpaces(Request().GetAsString("TABLE_NAME"));
    // Firebird keeps unquoted names in capitals, and the comparison and the quoted name below are
    // case-sensitive. The refusal still shows the name as it was requested.
    const std::string table = protocol::upperAscii(requested);
    const std::string notATable =
        protocol::utf8ToLatin1("No existe la tabla ") + "'" + requested + "'.";
    if (table.empty() || table.size() > kMaxTableNameLength) RaiseError(reply::kFailed, notATable);
    // User tables have a system flag of 0 or NULL, and a view has a non-null RDB$VIEW_BLR, so
    // views are refused as well.
    SetSQL(0,
           "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :NAME AND "
           "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL");
    SetParamString(0, "NAME", false, table);
    server::db::TInterfaseDataset& check = Statement(0);
    check.Open();
    const bool found = !check.Eof();
    check.Close();
    if (!found) RaiseError(reply::kFailed, notATable);

    // Left joins keep the row when its session or a related record is gone. The persons table is
    // joined twice, as p for the user and as b for the branch.
    SetSQL(1,
           "select t.change_session,t.change_timestamp, s.session_end,s.session_start, p.name "
           "user_name,c.description computer_desc, b.name branch_name from " +
               quotedIdentifier(table) +
               " t left join sessions s on (t.change_session=s.uuid) left join persons p on "
               "(s.user_uuid=p.uuid) left join computers c on (s.computer_uuid=c.uuid) left join "
               "persons b on (s.branch_id=b.uuid) where T.uuid=:uuid");
    SetParamString(1, "uuid", false, Request().GetAsString("UUID"));
    server::db::TInterfaseDataset& q = Statement(1);
    q.Open();
    std::string user, branch, computer, changed, started, ended;
    if (!q.Eof()) {
        // Columns are read by position in the select list, where session_end (2) comes before
        // session_start (3); a change to that list must be carried over here.
        user = textOrEmpty(q, 4);
        branch = textOrEmpty(q, 6);
        computer = textOrEmpty(q, 5);
        changed = dateTimeOrEmpty(q, 1);
        started = dateTimeOrEmpty(q, 3);
        ended = dateTimeOrEmpty(q, 2);
    }
    q.Close();
    Reply().SetAsString("USER_NAME", user);
    Reply().SetAsString("BRANCH_NAME", branch);
    Reply().SetAsString("COMPUTER_NAME", computer);
    Reply().SetAsString("DATETIME", changed);
    Reply().SetAsString("START_DATETIME", started);
    Reply().SetAsString("END_DATETIME", ended);
    Reply().Code = reply::kSuccess;
}

}  // namespace server::core
