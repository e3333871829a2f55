/*
 * Serves the article commands: lists, dimension values, field structure, add, modify, delete and
 * search, all driven by the kind's field definitions. Most commands first run the dynamic base,
 * which resolves the kind and prepares the article query; the search resolves the kind by itself.
 * An article is stored as a row in ART_ITEMS and a row in the kind's own table under the same
 * UUID, so writes touch ART_ITEMS first and the kind's table second. Add and modify then read the
 * article back through the joined query into the push. Column lists and bindings come from the
 * same field definitions and must stay in step.
 */
#include "server/retail/items.h"

#include <string>

#include "protocol/latin1.h"
#include "server/core/db/load_dataset.h"
#include "server/core/search/filter_translation.h"

namespace server::retail {

using namespace server::core;
using protocol::FieldType;

namespace {

// These texts hold accented letters, so they are converted to Latin-1 where they are raised.
constexpr std::string_view kBarcodeTaken = "Ya existe un item con ese código de barras.";
constexpr std::string_view kNotModified = "No se ha podido modificar el artículo.";
constexpr std::string_view kNotDeleted = "No se ha podido eliminar el artículo.";

// The caller opens the statement; this loads its rows and closes it, leaving it free for other
// SQL.
void loadInto(protocol::TClientServerMessage& target, int index,
              server::db::TInterfaseDataset& statement) {
    server::db::LoadDatasetFromQuery(target, index, statement);
    statement.Close();
}

}  // namespace

// --- reads

void TServerObjectITEMS_INFO::Execute() {
    // Done before the query is finished, because FinishQuery takes its conditions from the
    // request's WHERE.
    mergeFilterIntoWhere(Request());
    Reply().Code = reply::kSuccess;
    Request().SetDefaultDescription("Items");
    TServerObjectDYNAMIC_ITEMS::Execute();
    FinishQuery(0);
    loadInto(Reply(), 0, Statement(0));
}

void TServerObjectITEMS_DETAIL_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    TServerObjectDYNAMIC_ITEMS::Execute();
    const ArticleKindDef& kind = Kind();
    // Only vectorial kinds have values to list here. Any other kind is answered with success and
    // no rows, not with an error.
    if (kind.structure != server::schema::ArticleKindStructure::Vectorial) return;
    // Guards the front() below, which needs at least one dimension. Only the first dimension is
    // listed.
    if (kind.dimensions.empty()) RaiseError(reply::kRefused, noDimensionText());
    const server::schema::ArticleKindDimension& dimension = kind.dimensions.front();
    // Mode 0, also used when CO_MODE is absent, joins with INNER JOIN and lists just the values
    // the given item has, so COL_CHECK is T on each row. Mode 1 uses LEFT JOIN with no item
    // filter: values without a row in the _GRP table are kept, and show F.
    const int mode = Request().HasParam("CO_MODE") ? Request().GetAsInteger("CO_MODE") : 0;
    std::string sql =
        "SELECT A.UUID COL_UUID, A.DESCRIPTION COL_DESC, CASE WHEN (B.UUID IS NULL) THEN 'F' "
        "ELSE 'T' END COL_CHECK FROM " +
        quotedIdentifier(dimension.table) + " A " + (mode == 0 ? "INNER JOIN " : "LEFT JOIN ") +
        quotedIdentifier(kind.baseTable + "_GRP") + " B ON (A.UUID = B." +
        quotedIdentifier(dimension.columnName) + ") WHERE A.STATUS <> 'D' ";
    if (mode != 1) sql += "AND B.ITEM_UUID = :ITEM_UUID";
    SetSQL(0, sql);
    // This test must mirror the one above: the parameter exists in the SQL only when the mode is
    // not 1.
    if (mode != 1) SetParamString(0, "ITEM_UUID", false, Request().GetAsString("ITEM_UUID"));
    Statement(0).Open();
    loadInto(Reply(), 0, Statement(0));
}

