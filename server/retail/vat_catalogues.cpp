/*
 * Describes three catalogue tables as constant data and registers the commands that read and
 * change them. Most commands are generic server templates handed a description; the IVA_CONDITIONS
 * writers carry their own SQL and take only labels, error texts and column names from theirs. Each
 * of those writers runs statement 0, treats zero affected rows as failure and fills the push
 * message only after the row has changed. The descriptions must outlive the command list, because
 * registered factories refer to them.
 */
#include "server/retail/vat_catalogues.h"

#include <memory>
#include <string>

#include "server/core/db/db_error.h"
#include "server/core/objects/statement_binding.h"

namespace server::retail {

using namespace server::core;

const TableDescription kIvaConditions{
    .prefix = "IVA_CONDITIONS",
    .table = "IVA_CONDITIONS",
    .view = "SELECT * FROM IVA_CONDITIONS",
    .viewHasWhere = false,
    .keyColumn = "UUID",
    .aliases = {{"", "IVA_CONDITIONS"}},
    .columns = {"CODE", "DESCRIPTION", "SELLING_RECEIPT_KIND"},
    .hasStatus = false,
    .nameField = "DESCRIPTION",
    .uniqueColumn = "DESCRIPTION",
    .uniqueText = "Ya existe una condicion de IVA con esa descripcion.",
    .uniqueBlankIsFree = true,
    .updateKind = update::kForwardM,
    .findColumn1 = "DESCRIPTION",
    .findColumn2 = "CODE",
    .addLabel = "Alta Condicion de IVA ",
    .addError = "No se ha podido agregar la condicion de IVA.",
    .updateError = "No se ha podido actualizar la condicion de IVA.",
    .updateErrorCode = reply::kNotUpdated,
    .deleteError = "No se ha podido eliminar la condicion de IVA.",
};

// The view must go on ending in a complete WHERE condition, because IVA_TIPOS_SEARCH appends " AND
// " directly to this text. The other two views have no WHERE, which is why they set viewHasWhere
// to false and this one leaves it alone.
const TableDescription kIvaTipos{
    .prefix = "IVA_TIPOS",
    .table = "IVA_TIPOS",
    .view = "SELECT * FROM IVA_TIPOS WHERE (STATUS <> 'D')",
    .keyColumn = "UUID",
    .aliases = {{"", "IVA_TIPOS"}},
    .columns = {"DESCRIPTION", "PERCENT"},
    .typedColumns = {{"PERCENT", ColumnKind::Float}},
    .nameField = "DESCRIPTION",
    .uniqueColumn = "DESCRIPTION",
    .uniqueText = "Ya Existe un Tipo de IVA con esa descripcion.",
    .uniqueBlankIsFree = true,
    .defaults = DefaultsForm::B,
    .blankUuidIsNew = true,
    .updateRepliesUUID = true,
    .updateKind = update::kForwardM,
    .findColumn1 = "DESCRIPTION",
    .findColumn2 = "PERCENT",
    .addLabel = "Alta de Tipo de IVA ",
    .addError = "No se ha podido agregar el Tipo de IVA.",
    .updateError = "No se ha podido modificar el Tipo de IVA.",
    .deleteError = "No se ha podido eliminar el Tipo de IVA.",
};

// Has no column list, labels or error texts because only INFO and SEARCH are registered for this
// table; a writer would need them added first.
const TableDescription kDescriptionKinds{
    .prefix = "DESCRIPTION_KINDS",
    .table = "DESCRIPTION_KINDS",
    .view = "SELECT * FROM DESCRIPTION_KINDS",
    .viewHasWhere = false,
    .keyColumn = "UUID",
    .aliases = {{"", "DESCRIPTION_KINDS"}},
    .findColumn1 = "DESCRIPTION",
    .trimInfoArguments = true,
};

namespace {

// Binds the condition's own columns and key on statement 0 (a blank value
// binds NULL).
void bindCondition(const protocol::TClientServerMessage& request,
                   server::db::TInterfaseDataset& statement) {
    // Each name serves both as request field and as SQL parameter, so a column added to the
    // description also needs its placeholder in the INSERT and the UPDATE below.
    for (std::string_view column : kIvaConditions.columns) {
        bindString(statement, column, true, request.GetAsString(column));
    }
    bindString(statement, "UUID", true, request.GetAsString("UUID"));
}

}  // namespace

void TServerObjectIVA_CONDITIONS_ADD::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription(Labelled(Table().addLabel, LabelName::Quoted));
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    CheckUnique(false);
    // The new key is written back into the request so that the binding, the read-back and the
    // reply all use the same value.
    if (request.GetAsString("UUID").empty()) request.SetAsString("UUID", NewUUID());

