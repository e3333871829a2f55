/*
 * Stores label layouts with their text elements and works out, per requested article, the texts a
 * label prints. The add and the update share their binding and finishing steps: stamp the request,
 * write the layout row, then its elements, and last read the layout back for the push. The
 * placeholder list and the print use the same three prefixes, so a text offered by one is
 * recognised by the other. Statement 0 and raw query 1 carry several SQL texts in turn, so each
 * read is closed before the next text is set.
 */
#include "server/retail/labels.h"

#include <algorithm>
#include <string>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "protocol/number_picture.h"
#include "server/core/db/load_dataset.h"
#include "server/retail/adjustment_receipt.h"
#include "server/staff/row_fields.h"

namespace server::retail {

using namespace server::core;
using protocol::FieldType;
using server::staff::rowInteger;
using server::staff::rowText;

// The STATUS condition of the view is repeated in the SQL of ITEMS_LABELS_SEARCH; a change to
// which layouts are listed has to be made in both places.
const TableDescription kLabels{
    .prefix = "ITEMS_LABELS",
    .table = "ART_LABELS",
    .view = "SELECT * FROM ART_LABELS WHERE STATUS <> 'D'",
    .keyColumn = "UUID",
    .aliases = {{"", "ART_LABELS"}},
    .mergesFilter = true,
    .trimInfoArguments = true,
};

namespace {

constexpr std::string_view kNotAdded = "No se ha podido agregar la etiqueta.";
constexpr std::string_view kNotChanged = "No se ha podido modificar la etiqueta.";
// There is no ORDER BY, so the element order is whatever the database returns. The print stays
// consistent because it derives dataset 1 from the rows already loaded in dataset 0 and does not
// read the elements twice.
constexpr std::string_view kElementsSql =
    "SELECT * FROM ART_LABELS_DETAIL where LABEL_UUID = :LABEL_UUID";
constexpr std::string_view kInsertElementSql =
    "INSERT INTO ART_LABELS_DETAIL (UUID, LABEL_UUID, POSITION_X, POSITION_Y, WIDTH, FONT_NAME, "
    "FONT_STYLE, FONT_SIZE, DESCRIPTION) VALUES (:UUID, :LABEL_UUID, :POSITION_X, :POSITION_Y, "
    ":WIDTH, :FONT_NAME, :FONT_STYLE, :FONT_SIZE, :DESCRIPTION)";
constexpr size_t kCaptionLength = 50;

// The placeholder prefixes, compared exactly on their own length.
constexpr std::string_view kVar = "Var:";
constexpr std::string_view kPrice = "Precio:";
constexpr std::string_view kInstalment = "Cuota:";

// The caller has matched the prefix first, so the start position is never past the end and substr
// cannot throw. "Precio:Contado" gives "Contado"; a text that is just the prefix gives an empty
// caption; a longer caption is cut at 50 characters.
std::string captionAfter(const std::string& text, std::string_view prefix) {
    return text.substr(prefix.size(), kCaptionLength);
}

}  // namespace

// --- reads

void TServerObjectITEMS_LABELS_DETAIL_INFO::Execute() {
    Reply().Code = reply::kSuccess;
    const std::string label = Request().GetAsString("LABEL_UUID");
    Reply().SetAsString("LABEL_UUID", label);
    BindStatement(0);
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetSQL(kElementsSql);
    q.SetParamByNameAsString("LABEL_UUID", label);
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

TServerObjectITEMS_LABELS_SEARCH::TServerObjectITEMS_LABELS_SEARCH() {
    // The text ends in AND, so it is not a complete statement until a search condition follows it.
    SetBaseSQL("SELECT * FROM ART_LABELS WHERE STATUS <> 'D' AND ");
    AddFindItem(3, "DESCRIPTION");
}

void TServerObjectITEMS_LABELS_DESCRIPTIONS::Execute() {
    Reply().Code = reply::kSuccess;
    Request().SetDefaultDescription("Descripciones para etiquedas");
    // Has to come first: Kind() and Statement(0) are used below with no other setup in this
    // method.
    TServerObjectDYNAMIC_SERVER::Execute();
    protocol::MemTable& rows = Reply().Dataset(0);
    rows.clearFieldDefs();
    rows.addFieldDef({"DESCRIPTION", FieldType::String, 50});
    rows.open();
    auto add = [&rows](const std::string& text) {
        rows.append();
        rows.setString(0, text);
    };
    for (const auto& field : Kind().fields) {
        if (field->description == "UUID" || isStampColumn(field->columnName)) continue;
        add(std::string(kVar) + field->description);
    }
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetSQL(
        "SELECT A.DESCRIPTION,B.INSTALLMENTS FROM PAYMENT_CONDITIONS A LEFT JOIN "
        "PAYMENT_CONDITIONS_GROUPS B ON (A.PAYMENT_CONDITIONS_GROUP_UUID = B.UUID) WHERE "
        "A.STATUS <> 'D'");
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const std::string description = q.FieldAsString(0);
        add(std::string(kPrice) + description);
        // A condition whose group has 3 instalments is offered twice, as "Precio:" and as
        // "Cuota:". With one instalment, or without a group (the LEFT JOIN gives NULL), just the
        // price is offered.
        if (!q.FieldIsNull(1) && q.FieldAsInteger(1) > 1)
            add(std::string(kInstalment) + description);
    }
    q.Close();
    rows.first();
}

// --- writes

void TLabelWriteServer::BindLayout() {
    // Expects the INSERT or UPDATE text to be set on statement 0 already. STATUS is left to the
    // add, because the update's SQL has no such parameter.
    const protocol::TClientServerMessage& request = Request();
    SetParamString(0, "UUID", false, request.GetAsString("UUID"));
    SetParamString(0, "DESCRIPTION", true, request.GetAsString("DESCRIPTION"));
    // Each name serves as both the SQL parameter and the request field, so the two must stay
    // spelled alike.
    for (const char* size : {"WIDTH", "HEIGHT", "TOP_MARGIN", "BOTTOM_MARGIN"})
        SetParamFloat(0, size, request.GetAsFloat(size));
    SetParamString(0, "CHANGE_SESSION", true, request.GetAsString(field::kChangeSession));
    SetParamDateTimeOrNull(0, "CHANGE_TIMESTAMP", request.GetAsDateTime(field::kChangeTimestamp));
}

// Changes the request's own row, so a second call on the same row returns the same key.
std::string TLabelWriteServer::ElementUUID(protocol::MemTable& rows) {
    std::string uuid = protocol::trimWhitespace(rowText(rows, "UUID"));
    if (uuid.empty()) {
        uuid = NewUUID();
        server::staff::setRowText(rows, "UUID", uuid);
    }
    return uuid;
}

// An empty `label` stands for the element UPDATE, whose SQL has no LABEL_UUID parameter: an
// existing element stays with its layout. UUID is bound by the caller in both cases.
void TLabelWriteServer::BindElement(protocol::MemTable& rows, const std::string& label) {
    if (!label.empty()) SetParamString(0, "LABEL_UUID", false, label);
    SetParamFloat(0, "POSITION_X", rowFloat(rows, "POSITION_X"));
    SetParamFloat(0, "POSITION_Y", rowFloat(rows, "POSITION_Y"));
    SetParamFloat(0, "WIDTH", rowFloat(rows, "WIDTH"));
    SetParamString(0, "FONT_NAME", true, rowText(rows, "FONT_NAME"));
    SetParamString(0, "FONT_STYLE", true, rowText(rows, "FONT_STYLE"));
    SetParamInteger(0, "FONT_SIZE", rowInteger(rows, "FONT_SIZE"));
    SetParamString(0, "DESCRIPTION", true, rowText(rows, "DESCRIPTION"));
}

// Call it after the last write: it reads the layout back through the kLabels view and takes over
// statement 0 for that.
void TLabelWriteServer::FinishWrite(const std::string& uuid) {
    readRowThroughView(kLabels, Statement(0), uuid, Push());
    Reply().SetAsString("UUID", uuid);
    SetUpdateKind(update::kForwardM);
}

void TServerObjectITEMS_LABELS_ADD::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription("Alta de etiquetas");
    BindStatement(0);
    // An empty session marks a request straight from a client. A replayed one already carries its
    // session, UUID and STATUS, and a new key here would make the replay write a different layout.
    if (request.GetAsString(field::kChangeSession).empty()) {
        StampWhenMissing();
        request.SetAsString("UUID", NewUUID());
        request.SetAsString("STATUS", "A");
    }
    // Read after the stamping above, since a client's request gets its UUID there; the elements
    // are tied to the layout by this value.
    const std::string label = request.GetAsString("UUID");
    SetSQL(0,
           "INSERT INTO ART_LABELS (UUID, DESCRIPTION, WIDTH, HEIGHT, TOP_MARGIN, BOTTOM_MARGIN, "
           "STATUS, CHANGE_SESSION, CHANGE_TIMESTAMP) VALUES (:UUID, :DESCRIPTION, :WIDTH, "
           ":HEIGHT, :TOP_MARGIN, :BOTTOM_MARGIN, :STATUS, :CHANGE_SESSION, :CHANGE_TIMESTAMP)");
    BindLayout();
    SetParamString(0, "STATUS", true, request.GetAsString("STATUS"));
    if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, kNotAdded);

    if (request.DatasetCount() > 0) {
        protocol::MemTable& rows = request.Dataset(0);
        for (rows.first(); !rows.eof(); rows.next()) {
            // An element without text is not stored, and its row gets no key either.
            if (rowText(rows, "DESCRIPTION").empty()) continue;
            SetSQL(0, kInsertElementSql);
            SetParamString(0, "UUID", false, ElementUUID(rows));
            BindElement(rows, label);
            if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, kNotAdded);
        }
        rows.first();
    }
    FinishWrite(label);
}