void TServerObjectITEMS_STRUCTURE_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    TServerObjectDYNAMIC_ITEMS::Execute();
    const ArticleKindDef& kind = Kind();
    protocol::TClientServerMessage& reply = Reply();
    using server::schema::ArticleKindStructure;
    // Anything neither simple nor vectorial is reported as M.
    reply.SetAsString("STRUCTURE_KIND", kind.structure == ArticleKindStructure::Simple      ? "S"
                                        : kind.structure == ArticleKindStructure::Vectorial ? "V"
                                                                                            : "M");
    // Column order matters, because addField writes by position: the four texts are 0 to 3 and
    // FIELD_SIZE is 4. All columns must be defined before the table is opened.
    protocol::MemTable& fields = reply.Dataset(0);
    fields.clearFieldDefs();
    for (const char* name : {"FIELDNAME", "FIELD_DESCRIPTION", "DATA_TYPE", "REAL_FIELDNAME"})
        fields.addFieldDef({name, FieldType::String, 50});
    fields.addFieldDef({"FIELD_SIZE", FieldType::Integer});
    fields.open();
    protocol::MemTable& lookups = reply.Dataset(1);
    lookups.clearFieldDefs();
    for (const char* name : {"CO_NAME", "DESC_FIELD_NAME", "UUID_FIELD_NAME"})
        lookups.addFieldDef({name, FieldType::String, 50});
    lookups.open();
    auto addField = [&fields](const std::string& name, const std::string& description,
                              const std::string& type, const std::string& real, int size) {
        fields.append();
        fields.setString(0, name);
        fields.setString(1, description);
        fields.setString(2, type);
        fields.setString(3, real);
        fields.setInteger(4, size);
    };
    // Must advance exactly as in the article query, once per lookup and after the stamp columns
    // are skipped, or the LT names reported here would point to the wrong joins.
    int n = 0;
    for (const auto& field : kind.fields) {
        if (isStampColumn(field->columnName)) continue;
        addField(field->columnName, field->description, field->dataType,
                 (field->inMainTable ? "A." : "B.") + field->columnName, field->size);
        const auto* lookup = dynamic_cast<const ArticleKindLookupField*>(field.get());
        if (!lookup) continue;
        // A lookup field yields two rows. If COLOR in the kind's table is the first lookup and its
        // alias is COLOR_NAME, the rows are COLOR with real name B.COLOR and COLOR_NAME with real
        // name LT0.DESCRIPTION.
        addField(lookup->lookupAlias, lookup->lookupCaption, "DESCRIPTION",
                 "LT" + std::to_string(n) + ".DESCRIPTION", 50);
        lookups.append();
        lookups.setString(0, "ART_SIZES");
        lookups.setString(1, lookup->lookupAlias);
        lookups.setString(2, field->columnName);
        ++n;
    }
    fields.first();
    lookups.first();
}

// --- writes

void TItemWriteServer::StampItem(bool adding) {
    protocol::TClientServerMessage& request = Request();
    // An empty session marks a client's request, which gets stamps and status A, plus a new key
    // when adding. A replay keeps its own status and key, so the same article is written under the
    // same UUID.
    if (request.GetAsString(field::kChangeSession).empty()) {
        StampWhenMissing();
        request.SetAsString("STATUS", "A");
        if (adding) request.SetAsString("UUID", NewUUID());
    }
    // Outside the test above, so it applies to replays as well; with no session user the list
    // stays blank. The read-back in FinishWrite then takes its price from this list.
    if (request.GetAsString("USER_PRICE_LIST_UUID").empty())
        request.SetAsString("USER_PRICE_LIST_UUID", UserPriceList());
}

// A blank barcode is accepted on any number of articles. Only rows with status A count, so the
// barcode of a deleted article can be used again. For instance, if article X holds 123, an add
// with 123 is refused, while a modify of X itself passes because excludeOwn leaves its row out.
// Query 1 is used, which keeps statement 0 out of the check.
void TItemWriteServer::CheckBarcode(int code, bool excludeOwn) {
    const std::string barcode = Request().GetAsString("BARCODE");
    if (barcode.empty()) return;
    server::db::TInterfaseDataset& q = RawQuery(1);
    q.SetSQL(std::string("SELECT BARCODE FROM ART_ITEMS WHERE BARCODE = :BARCODE AND STATUS = "
                         ":STATUS") +
             (excludeOwn ? " AND UUID <> :UUID" : ""));
    q.SetParamByNameAsString("BARCODE", barcode);
    q.SetParamByNameAsString("STATUS", "A");
    if (excludeOwn) q.SetParamByNameAsString("UUID", Request().GetAsString("UUID"));
    q.Open();
    const bool taken = !q.Eof();
    q.Close();
    if (taken) RaiseError(code, protocol::utf8ToLatin1(kBarcodeTaken));
}

void TItemWriteServer::BindField(int i, const ArticleKindField& field) {
    const protocol::TClientServerMessage& request = Request();
    const std::string& name = field.columnName;
    // The value type picks how the request's text, date, integer or float is read and bound. A
    // type not listed binds NULL, so its column is emptied on a modify and not left as it was.
    switch (field.valueType) {
        case 1:
            SetParamString(i, name, true, request.GetAsString(name));
            break;
        case 4:
            SetParamDateTimeOrNull(i, name, request.GetAsDateTime(name));
            break;
        case 6:
            SetParamInteger(i, name, request.GetAsInteger(name));
            break;
        case 7:
            SetParamFloat(i, name, request.GetAsFloat(name));
            break;
        default:
            SetParamNull(i, name);
    }
}

