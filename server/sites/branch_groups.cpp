/*
 * Describes the branch group table to the generic table commands and adds two parts of its own:
 * rewriting a group's members after a write, and listing them. kBranchGroups carries
 * rewriteMembers as its afterWrite hook, so a request that writes the group also settles its
 * members. The hook first deletes stored members the request dropped, then inserts the branches
 * the group lacks.
 */
#include "server/sites/branch_groups.h"

#include <set>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/identifiers.h"
#include "protocol/mem_table.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"

namespace server::sites {

using namespace server::core;

namespace {

constexpr size_t kMaxMembers = 100000;

// A column the dataset lacks (index below 0) and a null cell both read as blank, so callers need
// only test for empty.
std::string cell(const protocol::MemTable& rows, int f) {
    return f < 0 || rows.isNull(f) ? std::string() : protocol::trimWhitespace(rows.asString(f));
}

// Makes the group's stored members those of request dataset 0 (see the
// header); runs after the group row was written, on statement 0.
void rewriteMembers(const TableWriteStep& step) {
    const std::string group = step.request.GetAsString("UUID");
    server::db::TInterfaseDataset& q = step.statement;
    // The keys are gathered in memory first because the same statement is reused for the deletes
    // below.
    std::vector<std::string> stored;
    q.SetSQL("SELECT UUID FROM BRANCHES_GROUPS_DETAIL WHERE BRANCH_GROUP_UUID = :GROUP_UUID");
    q.SetParamByNameAsString("GROUP_UUID", group);
    q.Open();
    for (; !q.Eof() && stored.size() < kMaxMembers; q.Next())
        stored.push_back(protocol::trimWhitespace(q.FieldAsString(0)));
    q.Close();

    const bool hasRows = step.request.DatasetCount() > 0;
    std::set<std::string> listed;
    // Without a dataset the list stays empty, so each stored member read above is deleted and the
    // function returns before the inserts. With m1 and m2 stored and only m1 listed, just m2 goes.
    if (hasRows) {
        protocol::MemTable& rows = step.request.Dataset(0);
        const int key = rows.fieldIndex("UUID");
        for (rows.first(); !rows.eof(); rows.next()) listed.insert(cell(rows, key));
    }
    q.SetSQL("DELETE FROM BRANCHES_GROUPS_DETAIL WHERE UUID = :UUID");
    for (const std::string& member : stored) {
        if (listed.count(member)) continue;
        q.SetParamByNameAsString("UUID", member);
        q.ExecSQL();
    }
    if (!hasRows) return;

    protocol::MemTable& rows = step.request.Dataset(0);
    const int key = rows.fieldIndex("UUID");
    const int branch = rows.fieldIndex("BRANCH_UUID");
    for (rows.first(); !rows.eof(); rows.next()) {
        const std::string branchUuid = cell(rows, branch);
        q.SetSQL(
            "SELECT UUID FROM BRANCHES_GROUPS_DETAIL WHERE BRANCH_GROUP_UUID = :GROUP_UUID AND "
            "BRANCH_UUID = :BRANCH_UUID");
        q.SetParamByNameAsString("GROUP_UUID", group);
        q.SetParamByNameAsString("BRANCH_UUID", branchUuid);
        q.Open();
        // Looked up anew for each row, so a non-blank branch listed twice is inserted once: the
        // second lookup finds the row the first one made.
        const bool member = !q.Eof();
        q.Close();
        if (member) continue;
        std::string uuid = cell(rows, key);
        if (uuid.empty() && key >= 0) {
            // Written back so that the journaled request carries the key.
            uuid = protocol::CreateUUID();
            rows.setString(key, uuid);
        } else if (uuid.empty()) {
            // The dataset has no UUID column in this case, so the new key can't be written back.
            uuid = protocol::CreateUUID();
        }
        q.SetSQL(
            "INSERT INTO BRANCHES_GROUPS_DETAIL (UUID, BRANCH_GROUP_UUID, BRANCH_UUID) VALUES "
            "(:UUID, :BRANCH_GROUP_UUID, :BRANCH_UUID)");
        q.SetParamByNameAsString("UUID", uuid);
        q.SetParamByNameAsString("BRANCH_GROUP_UUID", group);
        if (branchUuid.empty())
            q.SetParamByNameIsNull("BRANCH_UUID", true);
        else
            q.SetParamByNameAsString("BRANCH_UUID", branchUuid);
        q.ExecSQL();
    }
}

}  // namespace

// The view names its table without an alias, hence the blank alias entry. It hides groups whose
// STATUS is 'D', whereas members have no such mark and leave the table outright in rewriteMembers.
const TableDescription kBranchGroups{
    .prefix = "BRANCHES_GROUPS",
    .table = "BRANCHES_GROUPS",
    .view = "SELECT UUID, DESCRIPTION FROM BRANCHES_GROUPS WHERE (STATUS <> 'D')",
    .keyColumn = "UUID",
    .aliases = {{"", "BRANCHES_GROUPS"}},
    .columns = {"DESCRIPTION"},
    .nameField = "DESCRIPTION",
    .defaults = server::core::DefaultsForm::B,
    .blankUuidIsNew = true,
    .updateKind = update::kForwardM,
    .afterWrite = rewriteMembers,
    .findColumn1 = "DESCRIPTION",
    .addLabel = "Alta Grupo de Sucursales ",
    .addError = "No se ha podido agregar la Sucursal.",
    .updateError = "No se ha podido modificar la Sucursal.",
    .updateErrorCode = reply::kNotUpdated,
    .deleteError = "No se ha podido eliminar la Sucursal.",
    .trimInfoArguments = true,
};

// The left join keeps a member whose branch has no PERSONS row, with null branch fields. A group
// without members, or an unknown UUID, yields success with no rows.
void TServerObjectBRANCHES_GROUPS_DETAIL_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    SetSQL(0,
           "SELECT A.UUID, B.UUID BRANCH_UUID, B.NAME FROM BRANCHES_GROUPS_DETAIL A LEFT JOIN "
           "PERSONS B ON (A.BRANCH_UUID = B.UUID) WHERE A.BRANCH_GROUP_UUID = "
           ":BRANCH_GROUP_UUID");
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetParamByNameAsString("BRANCH_GROUP_UUID", Request().GetAsString("UUID"));
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

}  // namespace server::sites
