/*
 * Saves branches, searches them and records which node this server is. A save writes the person
 * with its phones and addresses first and the BRANCHES row after them, all under the request's
 * UUID, then reads the row back through the view in kBranches. The search builds its SQL on that
 * same view, so both work with the same columns. Setting the node looks it up in NODES before it
 * touches the settings, and writes there only when the value differs.
 */
#include "server/sites/branches.h"

#include <exception>
#include <optional>
#include <string>

#include "platform/settings_store.h"
#include "protocol/ascii.h"
#include "server/core/context/client.h"
#include "server/core/context/server_context.h"
#include "server/core/db/interfase_dataset.h"

namespace server::sites {

using namespace server::core;

// The view ends in a parenthesised WHERE, so a caller can append conditions with AND, as the
// search does. The INNER JOIN leaves out a branch that has no PERSONS row, while the LEFT JOIN
// keeps one whose IVA condition matches nothing, with a null IVA_CONDITION_DESC.
const TableDescription kBranches{
    .prefix = "BRANCHES",
    .table = "BRANCHES",
    .view =
        "SELECT A.*, B.NAME, B.CODE, B.EMAIL, B.INGRESOS_BRUTOS, B.IVA_CONDITION, K.description "
        "IVA_CONDITION_DESC, B.OBSERVATION FROM BRANCHES A INNER JOIN PERSONS B ON (A.UUID = "
        "B.UUID) LEFT JOIN IVA_CONDITIONS K ON (B.iva_condition = K.uuid) WHERE (A.STATUS <> "
        "'D')",
    .aliases = {{"A", "BRANCHES"}, {"B", "PERSONS"}, {"K", "IVA_CONDITIONS"}},
    .updateKind = update::kForwardM,
    .findColumn1 = "B.NAME",
    .findColumn2 = "B.CODE",
    .deleteError = "No se ha podido eliminar la Sucursal.",
    .trimInfoArguments = true,
};

void TBranchSaveServer::SaveBranch(bool adding) {
    protocol::TClientServerMessage& request = Request();
    if (adding)
        request.SetDefaultDescription("Alta Sucursal " + QuoteOrNull(request.GetAsString("NAME")));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    BindStatement(1);
    // On a new request the key is made here and put into the request, because the person, phone
    // and address steps below take it from the "UUID" field. An update makes no key and relies on
    // the one it was sent.
    if (adding) {
        // A replayed request (CHANGE_SESSION given) keeps its identity.
        if (request.GetAsString(field::kChangeSession).empty()) {
            request.SetAsString(field::kChangeSession, Session() ? Session()->SessionID() : "");
            request.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
            request.SetAsString("STATUS", "A");
            request.SetAsString("UUID", NewUUID());
        }
    } else {
        StampWhenMissing();
    }
    SavePerson();
    SavePersonPhones("UUID", 0);
    SavePersonAddresses("UUID", 1);

    const std::string uuid = request.GetAsString("UUID");
    if (adding) {
        SetSQL(0,
               "INSERT INTO BRANCHES (UUID, BRANCH_NUMBER, RESPONSIBLE, CHANGE_SESSION, "
               "CHANGE_TIMESTAMP, STATUS) VALUES (:UUID, :BRANCH_NUMBER, :RESPONSIBLE, "
               ":CHANGE_SESSION, :CHANGE_TIMESTAMP, :STATUS)");
        // Bound only here, since the UPDATE has no STATUS parameter: modifying a branch leaves its
        // status as it was.
        SetParamString(0, "STATUS", true, request.GetAsString("STATUS"));
    } else {
        SetSQL(0,
               "UPDATE BRANCHES SET BRANCH_NUMBER = :BRANCH_NUMBER, RESPONSIBLE = :RESPONSIBLE, "
               "CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP  WHERE "
               "UUID = :UUID");
    }
    SetParamString(0, "UUID", true, uuid);
    SetParamInteger(0, "BRANCH_NUMBER", request.GetAsInteger("BRANCH_NUMBER"));
    SetParamString(0, "RESPONSIBLE", true, request.GetAsString("RESPONSIBLE"));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
    // An UPDATE whose UUID matches no BRANCHES row is not an SQL error, so the row count is what
    // turns it into kNotUpdated.
    if (ExecStatement(0) < 1) {
        if (adding) RaiseError(reply::kNotWritten, "No se ha podido agregar la Sucursal.");
        RaiseError(reply::kNotUpdated, "No se ha podido modificar la Sucursal.");
    }
    // Reuses statement 0, so it must come after the write has run. An added branch also returns
    // its UUID, which the caller cannot know when it was generated here.
    readRowThroughView(kBranches, Statement(0), uuid, Push());
    if (adding) Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

void TServerObjectBRANCHES_SEARCH::Execute() {
    SetBaseSQL(std::string(kBranches.view) + " AND ");
    SetFindField("B.NAME");
    SetFindField2("B.CODE");
    SetFindField2Kind(ValueKind::Integer);
    TDbFindServer::Execute();
}

// Checks the node, compares it with the stored one and only then writes, so a refused request
// leaves the setting unchanged.
void TServerObjectBRANCHES_SET_NODE::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Establecer nodo local");
    Reply().Code = reply::kSuccess;
    const std::string uuid = request.GetAsString("UUID");
    if (uuid.empty()) RaiseError(reply::kRefused, "No hay ningun nodo local para establecer.");

    // Only a live node of this company's network may become this server's.
    BindStatement(0);
    SetSQL(0, "SELECT DESCRIPTION FROM NODES WHERE UUID = :UUID AND STATUS <> 'D'");
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetParamByNameAsString("UUID", uuid);
    q.Open();
    const bool found = !q.Eof();
    // Copied before Close, because the text is needed later for the request and for the reply.
    const std::string description = found ? q.FieldAsString(0) : std::string();
    q.Close();
    if (!found) RaiseError(reply::kRefused, "No existe ningun nodo activo con esa clave.");
    request.SetAsString("NODE_DESC", description);

    platform::SettingsStore* settings = Context().settings;
    const std::string key(platform::kProductSettingsKey);
    constexpr const char* kWriteFailed = "Error al intentar escribir el registro de Windows.";
    if (!settings) RaiseError(reply::kNotWritten, kWriteFailed);
    std::optional<std::string> current;
    try {
        current = settings->readString(key, "NODE_UUID");
    } catch (const std::exception&) {
        RaiseError(reply::kNotWritten, kWriteFailed);
    }
    // The match is exact. With "N1" stored, asking for "N1" is refused as a duplicate; asking for
    // "N2", or having nothing stored yet, goes on to the write.
    if (current && *current == uuid)
        RaiseError(reply::kDuplicate, "Esta nodo ya esta establecido como local.");
    try {
        settings->writeString(key, "NODE_UUID", uuid);
    } catch (const std::exception&) {
        RaiseError(reply::kNotWritten, kWriteFailed);
    }
    Reply().SetAsString("RESULT_MSG",
                        "El nodo " + QuoteOrNull(description) + " se ha establecido como actual." +
                            kCR +
                            "LOS CAMBIOS RECIEN TENDRAN EFECTO UNA VEZ REINICIADO EL SERVIDOR.");
}

}  // namespace server::sites