// The result serves for both the column text and the bindings, so the two cannot differ. The
// pointers refer to the kind definition that this object holds, and are valid only as long as it
// is.
std::vector<const ArticleKindField*> TItemWriteServer::KindTableFields() const {
    std::vector<const ArticleKindField*> fields;
    for (const auto& field : Kind().fields)
        if (!field->inMainTable) fields.push_back(field.get());
    // The kind's row carries the article's key, its stamps and its STATUS
    // (which the delete and the stock and price lists read).
    for (const auto& field : Kind().fields)
        if (field->inMainTable && (field->columnName == "UUID" || isStampColumn(field->columnName)))
            fields.push_back(field.get());
    return fields;
}

// Must run after both tables are written: the article query joins them with INNER JOIN, so an
// article lacking either row would not be found.
void TItemWriteServer::FinishWrite() {
    const std::string uuid = Request().GetAsString("UUID");
    OpenArticle(0, uuid);
    loadInto(Push(), 0, Statement(0));
    Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

void TServerObjectITEMS_ADD::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription("Alta de Item");
    // Comes before the stamping and the barcode check because it prepares statement 0 and resolves
    // the kind that Kind() returns. A request for an unknown kind is thus refused before anything
    // is written.
    TServerObjectDYNAMIC_ITEMS::Execute();
    StampItem(true);
    CheckBarcode(reply::kNotWritten, false);

    std::string columns;
    std::string values;
    for (const auto& field : Kind().fields) {
        if (!field->inMainTable) continue;
        // Every column ends in a comma and ARTICLE_KIND_UUID closes both lists. With the fields
        // UUID and CODE the values read :UUID, :CODE, :ARTICLE_KIND_UUID. Stamp columns are not
        // skipped here, unlike in the lists, since they have to be stored.
        columns += quotedIdentifier(field->columnName) + ", ";
        values += ":" + field->columnName + ", ";
    }
    SetSQL(0, "INSERT INTO ART_ITEMS (" + columns + "ARTICLE_KIND_UUID ) VALUES (" + values +
                  ":ARTICLE_KIND_UUID )");
    for (const auto& field : Kind().fields)
        if (field->inMainTable) BindField(0, *field);
    SetParamString(0, "ARTICLE_KIND_UUID", true, Kind().key);
    ExecStatement(0);

    columns.clear();
    values.clear();
    const std::vector<const ArticleKindField*> own = KindTableFields();
    for (const ArticleKindField* field : own) {
        // No fixed column closes this list, so the comma goes before each name except the first.
        columns += (columns.empty() ? "" : ", ") + quotedIdentifier(field->columnName);
        values += (values.empty() ? ":" : ", :") + field->columnName;
    }
    SetSQL(0, "INSERT INTO " + BaseTable() + " (" + columns + ") VALUES (" + values + ")");
    for (const ArticleKindField* field : own) BindField(0, *field);
    ExecStatement(0);
    FinishWrite();
}

void TServerObjectITEMS_MODIFY::Execute() {
    Reply().Code = reply::kSuccess;
    TServerObjectDYNAMIC_ITEMS::Execute();
    // False keeps the request's UUID, which names the article to change; the barcode check below
    // needs it to leave out the article's own row.
    StampItem(false);
    CheckBarcode(reply::kNotUpdated, true);

    std::string sets;
    for (const auto& field : Kind().fields) {
        if (!field->inMainTable) continue;
        sets += quotedIdentifier(field->columnName) + " = :" + field->columnName + ", ";
    }
    // The :UUID of the WHERE has no binding of its own: it gets its value when the loop below
    // binds the kind's UUID field. A kind must therefore list UUID among its main-table fields.
    SetSQL(0, "UPDATE ART_ITEMS SET " + sets +
                  "ARTICLE_KIND_UUID = :ARTICLE_KIND_UUID  WHERE UUID = :UUID");
    for (const auto& field : Kind().fields)
        if (field->inMainTable) BindField(0, *field);
    SetParamString(0, "ARTICLE_KIND_UUID", true, Kind().key);
    // An article that is not there is an error, never a change answered done.
    if (ExecStatement(0) < 1) RaiseError(reply::kNotUpdated, protocol::utf8ToLatin1(kNotModified));

    sets.clear();
    const std::vector<const ArticleKindField*> own = KindTableFields();
    for (const ArticleKindField* field : own)
        sets += (sets.empty() ? "" : ", ") + quotedIdentifier(field->columnName) +
                " = :" + field->columnName;
    // Here too :UUID is bound through the field list, as KindTableFields adds the UUID field to
    // the kind's own columns.
    SetSQL(0, "UPDATE " + BaseTable() + " SET " + sets + " WHERE UUID = :UUID");
    for (const ArticleKindField* field : own) BindField(0, *field);
    ExecStatement(0);
    FinishWrite();
}