    SetSQL(0,
           "INSERT INTO IVA_CONDITIONS (UUID, CODE, DESCRIPTION, SELLING_RECEIPT_KIND) "
           "VALUES (:UUID, :CODE, :DESCRIPTION, :SELLING_RECEIPT_KIND)");
    int64_t rows = 0;
    // Binding and execution share one handler: any DbError becomes zero rows and so ends in the
    // same table error as an insert that wrote nothing.
    try {
        bindCondition(request, Statement(0));
        rows = ExecStatement(0);
    } catch (const server::db::DbError&) {
        rows = 0;  // a key already taken: the catalogue's own text, not the engine's
    }
    if (rows < 1) RaiseTableError(reply::kNotWritten, Table().addError);

    // The reply carries the key because the caller may have sent none and could not otherwise know
    // the generated one.
    const std::string uuid = request.GetAsString("UUID");
    ReadBackIntoPush(uuid);
    Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

// Unlike the add, this makes no key. A blank UUID binds NULL, "UUID = NULL" matches no row in SQL,
// and the request ends in the update error.
void TServerObjectIVA_CONDITIONS_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    CheckUnique(true);

    SetSQL(0,
           "UPDATE IVA_CONDITIONS SET CODE = :CODE, DESCRIPTION = :DESCRIPTION, "
           "SELLING_RECEIPT_KIND = :SELLING_RECEIPT_KIND WHERE UUID = :UUID");
    int64_t rows = 0;
    try {
        bindCondition(request, Statement(0));
        rows = ExecStatement(0);
    } catch (const server::db::DbError&) {
        rows = 0;
    }
    if (rows < 1) RaiseTableError(Table().updateErrorCode, Table().updateError);

    ReadBackIntoPush(request.GetAsString("UUID"));
    SetUpdateKind(update::kForwardM);
}

// There is no handler here: a DbError from the engine leaves this method as it is, and only a
// delete that matched no row gets the catalogue's text.
void TServerObjectIVA_CONDITIONS_DELETE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    SetSQL(0, "DELETE FROM IVA_CONDITIONS WHERE UUID = :UUID");
    SetParamString(0, "UUID", false, request.GetAsString("UUID"));
    if (ExecStatement(0) < 1) RaiseTableError(reply::kNotDeleted, Table().deleteError);
    // The row is gone and cannot be read back as in the add and update, so the push names only its
    // key.
    Push().SetAsString("UUID", request.GetAsString("UUID"));
    SetUpdateKind(update::kForwardM);
}

void TServerObjectIVA_TIPOS_SEARCH::Execute() {
    // Gives "SELECT * FROM IVA_TIPOS WHERE (STATUS <> 'D') AND ", left open for the find
    // condition. The base Execute therefore has to run last, once the SQL and both find fields are
    // set.
    SetBaseSQL(std::string(kIvaTipos.view) + " AND ");
    SetFindField(kIvaTipos.findColumn1);
    SetFindField2(kIvaTipos.findColumn2);
    SetFindField2Kind(ValueKind::Float);
    TDbFindServer::Execute();
}

namespace {

// The factory captures the description by reference, so pass only objects that live as long as the
// command list, such as the namespace constants above; a temporary would dangle. The command name
// is prefix plus suffix: "IVA_TIPOS" and "_ADD" give "IVA_TIPOS_ADD".
template <class T>
CommandEntry ofTable(const TableDescription& table, const char* suffix) {
    return {std::string(table.prefix) + suffix,
            [&table] { return std::unique_ptr<TBaseServer>(new T(table)); }};
}

}  // namespace

void addVatCatalogueCommands(std::vector<CommandEntry>& commands) {
    commands.push_back(makeCommand<TTableInfo<kIvaConditions>>("IVA_CONDITIONS_INFO"));
    commands.push_back(makeCommand<TServerObjectIVA_CONDITIONS_ADD>("IVA_CONDITIONS_ADD"));
    commands.push_back(makeCommand<TServerObjectIVA_CONDITIONS_UPDATE>("IVA_CONDITIONS_UPDATE"));
    commands.push_back(makeCommand<TServerObjectIVA_CONDITIONS_DELETE>("IVA_CONDITIONS_DELETE"));
    commands.push_back(makeCommand<TTableSearch<kIvaConditions>>("IVA_CONDITIONS_SEARCH"));

    commands.push_back(makeCommand<TTableInfo<kIvaTipos>>("IVA_TIPOS_INFO"));
    commands.push_back(ofTable<TTableAddServer>(kIvaTipos, "_ADD"));
    commands.push_back(ofTable<TTableUpdateServer>(kIvaTipos, "_UPDATE"));
    commands.push_back(makeCommand<TTableDelete<kIvaTipos>>("IVA_TIPOS_DELETE"));
    commands.push_back(makeCommand<TServerObjectIVA_TIPOS_SEARCH>("IVA_TIPOS_SEARCH"));

    commands.push_back(makeCommand<TTableInfo<kDescriptionKinds>>("DESCRIPTION_KINDS_INFO"));
    commands.push_back(makeCommand<TTableSearch<kDescriptionKinds>>("DESCRIPTION_KINDS_SEARCH"));
}

}  // namespace server::retail