void TServerObjectITEMS_LABELS_UPDATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    request.SetDefaultDescription(protocol::utf8ToLatin1("Modificación de etiquetas"));
    BindStatement(0);
    // The UUID is not touched here, unlike in the add: it has to name an existing layout, or the
    // UPDATE below changes no row and the request is refused.
    StampWhenMissing();
    const std::string label = request.GetAsString("UUID");
    SetSQL(0,
           "UPDATE ART_LABELS SET DESCRIPTION = :DESCRIPTION, WIDTH = :WIDTH, HEIGHT = :HEIGHT, "
           "TOP_MARGIN = :TOP_MARGIN, BOTTOM_MARGIN = :BOTTOM_MARGIN, CHANGE_SESSION = "
           ":CHANGE_SESSION, CHANGE_TIMESTAMP = :CHANGE_TIMESTAMP WHERE UUID = :UUID");
    BindLayout();
    if (ExecStatement(0) < 1) RaiseError(reply::kNotWritten, kNotChanged);

    protocol::MemTable* rows = request.DatasetCount() > 0 ? &request.Dataset(0) : nullptr;
    // The request's element list replaces the stored one. With a, b and c stored and a request of
    // b plus a row without UUID, a and c are deleted, b is updated and the last row is inserted
    // under a new key. An empty list or a missing dataset leaves `kept` empty, so each stored
    // element is deleted.
    std::vector<std::string> kept;
    for (rows ? rows->first() : void(); rows && !rows->eof(); rows->next())
        kept.push_back(protocol::trimWhitespace(rowText(*rows, "UUID")));
    // The keys are collected before anything is deleted, because the DELETE reuses the same query
    // object. The list is needed again below to choose between update and insert.
    std::vector<std::string> stored;
    server::db::TInterfaseDataset& q = RawQuery(1);
    q.SetSQL("SELECT UUID FROM ART_LABELS_DETAIL WHERE LABEL_UUID = :LABEL_UUID");
    q.SetParamByNameAsString("LABEL_UUID", label);
    q.Open();
    for (; !q.Eof(); q.Next()) stored.push_back(protocol::trimWhitespace(q.FieldAsString(0)));
    q.Close();
    for (const std::string& uuid : stored) {
        if (std::find(kept.begin(), kept.end(), uuid) != kept.end()) continue;
        q.SetSQL("DELETE FROM ART_LABELS_DETAIL WHERE UUID = :UUID");
        q.SetParamByNameAsString("UUID", uuid);
        q.ExecSQL();
    }

    for (rows ? rows->first() : void(); rows && !rows->eof(); rows->next()) {
        const std::string uuid = ElementUUID(*rows);
        // `stored` still lists the elements deleted above, but a UUID from the request was in
        // `kept`, so a match here means that the row was not deleted.
        const bool exists = std::find(stored.begin(), stored.end(), uuid) != stored.end();
        // Another layout's element is not this request's to change.
        if (!exists && RecordExists("ART_LABELS_DETAIL", uuid))
            RaiseError(reply::kNotWritten, kNotChanged);
        SetSQL(0, exists ? "UPDATE ART_LABELS_DETAIL SET POSITION_X = :POSITION_X, POSITION_Y = "
                           ":POSITION_Y, WIDTH = :WIDTH, FONT_NAME = :FONT_NAME, FONT_STYLE = "
                           ":FONT_STYLE, FONT_SIZE = :FONT_SIZE, DESCRIPTION = :DESCRIPTION WHERE "
                           "UUID = :UUID"
                         : kInsertElementSql);
        SetParamString(0, "UUID", false, uuid);
        // The insert needs the layout's UUID; the update must be given the empty string, as its
        // SQL lacks that parameter.
        BindElement(*rows, exists ? std::string() : label);
        ExecStatement(0);
    }
    if (rows) rows->first();
    FinishWrite(label);
}