void TServerObjectITEMS_DELETE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription("Baja de Item");
    TServerObjectDYNAMIC_ITEMS::Execute();
    // StampItem is not needed: the status is bound as D below, and no price list is used because
    // the article is not read back.
    StampWhenMissing();
    bool first = true;
    // ART_ITEMS goes first because it decides whether the article exists. No row changed there
    // raises the error, while a kind's table without a row for the article is accepted.
    for (const std::string& table : {std::string("ART_ITEMS"), BaseTable()}) {
        SetSQL(0, "UPDATE " + table +
                      " SET CHANGE_SESSION = :CHANGE_SESSION, CHANGE_TIMESTAMP = "
                      ":CHANGE_TIMESTAMP, STATUS = :STATUS WHERE UUID = :UUID");
        SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
        SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP",
                               request.GetAsDateTime(field::kChangeTimestamp));
        SetParamString(0, "STATUS", false, "D");
        SetParamString(0, "UUID", false, request.GetAsString("UUID"));
        if (ExecStatement(0) < 1 && first)
            RaiseError(reply::kNotDeleted, protocol::utf8ToLatin1(kNotDeleted));
        first = false;
    }
    Reply().SetAsString("UUID", request.GetAsString("UUID"));
    SetUpdateKind(update::kForwardM);
}

// --- search

TServerObjectITEMS_SEARCH::TServerObjectITEMS_SEARCH() {
    // Qualified: a kind's base table may have columns of the same names.
    AddFindItem(3, "A.BARCODE");
    AddFindItem(3, "A.CODE");
    AddFindItem(3, "A.DESCRIPTION");
}

void TServerObjectITEMS_SEARCH::Execute() {
    BindStatement(0);
    // The local registry pointer must outlive the uses of kind, which points into it. The key is
    // not split on this path, so the kind has to come in KIND_UUID.
    const auto kinds = companyArticleKinds(Company(), RawQuery(0));
    const ArticleKindDef* kind = FindArticleKind(kinds.get(), Request().GetAsString("KIND_UUID"));
    if (!kind) RaiseError(reply::kRefused, kindMissingText());
    std::string select;
    for (const auto& field : kind->fields) {
        if (isStampColumn(field->columnName)) continue;
        // Only the article's own columns are selected. Stock, price and lookup descriptions are
        // not joined here, so the search needs no branch or price-list parameters.
        select += (select.empty() ? "" : ", ") + std::string(field->inMainTable ? "A." : "B.") +
                  quotedIdentifier(field->columnName);
    }
    // The closing AND expects the search condition next, so this text is not a complete statement
    // until the base class extends it.
    SetBaseSQL("SELECT " + select + " FROM ART_ITEMS A  INNER JOIN " +
               quotedIdentifier(kind->baseTable) +
               " B ON (A.UUID = B.UUID) WHERE A.STATUS <> 'D'  AND ");
    TServerObjectDYNAMIC_SEARCH::Execute();
}

// Ties each command name to the class that runs it. A new item command needs its own entry here to
// be added to the list.
void addItemCommands(std::vector<CommandEntry>& commands) {
    commands.push_back(makeCommand<TServerObjectITEMS_INFO>("ITEMS_INFO"));
    commands.push_back(makeCommand<TServerObjectITEMS_DETAIL_INFO>("ITEMS_DETAIL_INFO"));
    commands.push_back(makeCommand<TServerObjectITEMS_STRUCTURE_INFO>("ITEMS_STRUCTURE_INFO"));
    commands.push_back(makeCommand<TServerObjectITEMS_ADD>("ITEMS_ADD"));
    commands.push_back(makeCommand<TServerObjectITEMS_MODIFY>("ITEMS_MODIFY"));
    commands.push_back(makeCommand<TServerObjectITEMS_DELETE>("ITEMS_DELETE"));
    commands.push_back(makeCommand<TServerObjectITEMS_SEARCH>("ITEMS_SEARCH"));
}

}  // namespace server::retail
