/*
 * Defines how terminals are listed, checked and stored, as one table description with two hooks,
 * plus three commands of the same family. The hook before a write refuses a bad export file name
 * or a clock number in use by raising; the one after it replaces the terminal's events with those
 * of the request. Both hooks are handed a statement through the write step, and each gives it its
 * own SQL before running it. The events command reads back the rows that the second hook stored.
 */
#include "server/terminals/clock_devices_table.h"

#include "protocol/identifiers.h"
#include "protocol/latin1.h"
#include "protocol/mem_table.h"
#include "server/core/base/server_exception.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/punches/export_file.h"

namespace server::terminals {

namespace {

using server::core::ColumnKind;
using server::core::DefaultsForm;
using server::core::LabelName;
using server::core::TableDescription;
namespace update = server::core::update;
namespace reply = server::core::reply;

// Shared by the table's add error and by an event row that could not be inserted.
constexpr std::string_view kNotWrittenAdd = "No se ha podido agregar el dispositivo.";

// Refuses an export file name that would leave the export folder (checked
// again, against the real folder, when a line is written).
void checkExportName(const server::core::TableWriteStep& step) {
    const std::string name = step.request.GetAsString("EXPORT_FILENAME");
    // An empty name is allowed and skips the check.
    if (name.empty()) return;
    // The folder serves only as a base to test the name against; nothing is opened here, and the
    // resulting path is not kept.
    if (!server::core::exportFileUnder("/export", name)) {
        throw server::core::EServerProcessException(
            reply::kNotWritten,
            protocol::utf8ToLatin1("El nombre del fichero de exportación no es válido: ") + name);
    }
}

// Punches reach their terminal by its number: a number that another live
// terminal already has is refused, naming that terminal. Runs after the
// table's description test, under its lock row, so two saves at once see
// each other's number.
void checkClockNumber(const server::core::TableWriteStep& step) {
    server::db::TInterfaseDataset& q = step.statement;
    // Leaving out the request's own UUID lets a terminal be saved again with its number unchanged.
    // Rows with status 'D' are ignored, so a deleted terminal's number can be given out again.
    q.SetSQL(
        "SELECT FIRST 1 DESCRIPTION FROM CLOCK_DEVICES WHERE CLOCK_NUMBER = :CLOCK_NUMBER AND "
        "UUID <> :UUID AND STATUS <> 'D'");
    q.ClearParams();
    q.SetParamByNameAsInteger("CLOCK_NUMBER", step.request.GetAsInteger("CLOCK_NUMBER"));
    q.SetParamByNameAsString("UUID", step.request.GetAsString("UUID"));
    q.Open();
    const bool taken = !q.Eof();
    // The name is copied while the row is still open, because the query is closed before the
    // exception is raised.
    const std::string other = taken ? q.FieldAsString(0) : std::string();
    q.Close();
    if (taken) {
        throw server::core::EServerProcessException(
            reply::kDuplicate, "Ya existe un dispositivo con ese numero de reloj: " + other + ".");
    }
}

// The name test needs no query and comes first, so a request that fails both tests is refused for
// its file name.
void beforeWrite(const server::core::TableWriteStep& step) {
    checkExportName(step);
    checkClockNumber(step);
}

// The terminal's events: all deleted, then the request's rows with new keys,
// pending to be written to the terminal.
void saveEvents(const server::core::TableWriteStep& step) {
    const std::string clock = step.request.GetAsString("UUID");
    server::db::TInterfaseDataset& q = step.statement;
    q.SetSQL("DELETE FROM CLOCK_EVENTS WHERE CLOCK_UUID = :CLOCK_UUID");
    q.SetParamByNameAsString("CLOCK_UUID", clock);
    // The delete runs before the dataset is looked at: a save without an active dataset leaves the
    // terminal with no events.
    q.ExecSQL();
    protocol::MemTable& events = step.request.Dataset(0);
    if (!events.active()) return;
    // Positions are looked up once for all rows. A negative one means the client did not send that
    // column, and its parameter is then left unset.
    const int description = events.fieldIndex("DESCRIPTION");
    const int number = events.fieldIndex("DEVICE_NUMBER");
    const int days = events.fieldIndex("DAYS");
    const int position = events.fieldIndex("POSITION");
    const int start = events.fieldIndex("START_TIME");
    const int duration = events.fieldIndex("DURATION");
    // POSITION is quoted because it is also an SQL keyword. The last two values are fixed: every
    // row starts as pending for the terminal and with status 'A'.
    q.SetSQL(
        "INSERT INTO CLOCK_EVENTS (UUID, DESCRIPTION, DEVICE_NUMBER, DAYS, \"POSITION\", "
        "START_TIME, DURATION, CLOCK_UUID, DEVICE_UPDATE_PENDING, STATUS) VALUES (:UUID, "
        ":DESCRIPTION, :DEVICE_NUMBER, :DAYS, :POSITION, :START_TIME, :DURATION, :CLOCK_UUID, "
        "'T', 'A')");
    for (events.first(); !events.eof(); events.next()) {
        // Needed for each row, since the setters below skip absent and NULL values: without it, a
        // row with no DURATION could be stored with that of the row before. It is also why
        // CLOCK_UUID is set again each time.
        q.ClearParams();
        q.SetParamByNameAsString("UUID", protocol::CreateUUID());
        if (description >= 0 && !events.isNull(description)) {
            q.SetParamByNameAsString("DESCRIPTION", events.asString(description));
        }
        if (number >= 0 && !events.isNull(number)) {
            q.SetParamByNameAsInteger("DEVICE_NUMBER",
                                      static_cast<int32_t>(events.asInteger(number)));
        }
        if (days >= 0 && !events.isNull(days))
            q.SetParamByNameAsString("DAYS", events.asString(days));
        if (position >= 0 && !events.isNull(position)) {
            q.SetParamByNameAsInteger("POSITION", static_cast<int32_t>(events.asInteger(position)));
        }
        if (start >= 0 && !events.isNull(start)) {
            q.SetParamByNameAsDateTime("START_TIME", events.asDateTime(start));
        }
        if (duration >= 0 && !events.isNull(duration)) {
            q.SetParamByNameAsDateTime("DURATION", events.asDateTime(duration));
        }
        q.SetParamByNameAsString("CLOCK_UUID", clock);
        // Each insert must report exactly one row; anything else raises, and the events after it
        // are not tried.
        if (q.ExecSQL() != 1) {
            throw server::core::EServerProcessException(reply::kNotWritten,
                                                        std::string(kNotWrittenAdd));
        }
    }
}

}  // namespace

// The LEFT JOIN keeps terminals that have no export mask. The two mask texts exist only in the
// view; what is stored is EXPORT_MASK_UUID. A new column belongs in .columns and, when it is not
// text, also in .integerColumns or .typedColumns. The two intervals are date-times because they
// are kept as times of day: 00:05:00 stands for 300 seconds. AUTOEXPORT stays a text, "T" meaning
// yes.
const TableDescription kClockDevices{
    .prefix = "MULTI_CLOCK",
    .table = "CLOCK_DEVICES",
    .view =
        "SELECT D.*, M.DESCRIPTION EXPORT_MASK_DESC, M.MASK EXPORT_MASK_MASK FROM CLOCK_DEVICES "
        "D LEFT JOIN EMPLOYEE_ACCESSES_MASK_TYPES M ON (D.EXPORT_MASK_UUID=M.UUID) WHERE "
        "(D.STATUS <> 'D')",
    .keyColumn = "D.UUID",
    .aliases = {{"D", "CLOCK_DEVICES"}, {"M", "EMPLOYEE_ACCESSES_MASK_TYPES"}},
    .columns = {"DESCRIPTION", "CLOCK_NUMBER", "DEVICE_MODEL", "COM_PORT", "IP", "SERIAL_NUMBER",
                "NAME_INTERNAL", "NAME_EXTERNAL", "DOWNLOAD_EVENTS_INTERVAL",
                "VERIFY_TIME_INTERVAL", "VERIFY_TIME_ACTION", "AUTOEXPORT", "EXPORT_MASK_UUID",
                "EXPORT_FILENAME", "DEVICE_MODEL_ID"},
    .integerColumns = {"CLOCK_NUMBER", "VERIFY_TIME_ACTION", "DEVICE_MODEL_ID"},
    .typedColumns = {{"DOWNLOAD_EVENTS_INTERVAL", ColumnKind::DateTime},
                     {"VERIFY_TIME_INTERVAL", ColumnKind::DateTime}},
    .nameField = "DESCRIPTION",
    .uniqueColumn = "DESCRIPTION",
    .uniqueText = "Ya existe un dispositivo con esa descripcion.",
    .uniqueAmongLive = true,
    .uniqueBlankIsFree = false,
    .defaults = DefaultsForm::A,
    .updateRepliesUUID = true,
    .updateKind = update::kForwardT,
    .beforeWrite = beforeWrite,
    .afterWrite = saveEvents,
    .addLabel = "Alta de Reloj ",
    .addLabelName = LabelName::Quoted,
    .addError = kNotWrittenAdd,
    .updateError = "No se ha podido modificar el dispositivo.",
    .deleteError = "No se ha podido borrar el dispositivo.",
};

void TServerObjectMULTI_CLOCK_INFO::Execute() {
    // The base class builds the reply first; the server's time is then added to it, whatever code
    // it carries.
    TTableInfoServer::Execute();
    Reply().SetAsDateTime("SERVER_CLOCK", protocol::DateTime::now());
}

void TServerObjectMULTI_CLOCK_UPDATE::Execute() {
    // Without a session the command ends here with kSuccess and writes nothing; neither hook runs.
    if (!Session()) {
        Reply().Code = reply::kSuccess;
        return;
    }
    TTableUpdateServer::Execute();
}

void TServerObjectMULTI_CLOCK_EVENTS::Execute() {
    // A UUID without events, or one that does not exist, is not an error: the reply is a success
    // with no rows.
    Reply().Code = reply::kSuccess;
    BindStatement(0);
    // There is no ORDER BY, so the order of the rows is not guaranteed; a client that needs one
    // must sort them itself, by POSITION for instance.
    SetSQL(0, "SELECT * FROM CLOCK_EVENTS WHERE CLOCK_UUID=:CLOCK_UUID");
    server::db::TInterfaseDataset& q = Statement(0);
    q.SetParamByNameAsString("CLOCK_UUID", Request().GetAsString("CLOCK_UUID"));
    q.Open();
    // The rows go into dataset 0, the same place from which saveEvents takes them when the
    // terminal is saved.
    server::db::LoadDatasetFromQuery(Reply(), 0, q);
    q.Close();
}

}  // namespace server::terminals
