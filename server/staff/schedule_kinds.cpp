/*
 * Describes the schedule kinds table for the generic table commands and adds what they can't do
 * alone: normalising the cycle before a write and replacing the kind's bands after it. Both steps
 * work on the same request, so what the first one changes there is what gets written. A separate
 * command reads the bands of one kind back and works out two columns the table does not store, the
 * end time and the day name. The bands live in EMPLOYEE_HOURS_KIND_DETAIL, tied to their kind by
 * HOUR_KIND_UUID.
 */
#include "server/staff/schedule_kinds.h"

#include <array>

#include "protocol/identifiers.h"
#include "protocol/mem_table.h"
#include "server/core/base/server_exception.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/objects/statement_binding.h"
#include "server/staff/row_fields.h"

namespace server::staff {
namespace {

using server::core::ColumnKind;
using server::core::TableWriteStep;
namespace update = server::core::update;
namespace reply = server::core::reply;

// The two values of KIND with a fixed cycle; any other value is treated as rotating.
constexpr int kWeekly = 1;
constexpr int kNotAnalysed = 0;
constexpr int kWeekDays = 7;

// Stored as text, so they appear in neither integerColumns nor typedColumns of the description
// below.
constexpr std::string_view kFlags[] = {"ANUL_INASISTENCIAS", "ANUL_LLEGADAS", "ANUL_SALIDAS",
                                       "LIBRE_INGRESO_EGRESO", "COMPUTAR_FERIADOS_NORMALES"};

constexpr std::string_view kAddError = "No se ha podido agregar el Tipo de Horario.";
constexpr std::string_view kUpdateError = "No se ha podido modificar el Tipo de Horario.";

// The cycle follows the kind: none for a kind not analysed, always seven
// days for a weekly one, the request's start and length for a rotating one.
// ADD stores every flag as "T" or "F"; UPDATE stores the texts as sent.
// Written into the request, so a replay stores the same row.
void normaliseKind(const TableWriteStep& step) {
    protocol::TClientServerMessage& request = step.request;
    const int kind = request.GetAsInteger("KIND");
    if (kind == kNotAnalysed || kind == kWeekly) {
        // A start date sent for a kind without a cycle start of its own is dropped here, before
        // the row is written.
        request.RemoveParam("START_DATE");
        // The empty text stands for no length at all, which is why the column is declared
        // IntegerOrNull and not as a plain integer.
        if (kind == kNotAnalysed)
            request.SetAsString("DURATION_IN_DAYS", "");
        else
            request.SetAsInteger("DURATION_IN_DAYS", kWeekDays);
    } else {
        // Writes back the number as read here, so the row and any replay get that integer and not
        // the text the client sent.
        request.SetAsInteger("DURATION_IN_DAYS", request.GetAsInteger("DURATION_IN_DAYS"));
    }
    // An update skips this, so its client has to send "T" or "F" itself.
    if (step.adding) {
        for (std::string_view flag : kFlags)
            request.SetAsString(flag, request.GetAsBoolean(flag) ? "T" : "F");
    }
}

// Replaces every band of the kind with the records of request dataset 0
// (none when the request carries no dataset). Each band gets a new key.
void replaceBands(const TableWriteStep& step) {
    protocol::TClientServerMessage& request = step.request;
    server::db::TInterfaseDataset& q = step.statement;
    // Runs after the row is written and needs the kind's key in the request, on an add as well as
    // on an update.
    const std::string kind = request.GetAsString("UUID");
    // The old bands go first and nothing is merged, so an update has to send the complete list: a
    // band the client leaves out is lost.
    q.SetSQL("DELETE FROM EMPLOYEE_HOURS_KIND_DETAIL WHERE HOUR_KIND_UUID = :HOUR_KIND_UUID");
    q.SetParamByNameAsString("HOUR_KIND_UUID", kind);
    q.ExecSQL();
    if (request.DatasetCount() == 0) return;

    // Each name serves both as the statement's parameter and as the column in the client's
    // dataset, so the two must stay spelled alike. A column the client left out is stored as 0.
    static constexpr std::array<std::string_view, 6> kMinutes = {
        "BUSQUEDA_PRE",    "BUSQUEDA_POS",   "FLEX_PREINGRESO",
        "FLEX_POSINGRESO", "FLEX_PREEGRESO", "FLEX_POSEGRESO"};
    q.SetSQL(
        "INSERT INTO EMPLOYEE_HOURS_KIND_DETAIL (UUID, HOUR_KIND_UUID, DAY_NUMBER, \"START\", "
        "DURATION, BUSQUEDA_PRE, BUSQUEDA_POS, FLEX_PREINGRESO, FLEX_POSINGRESO, FLEX_PREEGRESO, "
        "FLEX_POSEGRESO) VALUES (:UUID, :HOUR_KIND_UUID, :DAY_NUMBER, :BAND_START, :DURATION, "
        ":BUSQUEDA_PRE, :BUSQUEDA_POS, :FLEX_PREINGRESO, :FLEX_POSINGRESO, :FLEX_PREEGRESO, "
        ":FLEX_POSEGRESO)");
    protocol::MemTable& bands = request.Dataset(0);
    for (bands.first(); !bands.eof(); bands.next()) {
        // Even an unchanged band gets a different UUID on each update, so a band key read earlier
        // must not be kept as a lasting reference.
        q.SetParamByNameAsString("UUID", protocol::CreateUUID());
        q.SetParamByNameAsString("HOUR_KIND_UUID", kind);
        q.SetParamByNameAsInteger("DAY_NUMBER", rowInteger(bands, "DAY_NUMBER"));
        // A time of 00:00:00 is the zero value and is stored as NULL, which
        // readers take as midnight.
        server::core::bindDateTimeOrNull(q, "BAND_START", rowDate(bands, "START"));
        // The same rule applies to the length: a duration of zero is stored as NULL.
        server::core::bindDateTimeOrNull(q, "DURATION", rowDate(bands, "DURATION"));
        for (std::string_view minutes : kMinutes)
            q.SetParamByNameAsInteger(minutes, rowInteger(bands, minutes));
        // Stops at the first band that inserts no row, with the message of the command that is
        // running, instead of leaving a kind with part of its bands unnoticed.
        if (q.ExecSQL() < 1) {
            throw server::core::EServerProcessException(
                reply::kNotWritten, std::string(step.adding ? kAddError : kUpdateError));
        }
    }
}

}  // namespace

// The columns written are those the view selects, less the key UUID, so a new column belongs in
// both lists. It also needs an entry in integerColumns or typedColumns unless it is text, as the
// description and the five flags are. The view hides rows with STATUS 'D', and uniqueAmongLive
// goes with that: the description has to be unique among live kinds only. The bands are not part
// of this table and reach the database through afterWrite alone.
const server::core::TableDescription kScheduleKinds{
    .prefix = "TIPO_HORARIO",
    .table = "EMPLOYEE_HOURS_KIND",
    .view =
        "SELECT DESCRIPTION, UUID, DURATION_IN_DAYS, KIND, START_DATE, ANUL_INASISTENCIAS, "
        "ANUL_LLEGADAS, ANUL_SALIDAS, LIBRE_INGRESO_EGRESO, COMPUTAR_FERIADOS_NORMALES, "
        "RESTAR_NORMALES, COMPENSA_NORMALES, REDONDEO_NORMALES, REDONDEO_NORMALES_CADA, "
        "REDONDEO_EXTRAS, REDONDEO_EXTRAS_CADA, NOCTURNO_INICIO, NOCTURNO_FIN, NOCTURNO_EXTRA, "
        "LABORAL_NORMAL_MAX, LABORAL_EXTRA50_MAX, LABORAL_EXTRA100_MAX, FRANCO_NORMAL_MAX, "
        "FRANCO_EXTRA50_MAX, FRANCO_EXTRA100_MAX, FERIADO_NORMAL_MAX, FERIADO_EXTRA50_MAX, "
        "FERIADO_EXTRA100_MAX, NORMAL_MAX, EXTRA50_MAX, EXTRA100_MAX, EXTRA_MIN_PREHORA, "
        "EXTRA_MIN_POSHORA, DISTANCIA_MINIMA_FICHADAS FROM EMPLOYEE_HOURS_KIND WHERE (STATUS <> "
        "'D')",
    .keyColumn = "UUID",
    .aliases = {{"", "EMPLOYEE_HOURS_KIND"}},
    .columns = {"DESCRIPTION",
                "DURATION_IN_DAYS",
                "KIND",
                "START_DATE",
                "ANUL_INASISTENCIAS",
                "ANUL_LLEGADAS",
                "ANUL_SALIDAS",
                "LIBRE_INGRESO_EGRESO",
                "COMPUTAR_FERIADOS_NORMALES",
                "RESTAR_NORMALES",
                "COMPENSA_NORMALES",
                "REDONDEO_NORMALES",
                "REDONDEO_NORMALES_CADA",
                "REDONDEO_EXTRAS",
                "REDONDEO_EXTRAS_CADA",
                "NOCTURNO_INICIO",
                "NOCTURNO_FIN",
                "NOCTURNO_EXTRA",
                "LABORAL_NORMAL_MAX",
                "LABORAL_EXTRA50_MAX",
                "LABORAL_EXTRA100_MAX",
                "FRANCO_NORMAL_MAX",
                "FRANCO_EXTRA50_MAX",
                "FRANCO_EXTRA100_MAX",
                "FERIADO_NORMAL_MAX",
                "FERIADO_EXTRA50_MAX",
                "FERIADO_EXTRA100_MAX",
                "NORMAL_MAX",
                "EXTRA50_MAX",
                "EXTRA100_MAX",
                "EXTRA_MIN_PREHORA",
                "EXTRA_MIN_POSHORA",
                "DISTANCIA_MINIMA_FICHADAS"},
    .integerColumns = {"KIND", "RESTAR_NORMALES", "COMPENSA_NORMALES", "REDONDEO_NORMALES",
                       "REDONDEO_NORMALES_CADA", "REDONDEO_EXTRAS", "REDONDEO_EXTRAS_CADA",
                       "NOCTURNO_EXTRA", "EXTRA_MIN_PREHORA", "EXTRA_MIN_POSHORA"},
    .typedColumns = {{"DURATION_IN_DAYS", ColumnKind::IntegerOrNull},
                     {"START_DATE", ColumnKind::Date},
                     {"NOCTURNO_INICIO", ColumnKind::DateTime},
                     {"NOCTURNO_FIN", ColumnKind::DateTime},
                     {"DISTANCIA_MINIMA_FICHADAS", ColumnKind::DateTime},
                     {"LABORAL_NORMAL_MAX", ColumnKind::Float},
                     {"LABORAL_EXTRA50_MAX", ColumnKind::Float},
                     {"LABORAL_EXTRA100_MAX", ColumnKind::Float},
                     {"FRANCO_NORMAL_MAX", ColumnKind::Float},
                     {"FRANCO_EXTRA50_MAX", ColumnKind::Float},
                     {"FRANCO_EXTRA100_MAX", ColumnKind::Float},
                     {"FERIADO_NORMAL_MAX", ColumnKind::Float},
                     {"FERIADO_EXTRA50_MAX", ColumnKind::Float},
                     {"FERIADO_EXTRA100_MAX", ColumnKind::Float},
                     {"NORMAL_MAX", ColumnKind::Float},
                     {"EXTRA50_MAX", ColumnKind::Float},
                     {"EXTRA100_MAX", ColumnKind::Float}},
    .nameField = "DESCRIPTION",
    .uniqueColumn = "DESCRIPTION",
    .uniqueText = "Ya existe un Tipo de Horario con esa descripcion.",
    .uniqueAmongLive = true,
    .defaults = server::core::DefaultsForm::A,
    .updateRepliesUUID = true,
    .updateKind = update::kForwardM,
    .deleteKind = update::kForwardT,
    .beforeWrite = normaliseKind,
    .afterWrite = replaceBands,
    .findColumn1 = "DESCRIPTION",
    .addLabel = "Alta de tipo de Horario ",
    .addError = kAddError,
    .updateError = kUpdateError,
    .deleteError = "No se ha podido eliminar el Tipo de Horario.",
};

// Counts from Sunday as 0 and wraps after seven days, so a rotating cycle longer than a week still
// gets names. Day 9 with offset 1 gives 10 % 7 = 3, "Miercoles". The views returned point to
// literals and stay valid.
std::string_view scheduleDayName(int64_t day, int64_t offset) {
    static constexpr std::string_view kNames[] = {"Domingo", "Lunes",   "Martes", "Miercoles",
                                                  "Jueves",  "Viernes", "Sabado"};
    // The remainder keeps the sign of the sum, so a negative one could index before the array; it
    // gives an empty name instead.
    const int64_t r = (day + offset) % kWeekDays;
    return r < 0 ? std::string_view() : kNames[r];
}

// Adds the length to the start and keeps the time of day. A band from 22:00 lasting 8 hours gives
// 108,000,000 ms, less one day of 86,400,000, which is 21,600,000 or 06:00. The second addition
// and remainder bring a negative sum back into the day.
int64_t bandEndOfDayMs(int64_t startMs, int64_t durationMs) {
    constexpr int64_t kDay = protocol::DateTime::kMsPerDay;
    return (((startMs + durationMs) % kDay) + kDay) % kDay;
}

void TServerObjectTIPO_HORARIO_FRANJAS::Execute() {
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // The two CAST columns are placeholders: they give the reply's dataset a TIME_END and a
    // DAY_NAME of the right type, which the loop below fills in. The order by day and start is the
    // order the client receives.
    SetSQL(0,
           "SELECT UUID, DAY_NUMBER, \"START\", DURATION, CAST('00:00:00' AS TIME) TIME_END, "
           "CAST('' AS VARCHAR(50)) DAY_NAME, BUSQUEDA_PRE, BUSQUEDA_POS, FLEX_PREINGRESO, "
           "FLEX_POSINGRESO, FLEX_PREEGRESO, FLEX_POSEGRESO FROM EMPLOYEE_HOURS_KIND_DETAIL "
           "WHERE HOUR_KIND_UUID = :HOUR_KIND_UUID ORDER BY DAY_NUMBER, \"START\"");
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetParamByNameAsString("HOUR_KIND_UUID", Request().GetAsString("HOUR_KIND_UUID"));
    q.Open();
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();

    // The end is a clock time: a band past midnight shows the next day's.
    const int64_t offset = Request().GetAsInteger("INIT_DAY");
    // The rows are changed in the reply itself, so this has to come after the load; the query is
    // closed by then.
    protocol::MemTable& bands = Reply().Dataset(0);
    const int end = bands.fieldIndex("TIME_END");
    const int name = bands.fieldIndex("DAY_NAME");
    for (bands.first(); !bands.eof(); bands.next()) {
        // A NULL start or duration reads as zero, so a band without a duration ends at the time it
        // starts.
        const int64_t endMs = bandEndOfDayMs(rowDate(bands, "START").timeOfDayMs(),
                                             rowDate(bands, "DURATION").timeOfDayMs());
        bands.setDateTime(end, protocol::DateTime::fromMilliseconds(endMs));
        bands.setString(name, scheduleDayName(rowInteger(bands, "DAY_NUMBER"), offset));
    }
    // The loop leaves the dataset past its last row; this puts it back on the first.
    bands.first();
}

}  // namespace server::staff
