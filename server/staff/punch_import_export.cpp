/*
 * Converts stored punches to text lines and back, following a mask read from the database. The
 * export fetches the mask, then reuses statement 0 for the date range and writes the lines to the
 * reply stream. The import works in two stages: ParseLines turns the text into rows of request
 * dataset 0, and Execute turns those rows into punches, claims their keys together and inserts
 * them one by one through the shared punch writer. A request whose rows are already parsed enters
 * at the second stage.
 */
#include "server/staff/punch_import_export.h"

#include <string>
#include <string_view>
#include <vector>

#include "protocol/checked_number.h"
#include "protocol/identifiers.h"
#include "protocol/shared_routines.h"
#include "server/core/punches/export_line.h"
#include "server/core/punches/import_line.h"

namespace server::staff {

using protocol::DateTime;
namespace field = server::core::field;
namespace reply = server::core::reply;
namespace update = server::core::update;

namespace {

constexpr int32_t kImportErrorCode = 6;  // the code these commands raise with
constexpr const char* kMaskNotFound = "No se encuentra la Mascara";
constexpr const char* kImportError = "Error al incorporar datos.";

// The mask row of EXPORT_MASK_UUID (deleted rows too), read with statement 0.
std::string readMask(server::db::TInterfaseDataset& statement, const std::string& maskUuid,
                     bool& found) {
    statement.SetSQL("SELECT MASK FROM EMPLOYEE_ACCESSES_MASK_TYPES WHERE UUID = :UUID");
    statement.SetParamByNameAsString("UUID", maskUuid);
    statement.Open();
    // Tells a missing mask row from a row whose mask text is empty; both return an empty string.
    found = !statement.Eof();
    std::string mask = found ? statement.FieldAsString(0) : std::string();
    statement.Close();
    return mask;
}

// The parsed rows' fields, in this order.
enum ImportField { kUuid, kClockNumber, kCardNumber, kAccessDateTime, kRealAccess, kFieldCount };
// Indexed by ImportField, so the names must stay in the enum's order. ParseLines fills the rows by
// position, while Execute looks the positions up by these names.
constexpr std::string_view kImportFieldNames[kFieldCount] = {"UUID", "CLOCK_NUMBER", "CARD_NUMBER",
                                                             "ACCESS_DATETIME", "REAL_ACCESS"};

// The order of definition must be that of ImportField, since ParseLines sets the values by
// position. The widths 22 and 1 match the CHAR(22) and CHAR(1) casts of the punch insert.
void defineImportRows(protocol::MemTable& rows) {
    rows.clearFieldDefs();
    rows.addFieldDef({"UUID", protocol::FieldType::String, 22});
    rows.addFieldDef({"CLOCK_NUMBER", protocol::FieldType::Integer});
    rows.addFieldDef({"CARD_NUMBER", protocol::FieldType::Integer});
    rows.addFieldDef({"ACCESS_DATETIME", protocol::FieldType::DateTime});
    rows.addFieldDef({"REAL_ACCESS", protocol::FieldType::String, 1});
    rows.open();
}

}  // namespace

// The view reads one table without a letter, hence the empty alias and the unqualified find
// columns.
const server::core::TableDescription kEmployeeAccessesMaskTypes{
    .prefix = "EMPLOYEE_ACCESSES_MASK_TYPES",
    .table = "EMPLOYEE_ACCESSES_MASK_TYPES",
    .view = "SELECT * FROM EMPLOYEE_ACCESSES_MASK_TYPES WHERE (STATUS <> 'D')",
    .keyColumn = "UUID",
    .aliases = {{"", "EMPLOYEE_ACCESSES_MASK_TYPES"}},
    .columns = {"DESCRIPTION", "MASK"},
    .nameField = "DESCRIPTION",
    .defaults = server::core::DefaultsForm::B,
    .updateKind = update::kForwardM,
    .deleteKind = update::kForwardT,
    .findColumn1 = "DESCRIPTION",
    .findColumn2 = "MASK",
    .addLabel = "Alta de Tipo de Mascara de Fichada ",
    .addError = "No se ha podido agregar el registro.",
    .updateError = "No se ha podido modificar el registro.",
    .updateErrorCode = reply::kNotUpdated,
    .deleteError = "No se ha podido eliminar el registro.",
    .trimInfoArguments = true,
};

// --- EXPORT

void TServerObjectEMPLOYEE_ACCESSES_EXPORT::Execute() {
    const protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    bool found = false;
    const std::string mask = readMask(Statement(0), request.GetAsString("EXPORT_MASK_UUID"), found);
    if (!found) RaiseError(kImportErrorCode, kMaskNotFound);

    // From the first day's midnight up to the midnight after the last day.
    const DateTime start = request.GetAsDate("EXPORT_START_DATE");
    // The end is exclusive. For Monday to Wednesday the range runs from Monday 00:00 to just
    // before Thursday 00:00, so a punch at 23:59:59 on Wednesday is exported. Equal start and end
    // dates give one full day.
    const DateTime end = DateTime::fromMilliseconds(
        request.GetAsDate("EXPORT_END_DATE").milliseconds() + DateTime::kMsPerDay);
    // Takes over statement 0, which readMask has closed after copying the mask out. The loop below
    // reads the columns by position, so the order of the select list matters.
    SetSQL(0,
           "SELECT UUID, CARD_NUMBER, CLOCK_NUMBER, ACCESS_DATETIME , REAL_ACCESS FROM "
           "EMPLOYEE_ACCESSES WHERE ACCESS_DATETIME >= :START_DATE AND ACCESS_DATETIME < "
           ":END_DATE AND (STATUS <> 'D') ORDER BY ACCESS_DATETIME, CARD_NUMBER");
    server::db::TInterfaseDataset& punches = Statement(0);
    punches.SetParamByNameAsDateTime("START_DATE", start);
    punches.SetParamByNameAsDateTime("END_DATE", end);
    punches.Open();
    protocol::ByteStream& out = Reply().Stream(0);
    for (; !punches.Eof(); punches.Next()) {
        out.write(server::core::FormatExportLine(
            mask, punches.FieldAsInt64(1), punches.FieldAsInt64(2), punches.FieldAsDateTime(3),
            punches.FieldAsString(4) == "T", punches.FieldAsString(0)));
        // The last line gets its line end too. A range without punches leaves the stream empty,
        // and the reply is still a success.
        out.write("\r\n");
    }
    punches.Close();
    // Writing has left the position at the end; the stream is rewound so that it is read from its
    // first byte.
    out.seek(0);
}

// --- IMPORT

void TServerObjectEMPLOYEE_ACCESSES_IMPORT::ParseLines() {
    protocol::TClientServerMessage& request = Request();
    bool found = false;
    const std::string maskText =
        readMask(Statement(0), request.GetAsString("EXPORT_MASK_UUID"), found);
    if (!found) RaiseError(kImportErrorCode, kMaskNotFound);
    // The mask text is interpreted once here and then applied to each line.
    const server::core::PunchImportMask mask(maskText);

    // The rows go into the request, not a local table, because Execute reads them there whether
    // they were parsed just now or came with the request.
    protocol::MemTable& rows = request.Dataset(0);
    defineImportRows(rows);
    const std::vector<std::string_view> lines = protocol::splitTextLines(request.Stream(0).view());
    // The index in the error text counts from 0, so a fault in the third line is reported as
    // "(2)".
    for (size_t i = 0; i < lines.size(); ++i) {
        server::core::ImportedPunch punch;
        if (!mask.parse(lines[i], punch)) {
            RaiseError(kImportErrorCode,
                       "Se ha encontrado un error en la linea (" + std::to_string(i) + ").");
        }
        rows.append();
        // Without an identifier in the mask, a UUID is made now and not at the insert, so it
        // becomes part of the rows the request keeps.
        rows.setString(kUuid, mask.hasIdentifier() ? punch.uuid : protocol::CreateUUID());
        rows.setInteger(kClockNumber, punch.clockNumber);
        rows.setInteger(kCardNumber, punch.cardNumber);
        rows.setDateTime(kAccessDateTime, punch.accessDateTime);
        rows.setString(kRealAccess, punch.realAccess);
    }
    // Set after the last line: a line that fails to parse raises before this point and leaves the
    // request unmarked.
    request.SetAsBoolean("ANALIZED", true);
}

void TServerObjectEMPLOYEE_ACCESSES_IMPORT::Execute() {
    protocol::TClientServerMessage& request = Request();
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    BindStatement(1);
    BindStatement(2);
    // Comes before the rows are built, as the change session and timestamp copied into each punch
    // are read from the request.
    StampRequest();
    // With ANALIZED already set, neither the mask nor the text stream is read.
    if (!request.GetAsBoolean("ANALIZED")) ParseLines();

    // The rows, by name (a replayed or client-made dataset keeps its own
    // field order).
    protocol::MemTable& rows = request.Dataset(0);
    int fields[kFieldCount];
    for (int f = 0; f < kFieldCount; ++f) {
        fields[f] = rows.fieldIndex(kImportFieldNames[f]);
        // A missing field matters just when there are rows to read. An empty dataset passes, and
        // the import ends with both totals at 0.
        if (fields[f] < 0 && rows.rowCount() > 0) RaiseError(kImportErrorCode, kImportError);
    }
    std::vector<PunchRow> punches;
    punches.reserve(rows.rowCount());
    std::vector<server::core::PunchKey> keys;
    keys.reserve(rows.rowCount());
    for (rows.first(); !rows.eof(); rows.next()) {
        PunchRow punch;
        punch.uuid = rows.asString(fields[kUuid]);
        // A number its column cannot hold refuses the import, naming the field.
        const std::optional<int32_t> clock =
            protocol::int32FromWide(rows.asInteger(fields[kClockNumber]));
        if (!clock) RaiseError(reply::kFailed, protocol::badNumberText("CLOCK_NUMBER"));
        const std::optional<int32_t> card =
            protocol::int32FromWide(rows.asInteger(fields[kCardNumber]));
        if (!card) RaiseError(reply::kFailed, protocol::badNumberText("CARD_NUMBER"));
        punch.clockNumber = *clock;
        punch.cardNumber = *card;
        // Reduced to its second before the key is made, so the claimed key and the stored row name
        // the same instant.
        punch.accessDateTime = server::core::punchSecond(rows.asDateTime(fields[kAccessDateTime]));
        punch.realAccess = rows.asString(fields[kRealAccess]);
        punch.changeSession = request.GetAsString(field::kChangeSession);
        punch.changeTimestamp = request.GetAsDateTime(field::kChangeTimestamp);
        keys.push_back(server::core::PunchKey::of(punch.cardNumber, punch.accessDateTime));
        punches.push_back(std::move(punch));
    }

    // The keys of the whole file are claimed in one call before the first insert; if the claim
    // fails, no punch of this request has been inserted.
    ClaimPunches(std::move(keys));
    int32_t inserted = 0;
    int32_t ignored = 0;
    for (const PunchRow& punch : punches) {
        // The UUID is tested first, so a known identifier does not reach the key table. Earlier
        // rows of the same file count as stored: of five lines, one with a stored UUID and one
        // repeating another line's card and second, three are inserted and two ignored. The two
        // totals add up to the number of rows.
        if (!UuidStored(punch.uuid) && InsertPunchUnlessStored(punch) > 0)
            ++inserted;
        else
            ++ignored;
    }
    SetUpdateKind(update::kForwardM);
    Reply().SetAsInteger("TOTAL_ITEMS", inserted);
    Reply().SetAsInteger("TOTAL_IGNORED", ignored);
}

}  // namespace server::staff