// --- print data

std::string TServerObjectITEMS_LABELS_PRINT::ConditionAmount(const std::string& condition,
                                                             const std::string& item,
                                                             bool instalment) {
    // Follows the condition to its group, the group to its price list, and the list to the
    // article's price and the currency's mask. These are LEFT JOINs, so a missing link still gives
    // a row, with NULLs that are read as 0 or an empty mask below.
    server::db::TInterfaseDataset& q = RawQuery(1);
    q.SetSQL(
        "SELECT A.DESCRIPTION,B.INSTALLMENTS,PR.PRICE,C.DISCOUNT,CT.REAL_MASK,B.RECHARGE,"
        "C.TAX_INCLUDED FROM PAYMENT_CONDITIONS A LEFT JOIN PAYMENT_CONDITIONS_GROUPS B ON "
        "(A.PAYMENT_CONDITIONS_GROUP_UUID = B.UUID) LEFT JOIN ARTICLE_PRICE_LISTS C ON "
        "(B.ARTICLE_PRICE_LIST_UUID = C.UUID) LEFT JOIN ART_PRICES PR ON (PR.PRICE_LIST_UUID = "
        "C.UUID AND PR.ITEM_UUID = :ITEM_UUID) LEFT JOIN CURRENCY_TYPES CT ON "
        "(C.CURRENCY_TYPE_UUID = CT.UUID) WHERE A.UUID = :UUID");
    q.SetParamByNameAsString("ITEM_UUID", item);
    q.SetParamByNameAsString("UUID", condition);
    q.Open();
    // An unknown condition leaves its value blank on the label instead of failing the whole print.
    if (q.Eof()) {
        q.Close();
        return {};
    }
    const std::string description = q.FieldAsString(0);
    const int instalments = q.FieldIsNull(1) ? 0 : q.FieldAsInteger(1);
    const double price = q.FieldIsNull(2) ? 0 : q.FieldAsFloat(2);
    const double discount = q.FieldIsNull(3) ? 0 : q.FieldAsFloat(3);
    const std::string mask = q.FieldIsNull(4) ? std::string() : q.FieldAsString(4);
    const double recharge = q.FieldIsNull(5) ? 0 : q.FieldAsFloat(5);
    q.Close();
    // With price 1000, discount 10, recharge 20 and 3 instalments, the price is 1.2 * 1000 * 0.9 =
    // 1080, while one instalment is 0.9 * 1000 / 3 = 300.
    if (!instalment)
        return protocol::formatWithPicture((recharge / 100 + 1) * price * (1 - discount / 100),
                                           mask);
    // Guards the division below. A condition without a group counts as 0 instalments and is
    // refused too; the price branch does not divide and so needs no such check.
    if (instalments <= 0)
        RaiseError(reply::kFailed, "La condicion de pago " + description + " no tiene cuotas.");
    return protocol::formatWithPicture((1 - discount / 100) * price / instalments, mask);
}

