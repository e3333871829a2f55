/*
 * Describes the two holiday tables for the generic table commands and generates the dated holidays
 * of one year. Execute first makes sure the request carries the rows to write, building them from
 * the live definitions when it is a fresh request, and then swaps them for the year's earlier
 * generated rows. The request is the shared state: its change session, timestamp, STATUS and
 * dataset 0 are filled first and read back by the writing step. A definition that is not valid in
 * the year stops the run before HOLIDAYS_YEAR is touched.
 */
#include "server/staff/holidays.h"

#include <chrono>
#include <string>

#include "protocol/latin1.h"
#include "protocol/mem_table.h"
#include "server/core/db/interfase_dataset.h"
#include "server/staff/holiday_calendar.h"
#include "server/staff/row_fields.h"

namespace server::staff {
namespace {

using server::core::ColumnKind;
using server::core::DefaultsForm;
using server::core::LabelName;
using server::core::TableDescription;
namespace update = server::core::update;
namespace reply = server::core::reply;

constexpr int kDescriptionLength = 50;
constexpr int kUuidLength = 22;

constexpr std::string_view kDuplicate = "Ya existe una feriado con esa descripción.";
constexpr std::string_view kAddLabel = "Alta de feriado ";
constexpr std::string_view kUpdateLabel = "Modificación de feriado ";
constexpr std::string_view kAddError = "No se ha podido agregar el feriado.";
constexpr std::string_view kUpdateError = "No se ha podido modificar el feriado.";
constexpr std::string_view kDeleteError = "No se ha podido eliminar el feriado.";

}  // namespace

const TableDescription kHolidays{
    .prefix = "HOLIDAYS",
    .table = "HOLIDAYS",
    .view = "select * from holidays where status<>'D'",
    .keyColumn = "UUID",
    .aliases = {{"", "HOLIDAYS"}},
    .columns = {"DESCRIPTION", "REFERENCE_DAY", "REFERENCE_MONTH", "MOVILITY_RULE"},
    .integerColumns = {"REFERENCE_DAY", "REFERENCE_MONTH"},
    .nameField = "DESCRIPTION",
    .uniqueColumn = "DESCRIPTION",
    .uniqueText = kDuplicate,
    .uniqueAmongLive = true,
    .uniqueBlankIsFree = true,
    .defaults = DefaultsForm::A,
    .updateKind = update::kForwardT,
    .findColumn1 = "DESCRIPTION",
    .addLabel = kAddLabel,
    .updateLabel = kUpdateLabel,
    .addLabelName = LabelName::DoubleQuoted,
    .updateLabelName = LabelName::DoubleQuoted,
    .addError = kAddError,
    .updateError = kUpdateError,
    .deleteError = kDeleteError,
    .trimInfoArguments = true,
};

// The left join keeps dated holidays that have no definition, with a null holiday_desc. Both
// tables have UUID, DESCRIPTION and STATUS columns, so the key and the find columns must carry
// their alias.
const TableDescription kHolidaysYear{
    .prefix = "HOLIDAYS_YEAR",
    .table = "HOLIDAYS_YEAR",
    .view =
        "select a.*, b.description holiday_desc from HOLIDAYS_YEAR a left join holidays b on "
        "(a.holiday_uuid=b.uuid) where a.status<>'D'",
    .keyColumn = "A.UUID",
    .aliases = {{"A", "HOLIDAYS_YEAR"}, {"B", "HOLIDAYS"}},
    .columns = {"DESCRIPTION", "DAY_DATE", "HOLIDAY_UUID"},
    .typedColumns = {{"DAY_DATE", ColumnKind::Date}},
    .nameField = "DESCRIPTION",
    .uniqueColumn = "DESCRIPTION",
    .uniqueText = kDuplicate,
    .uniqueAmongLive = true,
    .uniqueBlankIsFree = true,
    .defaults = DefaultsForm::A,
    .updateKind = update::kForwardT,
    .findColumn1 = "A.DESCRIPTION",
    .findColumn2 = "B.DESCRIPTION",
    .addLabel = kAddLabel,
    .updateLabel = kUpdateLabel,
    .addLabelName = LabelName::DoubleQuoted,
    .updateLabelName = LabelName::DoubleQuoted,
    .addError = kAddError,
    .updateError = kUpdateError,
    .deleteError = kDeleteError,
    .mergesFilter = true,
    .trimInfoArguments = true,
};

TServerObjectHOLIDAYS_CREATE::TServerObjectHOLIDAYS_CREATE() : TTableServerBase(kHolidaysYear) {}

void TServerObjectHOLIDAYS_CREATE::Execute() {
    protocol::TClientServerMessage& request = Request();
    // The literal holds a non-ASCII letter and is converted to Latin-1; the YEAR text is appended
    // as it came.
    request.SetDefaultDescription(protocol::utf8ToLatin1("Creación de feriados para el año \"") +
                                  request.GetAsString("YEAR") + "\"");
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    const int year = request.GetAsInteger("YEAR");
    // A request that already has a change session is taken as it stands: its dataset 0 is written
    // with the UUIDs it holds. Rebuilding it would give the rows new UUIDs and follow the
    // definitions of today.
    if (request.GetAsString(protocol::field::kChangeSession).empty()) {
        StampRequest();
        // ReplaceGeneratedHolidays binds this STATUS to each row it inserts.
        request.SetAsString("STATUS", "A");
        BuildProposal(year);
    }
    ReplaceGeneratedHolidays(year);
    SetUpdateKind(update::kForwardT);
    Reply().SetAsString("RESULT_MSG", "Se han creado los feriados con exito!");
}

void TServerObjectHOLIDAYS_CREATE::BuildProposal(int year) {
    protocol::MemTable& proposal = Request().Dataset(0);
    proposal.clearFieldDefs();
    proposal.addFieldDef({"UUID", protocol::FieldType::String, kUuidLength});
    proposal.addFieldDef({"DESCRIPTION", protocol::FieldType::String, kDescriptionLength});
    proposal.addFieldDef({"DAY_DATE", protocol::FieldType::DateTime});
    proposal.addFieldDef({"HOLIDAY_UUID", protocol::FieldType::String, kUuidLength});
    proposal.open();

    // Fields are read by position below: 0 uuid, 1 description, 2 rule, 3 day, 4 month. A change
    // to this column list must change those indexes too.
    SetSQL(0,
           "select uuid,description,movility_rule,reference_day,reference_month from holidays "
           "where status<>'D' order by reference_month, reference_day, uuid");
    server::db::TInterfaseDataset& q = Statement(0);
    q.Open();
    if (q.Eof()) {
        q.Close();
        RaiseTableError(reply::kNotWritten, "No hay ninguna definición de feriados.");
    }
    for (; !q.Eof(); q.Next()) {
        const std::string description = q.FieldAsString(1);
        // Month (4) goes before day (3), against the order of the select. A null rule is passed as
        // empty text and so becomes NearestMondayOrFriday.
        const auto days =
            holidaysInYear(year, q.FieldAsInteger(4), q.FieldAsInteger(3),
                           mobilityRuleOf(q.FieldIsNull(2) ? "" : q.FieldAsString(2)));
        // One bad definition refuses the whole year: 29 February raises here for 2023, even though
        // the other definitions are valid. The query is closed first because the raise leaves the
        // method.
        if (!days) {
            q.Close();
            RaiseError(reply::kNotWritten, "La fecha de referencia del feriado " +
                                               QuoteOrNull(description) +
                                               protocol::utf8ToLatin1(" no es válida en el año ") +
                                               std::to_string(year) + ".");
        }
        // A definition can give no row, one row or two, depending on how its moves cross the turn
        // of the year.
        for (const std::chrono::year_month_day& day : *days) {
            proposal.append();
            setRowText(proposal, "UUID", NewUUID());
            // The year is added and the text cut to the field width: a description of 45
            // characters still fits whole with a four-digit year (45 + 5 = 50).
            setRowText(proposal, "DESCRIPTION",
                       (description + " " + std::to_string(year)).substr(0, kDescriptionLength));
            proposal.setDateTime(proposal.fieldIndex("DAY_DATE"),
                                 protocol::DateTime::fromDate(static_cast<int>(day.year()),
                                                              static_cast<unsigned>(day.month()),
                                                              static_cast<unsigned>(day.day())));
            setRowText(proposal, "HOLIDAY_UUID", q.FieldAsString(0));
        }
    }
    q.Close();
    proposal.first();
}

void TServerObjectHOLIDAYS_CREATE::ReplaceGeneratedHolidays(int year) {
    protocol::TClientServerMessage& request = Request();
    // One generation at a time per company: a second one waits for the
    // first to commit and then replaces its rows.
    server::core::lockCheckedWrites(RawQuery(1), "HOLIDAYS_YEAR");

    const std::string session = request.GetAsString(protocol::field::kChangeSession);
    const protocol::DateTime stamp = request.GetAsDateTime(protocol::field::kChangeTimestamp);
    // The old rows are chosen by the year of their own date, the same measure holidaysInYear uses,
    // so the rows retired and the rows inserted cover the same range. Rows without a holiday_uuid
    // do not come from a definition and stay as they are.
    SetSQL(0,
           "update HOLIDAYS_YEAR set status=:status, change_session=:change_session, "
           "change_timestamp=:change_timestamp where extract(year from day_date)=:year and "
           "holiday_uuid is not null");
    SetParamString(0, "status", false, "D");
    SetParamString(0, "change_session", true, session);
    SetParamDateTimeOrNull(0, "change_timestamp", stamp);
    SetParamInteger(0, "year", year);
    ExecStatement(0);

    // The insert text is set once and its parameters are bound again for each row.
    SetSQL(0,
           "insert into HOLIDAYS_YEAR (UUID, Description, day_date, holiday_uuid, status, "
           "change_session, change_timestamp) values (:UUID, :Description, :day_date, "
           ":holiday_uuid, :status, :change_session, :change_timestamp)");
    // The soft delete above has already run at this point, so a stamped request without a dataset
    // ends with the year's generated rows retired and none added.
    if (request.DatasetCount() == 0) return;
    protocol::MemTable& proposal = request.Dataset(0);
    for (proposal.first(); !proposal.eof(); proposal.next()) {
        SetParamString(0, "UUID", true, rowText(proposal, "UUID"));
        SetParamString(0, "Description", true, rowText(proposal, "DESCRIPTION"));
        SetParamDateTimeOrNull(0, "day_date", rowDate(proposal, "DAY_DATE"));
        SetParamString(0, "holiday_uuid", true, rowText(proposal, "HOLIDAY_UUID"));
        SetParamString(0, "status", true, request.GetAsString("STATUS"));
        // Retired and inserted rows share one session and timestamp, read from the request rather
        // than from the clock, so a replay writes the same values.
        SetParamString(0, "change_session", true, session);
        SetParamDateTimeOrNull(0, "change_timestamp", stamp);
        ExecStatement(0);
    }
    proposal.first();
}

}  // namespace server::staff
