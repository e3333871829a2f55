/*
 * Saves a user group together with its links to parents and members, and answers the query for a
 * group's links. A save writes the group's row, replaces its links, looks for cycles in the links
 * as stored, and then reads the result back into the push. Each step depends on the writes before
 * it, so the order must stay. They all share statement 0, so each query must be finished and
 * closed before the next text is set. A cycle is refused after the links are written, so the error
 * must keep the transaction from being committed.
 */
#include "server/security/user_groups.h"

#include <map>
#include <set>

#include "protocol/ascii.h"
#include "protocol/mem_table.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"

namespace server::accounts {

using namespace server::core;

namespace {

// Returns the text as it stands, padding included, so code that compares keys has to trim them
// itself.
std::string cell(protocol::MemTable& rows, std::string_view column) {
    const int f = rows.fieldIndex(column);
    return f < 0 || rows.isNull(f) ? std::string() : rows.asString(f);
}

// The keys as stream lines (CR LF after each), or the line "NULL".
void writeKeyLines(protocol::ByteStream& stream, const std::vector<std::string>& keys) {
    // An empty list still yields one line, so a reader can tell it from a stream that was not
    // written.
    if (keys.empty()) {
        stream.write("NULL\r\n");
        return;
    }
    for (const std::string& key : keys) {
        stream.write(key);
        stream.write("\r\n");
    }
}

}  // namespace

// The view leaves out groups with STATUS 'D', the same test by which the cycle check ignores them.
const TableDescription kUserGroups{
    .prefix = "USER_GROUPS",
    .table = "USER_GROUPS",
    .view = "SELECT * FROM USER_GROUPS WHERE (STATUS <> 'D')",
    .keyColumn = "UUID",
    .aliases = {{"", "USER_GROUPS"}},
    .nameField = "DESCRIPTION",
    .uniqueColumn = "DESCRIPTION",
    .uniqueText = "Ya existe un Grupo de Usuarios con esa descripcion.",
    .updateKind = update::kForwardM,
    .deleteKind = update::kForwardT,
    .findColumn1 = "DESCRIPTION",
    .deleteError = "No se ha podido eliminar el Grupo de Usuarios.",
};

void TUserGroupSaveServer::SaveGroup(bool adding) {
    protocol::TClientServerMessage& request = Request();
    if (adding) {
        request.SetDefaultDescription("Alta Grupo de Usuarios " +
                                      QuoteOrNull(request.GetAsString("DESCRIPTION")));
    }
    Reply().Code = reply::kSuccess;
    // An add that already carries a change session keeps the UUID and STATUS it came with;
    // otherwise it gets a new key and status A. The key goes into the request, from which it is
    // read again below.
    if (adding && request.GetAsString(field::kChangeSession).empty()) {
        StampRequest();
        request.SetAsString("STATUS", "A");
        request.SetAsString("UUID", NewUUID());
    } else {
        StampRequest();
    }
    BindStatement(0);
    CheckUnique(!adding);

    const std::string uuid = request.GetAsString("UUID");
    // STATUS appears only in the insert, so an update leaves the stored status alone and the
    // parameter is bound only when adding.
    SetSQL(0, adding ? "INSERT INTO USER_GROUPS (UUID, DESCRIPTION, CHANGE_SESSION, "
                       "CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, :DESCRIPTION, :CHANGE_SESSION, "
                       ":CHANGE_TIMESTAMP, :STATUS)"
                     : "UPDATE USER_GROUPS SET DESCRIPTION = :DESCRIPTION, CHANGE_SESSION = "
                       ":CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE UUID = :UUID");
    SetParamString(0, "UUID", true, uuid);
    SetParamString(0, "DESCRIPTION", true, request.GetAsString("DESCRIPTION"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    if (adding) SetParamString(0, "STATUS", true, request.GetAsString("STATUS"));
    // An update whose UUID matches no group ends here, before its links are touched. The second
    // call is for updates only, which relies on RaiseError not returning.
    if (ExecStatement(0) < 1) {
        if (adding) RaiseError(reply::kNotWritten, "No se ha podido agregar el Grupo de Usuarios.");
        RaiseError(reply::kNotUpdated, "No se ha podido actualizar el Grupo de Usuarios.");
    }

    std::vector<std::string> parents;
    std::vector<std::string> members;
    RewriteLinks(uuid, adding, parents, members);
    // Must follow RewriteLinks, because the walk reads the links from the table and has to see the
    // new ones.
    RefuseCycles(uuid, request);
    PushGroup(uuid, parents, members);
    // An add may have made its key here, so the reply hands it back.
    if (adding) Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

// The groups this one belongs to become those of dataset 0, its members
// those of dataset 1.
void TUserGroupSaveServer::RewriteLinks(const std::string& uuid, bool adding,
                                        std::vector<std::string>& parents,
                                        std::vector<std::string>& members) {
    protocol::TClientServerMessage& request = Request();
    const std::string failure = adding ? "No se ha podido agregar el Grupo de Usuarios."
                                       : "No se ha podido modificar el Grupo de Usuarios.";
    // Each call sets new text on statement 0, which is why the deletes are executed before any row
    // is inserted. Every link gets a key of its own.
    const auto insertLink = [&](const std::string& child, const std::string& kind,
                                const std::string& parent) {
        SetSQL(0,
               "INSERT INTO USER_GROUPS_LINKS (UUID, CHILD_UUID, CHILD_KIND, PARENT_UUID) VALUES "
               "(:UUID, :CHILD_UUID, :CHILD_KIND, :PARENT_UUID)");
        SetParamString(0, "UUID", true, NewUUID());
        SetParamString(0, "CHILD_UUID", true, child);
        SetParamString(0, "CHILD_KIND", true, kind);
        SetParamString(0, "PARENT_UUID", true, parent);
        if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, failure);
    };

    // Runs even when dataset 0 is absent, so a request without it leaves the group with no
    // parents. For a newly made key it finds nothing.
    SetSQL(0, "DELETE FROM USER_GROUPS_LINKS WHERE (CHILD_KIND = 'G') AND (CHILD_UUID = :UUID)");
    SetParamString(0, "UUID", true, uuid);
    ExecStatement(0);
    if (request.DatasetCount() > 0) {
        protocol::MemTable& rows = request.Dataset(0);
        for (rows.first(); !rows.eof(); rows.next()) {
            const std::string parent = cell(rows, "PARENT_UUID");
            // The stored child is the group being saved, whatever the row's CHILD_UUID says; that
            // column only feeds the list for the push.
            insertLink(uuid, "G", parent);
            parents.push_back(parent);
            if (!adding) members.push_back(cell(rows, "CHILD_UUID"));
        }
    }

    // Takes members of every kind, users as well as groups. It also removes a link just inserted
    // above if that row named the group as its own parent.
    SetSQL(0, "DELETE FROM USER_GROUPS_LINKS WHERE (PARENT_UUID = :UUID)");
    SetParamString(0, "UUID", true, uuid);
    ExecStatement(0);
    if (request.DatasetCount() > 1) {
        protocol::MemTable& rows = request.Dataset(1);
        for (rows.first(); !rows.eof(); rows.next()) {
            const std::string child = cell(rows, "CHILD_UUID");
            // The kind comes from the row, since a member may be a user or a group; the parent is
            // the group being saved.
            insertLink(child, cell(rows, "CHILD_KIND"), uuid);
            members.push_back(child);
            if (!adding) parents.push_back(cell(rows, "PARENT_UUID"));
        }
    }
}

// A group that names itself as a parent or a member belongs to itself. Else
// a walk up from the group through the links of active groups as they now
// stand; reaching the group again means it would belong to itself.
void TUserGroupSaveServer::RefuseCycles(const std::string& uuid,
                                        protocol::TClientServerMessage& request) {
    // The keys read from the table are trimmed too; a padded start would match none of them.
    const std::string start = protocol::trimWhitespace(uuid);
    const auto refuse = [this] {
        RaiseError(reply::kNotWritten,
                   "Un Grupo de Usuarios no puede pertenecer a si mismo, ni a traves de otros "
                   "grupos.");
    };
    // The walk below cannot find a group named as its own parent, because RewriteLinks has already
    // deleted that link with the old members. The request's rows still show it.
    if (request.DatasetCount() > 0) {
        protocol::MemTable& rows = request.Dataset(0);
        for (rows.first(); !rows.eof(); rows.next()) {
            if (protocol::trimWhitespace(cell(rows, "PARENT_UUID")) == start) refuse();
        }
    }
    if (request.DatasetCount() > 1) {
        protocol::MemTable& rows = request.Dataset(1);
        for (rows.first(); !rows.eof(); rows.next()) {
            // Only group members count: a user whose key equals the group's makes no cycle.
            if (cell(rows, "CHILD_KIND") == "G" &&
                protocol::trimWhitespace(cell(rows, "CHILD_UUID")) == start)
                refuse();
        }
    }
    std::map<std::string, std::vector<std::string>> parentsOf;
    server::db::TInterfaseDataset& q = Statement(0);
    // Both joins require an active group, so a chain that passes through a deleted group is broken
    // there and does not count as a cycle.
    SetSQL(0,
           "SELECT L.PARENT_UUID, L.CHILD_UUID FROM USER_GROUPS_LINKS L INNER JOIN USER_GROUPS P "
           "ON (P.UUID = L.PARENT_UUID AND P.STATUS <> 'D') INNER JOIN USER_GROUPS C ON (C.UUID = "
           "L.CHILD_UUID AND C.STATUS <> 'D') WHERE L.CHILD_KIND = 'G'");
    for (q.Open(); !q.Eof(); q.Next()) {
        // Column 1 is the child and column 0 the parent, so the map leads from a group to the
        // groups it belongs to.
        parentsOf[protocol::trimWhitespace(q.FieldAsString(1))].push_back(
            protocol::trimWhitespace(q.FieldAsString(0)));
    }
    q.Close();
    std::set<std::string> visited;
    // A group without parents gets an empty list here, and the walk ends at once.
    std::vector<std::string> pending = parentsOf[start];
    while (!pending.empty()) {
        const std::string group = pending.back();
        pending.pop_back();
        // If X is saved with parent A, A belongs to B and B to X, the walk takes A, then B, then
        // X, and refuses.
        if (group == start) refuse();
        // Groups reached twice are expanded once. Without this, a loop among other groups, such as
        // A in B and B in A, would keep the walk going for ever when X belongs to A.
        if (!visited.insert(group).second) continue;
        const auto up = parentsOf.find(group);
        if (up != parentsOf.end())
            pending.insert(pending.end(), up->second.begin(), up->second.end());
    }
}

// Reads the group, its parents and its members back from the tables into datasets 0, 1 and 2 of
// the push, so they show what was stored. The two key lists come from the request's rows instead.
void TUserGroupSaveServer::PushGroup(const std::string& uuid,
                                     const std::vector<std::string>& parents,
                                     const std::vector<std::string>& members) {
    // The order of the queries is the order of the datasets. In the third, a member's description
    // is a person's name for kind U and a group's description for kind G; the left joins keep a
    // member even when neither is found.
    const char* queries[] = {
        "SELECT * FROM USER_GROUPS WHERE (STATUS <> 'D') AND UUID = :UUID",
        "SELECT A.PARENT_UUID, A.CHILD_KIND, A.CHILD_UUID, B.DESCRIPTION FROM USER_GROUPS_LINKS A "
        "INNER JOIN USER_GROUPS B ON (A.PARENT_UUID = B.UUID AND B.STATUS <> 'D') WHERE "
        "(A.CHILD_KIND = 'G') AND (A.CHILD_UUID = :UUID) ORDER BY B.DESCRIPTION",
        "SELECT A.CHILD_UUID, A.CHILD_KIND, A.PARENT_UUID, CASE WHEN (A.CHILD_KIND = 'U') THEN "
        "(B.NAME) WHEN (A.CHILD_KIND = 'G') THEN (C.DESCRIPTION) END AS DESCRIPTION FROM "
        "USER_GROUPS_LINKS A LEFT JOIN PERSONS B ON (A.CHILD_UUID = B.UUID) LEFT JOIN USER_GROUPS "
        "C ON (A.CHILD_UUID = C.UUID) WHERE (A.PARENT_UUID = :UUID) ORDER BY DESCRIPTION"};
    server::db::TInterfaseDataset& q = Statement(0);
    for (int i = 0; i < 3; ++i) {
        SetSQL(0, queries[i]);
        SetParamString(0, "UUID", true, uuid);
        q.Open();
        server::db::LoadDatasetFromQuery(Push(), i, q);
        q.Close();
    }
    Push().SetAsString("MY_DESCRIPTION", Request().GetAsString("DESCRIPTION"));
    // Stream 0 carries the members and stream 1 the parents, the reverse of the order of datasets
    // 1 and 2.
    writeKeyLines(Push().Stream(0), members);
    writeKeyLines(Push().Stream(1), parents);
}

// --- GROUPS_GROUP_LINKS

void TServerObjectGROUPS_GROUP_LINKS::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const std::string group = Request().GetAsString("USER_GROUP_UUID");
    // Unlike the queries for the push, these also return each link's own UUID, and the first
    // accepts a child of any kind. ORDER BY 5 sorts by the computed DESCRIPTION, the fifth column.
    const char* queries[] = {
        "SELECT A.UUID, A.PARENT_UUID, A.CHILD_KIND, A.CHILD_UUID, B.DESCRIPTION FROM "
        "USER_GROUPS_LINKS A INNER JOIN USER_GROUPS B ON (A.PARENT_UUID = B.UUID AND B.STATUS <> "
        "'D') WHERE (A.CHILD_UUID = :UUID) ORDER BY B.DESCRIPTION",
        "SELECT A.UUID, A.CHILD_UUID, A.CHILD_KIND, A.PARENT_UUID, CASE WHEN (A.CHILD_KIND = 'U') "
        "THEN (B.NAME) WHEN (A.CHILD_KIND = 'G') THEN (C.DESCRIPTION) END AS DESCRIPTION FROM "
        "USER_GROUPS_LINKS A LEFT JOIN PERSONS B ON (A.CHILD_UUID = B.UUID) LEFT JOIN USER_GROUPS "
        "C ON (A.CHILD_UUID = C.UUID) WHERE (A.PARENT_UUID = :UUID) ORDER BY 5"};
    server::db::TInterfaseDataset& q = Statement(0);
    for (int i = 0; i < 2; ++i) {
        SetSQL(0, queries[i]);
        SetParamString(0, "UUID", true, group);
        q.Open();
        server::db::LoadDatasetFromQuery(Reply(), i, q);
        // The second query runs on the same statement, so the first must be closed before its text
        // is replaced.
        q.Close();
    }
    // Returns the key asked for, so the reply names its group even when both datasets are empty.
    Reply().SetAsString("USER_GROUP_UUID", group);
}

}  // namespace server::accounts