// Works in three stages: load the layout and its elements, turn the elements into the fields of
// dataset 1 and the columns of one SELECT, then run that SELECT per requested article and fill a
// row. The fields must be complete before the dataset is opened, which is why the elements are
// walked before any article is read.
void TServerObjectITEMS_LABELS_PRINT::Execute() {
    protocol::TClientServerMessage& request = Request();
    // Runs before the rest because Kind() and m_fromClause are used below and are not set up in
    // this method.
    TServerObjectDYNAMIC_ITEMS::Execute();
    protocol::TClientServerMessage& reply = Reply();
    // The local variable `reply` does not hide the namespace here: a name in front of :: is looked
    // up among namespaces and types, not variables.
    reply.Code = reply::kSuccess;
    request.SetDefaultDescription(protocol::utf8ToLatin1("Impresión de etiquetas"));
    const std::string label = request.GetAsString("LABEL_UUID");

    server::db::TInterfaseDataset& q = Statement(0);
    q.SetSQL("SELECT HEIGHT, WIDTH, TOP_MARGIN, BOTTOM_MARGIN FROM ART_LABELS WHERE UUID = :UUID");
    q.SetParamByNameAsString("UUID", label);
    q.Open();
    if (q.Eof()) {
        q.Close();
        RaiseError(reply::kRefused, "No se ha encontrado la etiqueta.");
    }
    reply.SetAsFloat("HEIGHT", q.FieldAsFloat(0));
    reply.SetAsFloat("WIDTH", q.FieldAsFloat(1));
    reply.SetAsFloat("TOP_MARGIN", q.FieldAsFloat(2));
    reply.SetAsFloat("BOTTOM_MARGIN", q.FieldAsFloat(3));
    q.Close();
    q.SetSQL(kElementsSql);
    q.SetParamByNameAsString("LABEL_UUID", label);
    q.Open();
    server::db::LoadDatasetFromQuery(reply, 0, q);
    q.Close();

    // The values' fields, in element order.
    protocol::MemTable& values = reply.Dataset(1);
    values.clearFieldDefs();
    // Stays the first field, as the article loop writes the UUID by index 0.
    values.addFieldDef({"UUID", FieldType::String, 22});
    std::string select;
    std::vector<std::string> prices;
    std::vector<std::string> instalments;
    std::vector<std::string> texts;
    // Numbers the "Var:" fields alone, from 1. The elements "Var:" for CODE, "Precio:" and "Var:"
    // for DESCRIPTION give CODE_1, PRECIO_0 and DESCRIPTION_2. The number also keeps apart two
    // elements that show the same field.
    int v = 1;
    // ConditionAmount uses raw query 1 as well. The two do not collide, because these lookups are
    // finished and closed before the article loop starts.
    server::db::TInterfaseDataset& conditionOf = RawQuery(1);
    auto findCondition = [&conditionOf](const std::string& description) {
        conditionOf.SetSQL("SELECT UUID FROM PAYMENT_CONDITIONS WHERE DESCRIPTION = :DESCRIPTION");
        conditionOf.SetParamByNameAsString("DESCRIPTION", description);
        conditionOf.Open();
        std::string uuid = conditionOf.Eof() ? std::string() : conditionOf.FieldAsString(0);
        conditionOf.Close();
        return protocol::trimWhitespace(uuid);
    };
    protocol::MemTable& elements = reply.Dataset(0);
    const int descriptionField = elements.fieldIndex("DESCRIPTION");
    for (elements.first(); descriptionField >= 0 && !elements.eof(); elements.next()) {
        const std::string text = elements.asString(descriptionField);
        if (text.starts_with(kVar)) {
            // A caption no field of the kind has yields nothing.
            const ArticleKindField* field = FindArticleKindField(Kind(), captionAfter(text, kVar));
            // UUID is skipped because dataset 1 already has it as its first field.
            if (!field || field->columnName == "UUID") continue;
            values.addFieldDef(
                {field->columnName + "_" + std::to_string(v++), FieldType::String, 50});
            select += std::string(field->inMainTable ? "A." : "B.") +
                      quotedIdentifier(field->columnName) + ", ";
        } else if (text.starts_with(kPrice)) {
            values.addFieldDef({"PRECIO_" + std::to_string(prices.size()), FieldType::String, 50});
            // Resolved once here, so the article loop works with UUIDs. An unknown description
            // keeps an empty entry, so that the position in `prices` still matches the number in
            // the field name.
            prices.push_back(findCondition(captionAfter(text, kPrice)));
        } else if (text.starts_with(kInstalment)) {
            values.addFieldDef(
                {"CUOTA_" + std::to_string(instalments.size()), FieldType::String, 50});
            instalments.push_back(findCondition(captionAfter(text, kInstalment)));
        } else {
            values.addFieldDef({"TXT_" + std::to_string(texts.size()), FieldType::String, 50});
            texts.push_back(text);
        }
    }
    elements.first();
    values.open();

    // The article statement: the stock and price joins stay unbound.
    BindStatement(1);
    server::db::TInterfaseDataset& article = Statement(1);
    select = "SELECT A.UUID, " + select;
    // Cuts the trailing ", ". Without any "Var:" element the list is just "SELECT A.UUID, ", and
    // the cut leaves a valid "SELECT A.UUID".
    select.resize(select.size() - 2);
    article.SetSQL(select + m_fromClause + " WHERE A.STATUS <> 'D' AND A.UUID = :UUID");
    protocol::MemTable* requested = request.DatasetCount() > 0 ? &request.Dataset(0) : nullptr;
    for (requested ? requested->first() : void(); requested && !requested->eof();
         requested->next()) {
        const std::string item = protocol::trimWhitespace(rowText(*requested, "UUID"));
        // Appended before the lookup, so an article that is not found or is deleted still gets a
        // row: its UUID and "Var:" values stay unset, while the texts and amounts are filled in.
        values.append();
        // These two parameters come with m_fromClause. The printed prices are taken from
        // ConditionAmount, not from this statement.
        article.SetParamByNameIsNull("BRANCH_UUID", true);
        article.SetParamByNameIsNull("PRICE_LIST_UUID", true);
        article.SetParamByNameAsString("UUID", item);
        article.Open();
        if (!article.Eof()) {
            values.setString(0, protocol::trimWhitespace(article.FieldAsString(0)));
            // Pairs result columns with value fields by name and running number. Both were built
            // in the same pass over the elements, so column 1 (CODE) finds CODE_1 and column 2
            // (DESCRIPTION) finds DESCRIPTION_2. Column 0 is the UUID written above, and `k`
            // advances only on a match.
            for (int i = 1, k = 1; i < article.FieldCount(); ++i) {
                const int target =
                    values.fieldIndex(article.FieldName(i) + "_" + std::to_string(k));
                if (target < 0) continue;
                values.setString(target, article.FieldAsString(i));
                ++k;
            }
        }
        article.Close();
        for (size_t n = 0; n < texts.size(); ++n)
            values.setString(values.fieldIndex("TXT_" + std::to_string(n)), texts[n]);
        // Each amount is a query of its own: 10 articles with two prices and one instalment on the
        // label run 30 of them.
        for (size_t n = 0; n < prices.size(); ++n)
            values.setString(values.fieldIndex("PRECIO_" + std::to_string(n)),
                             ConditionAmount(prices[n], item, false));
        // A single condition without instalments raises an error in this loop and so fails the
        // print for all the requested articles.
        for (size_t n = 0; n < instalments.size(); ++n)
            values.setString(values.fieldIndex("CUOTA_" + std::to_string(n)),
                             ConditionAmount(instalments[n], item, true));
    }
    if (requested) requested->first();
    values.first();
}

void addLabelCommands(std::vector<CommandEntry>& commands) {
    // kLabels is a template argument here, so it must remain an object with static storage, as the
    // header declares it.
    commands.push_back(makeCommand<TTableInfo<kLabels>>("ITEMS_LABELS_INFO"));
    commands.push_back(
        makeCommand<TServerObjectITEMS_LABELS_DETAIL_INFO>("ITEMS_LABELS_DETAIL_INFO"));
    commands.push_back(makeCommand<TServerObjectITEMS_LABELS_ADD>("ITEMS_LABELS_ADD"));
    commands.push_back(makeCommand<TServerObjectITEMS_LABELS_UPDATE>("ITEMS_LABELS_UPDATE"));
    commands.push_back(makeCommand<TServerObjectITEMS_LABELS_SEARCH>("ITEMS_LABELS_SEARCH"));
    commands.push_back(
        makeCommand<TServerObjectITEMS_LABELS_DESCRIPTIONS>("ITEMS_LABELS_DESCRIPTIONS"));
    commands.push_back(makeCommand<TServerObjectITEMS_LABELS_PRINT>("ITEMS_LABELS_PRINT"));
}

}  // namespace server::retail
