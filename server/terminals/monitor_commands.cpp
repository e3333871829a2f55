/*
 * Answers the live monitor from the database and from the company's terminal controller. The start
 * command first lists the registered terminals in dataset 0, then fills two datasets from queries,
 * and at last returns to dataset 0 to add each terminal's latest punch. Its queries share
 * statement 0, so each is closed before the next SQL is set. The event command reads a single
 * punch with its terminal and card holder. Both use the same join text to find who held the card
 * at the punch's instant.
 */
#include "server/terminals/monitor_commands.h"

#include <string>

#include "protocol/ascii.h"
#include "protocol/mem_table.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/punches/card_validity.h"
#include "server/terminals/multi_clock_controller.h"
#include "server/terminals/multi_clock_device.h"

namespace server::terminals {

namespace reply = server::core::reply;
using protocol::DateTime;
using protocol::FieldType;
using server::core::cardCoversInstant;

namespace {

constexpr int kLatestPunches = 100;

// Dataset 0's fields.
enum TerminalField { kId, kUuid, kModelId, kDescription, kLastReception, kClockTime, kLastAccess };

// The card row T that held punch EA's number at its instant, its employee
// E, person P and sector S.
std::string holderJoins(std::string_view punch) {
    // The alias is pasted into the SQL as it comes, so it must be a literal of the code, not
    // request text.
    const std::string p(punch);
    // The joins are all LEFT, so a punch on a card nobody held still gives a row, with a null
    // person and sector. The punch stays a single row only while one card row not deleted covers
    // its instant.
    return " LEFT JOIN EMPLOYEE_CARDS T ON (T.CARD_NUMBER = " + p +
           ".CARD_NUMBER AND T.STATUS <> 'D' AND " +
           cardCoversInstant("T", p + ".ACCESS_DATETIME") +
           ") LEFT JOIN EMPLOYEES E ON (E.UUID = T.EMPLOYEE_UUID) LEFT JOIN PERSONS P ON (P.UUID = "
           "T.EMPLOYEE_UUID) LEFT JOIN EMPLOYEE_SECTORS S ON (S.UUID = E.EMPLOYEE_SECTOR_UUID)";
}

}  // namespace

// --- MONITOR_START

void TServerObjectMULTI_CLOCK_MONITOR_START::ListTerminals() {
    protocol::MemTable& terminals = Reply().Dataset(0);
    terminals.clearFieldDefs();
    // The definitions must follow the order of TerminalField, whose values are the column indexes
    // used by the setters: DESCRIPCION is defined fourth and kDescription is 3.
    terminals.addFieldDef({"ID", FieldType::Integer});
    terminals.addFieldDef({"UUID", FieldType::String, 22});
    terminals.addFieldDef({"DEVICE_MODEL_ID", FieldType::Integer});
    terminals.addFieldDef({"DESCRIPCION", FieldType::String, 50});
    terminals.addFieldDef({"LASTRECEPTION", FieldType::DateTime});
    terminals.addFieldDef({"CLOCKTIME", FieldType::DateTime});
    terminals.addFieldDef({"LAST_ACCESS", FieldType::String, 22});
    terminals.open();
    TMultiClockController* controller = Company() ? Company()->ClockController() : nullptr;
    // Without a company or a controller the dataset is answered open, with its columns and no
    // rows.
    if (!controller) return;
    // Read once, so that the clocks of all terminals are computed from the same instant.
    const DateTime now = DateTime::now();
    // A copy taken under the controller's device-list lock; each device's
    // monitor state is read under its own lock.
    for (const TMultiClockDevice* device : controller->Devices()) {
        terminals.append();
        terminals.setInteger(kId, device->ClockNumber());
        terminals.setString(kUuid, device->UUID());
        terminals.setInteger(kModelId, device->ModelId());
        // Cut to the width declared for the column.
        terminals.setString(kDescription, device->Description().substr(0, 50));
        terminals.setDateTime(kLastReception, device->LastReception());
        // The terminal's time is the server's plus the offset: 90000 ms at 10:00:00 shows
        // 10:01:30. An offset of 0 counts as unknown and writes an empty date.
        const int64_t offset = device->ClockOffsetMs();
        terminals.setDateTime(kClockTime, offset != 0 ? addMs(now, offset) : DateTime());
    }
}

// Needs the rows made by ListTerminals and matches them by UUID; a terminal without a match keeps
// its LAST_ACCESS unset.
void TServerObjectMULTI_CLOCK_MONITOR_START::MarkLastAccesses() {
    SetSQL(0,
           "SELECT CD.UUID, (SELECT FIRST 1 EA.UUID FROM EMPLOYEE_ACCESSES EA WHERE "
           "EA.CLOCK_NUMBER = CD.CLOCK_NUMBER AND EA.STATUS = 'A' ORDER BY EA.ACCESS_DATETIME "
           "DESC) ACCESS_UUID FROM CLOCK_DEVICES CD WHERE CD.STATUS = 'A'");
    protocol::MemTable& terminals = Reply().Dataset(0);
    server::db::TInterfaseDataset& q = Statement(0);
    for (q.Open(); !q.Eof(); q.Next()) {
        // A terminal without active punches comes with a null punch key.
        if (q.FieldIsNull(1)) continue;
        // A key shorter than its CHAR column comes back padded.
        const std::string terminal = protocol::trimSpaces(q.FieldAsString(0));
        // The scan goes on after a match, so rows sharing a UUID would each get the key.
        for (terminals.first(); !terminals.eof(); terminals.next()) {
            if (terminals.text(kUuid) == terminal)
                terminals.setString(kLastAccess, q.FieldAsString(1));
        }
    }
    q.Close();
    // The scans leave the cursor past the last row; it goes back to the start for the next reader.
    terminals.first();
}

void TServerObjectMULTI_CLOCK_MONITOR_START::Execute() {
    Request().SetDefaultDescription("Inicio de Monitoreo de Dispositivos");
    // The same instant limits the punch list and is answered as NOW.
    const DateTime now = DateTime::now();
    BindStatement(0);
    ListTerminals();

    // The terminal's name comes from a subselect and not from a join: when several active
    // terminals share a clock number the punch is still listed once, under the one changed last,
    // and with no active terminal EQUIPO is null.
    SetSQL(0, "SELECT FIRST " + std::to_string(kLatestPunches) +
                  " (SELECT FIRST 1 CD.DESCRIPTION FROM CLOCK_DEVICES CD WHERE CD.CLOCK_NUMBER = "
                  "EA.CLOCK_NUMBER AND CD.STATUS = 'A' ORDER BY CD.CHANGE_TIMESTAMP DESC) EQUIPO, "
                  "EA.ACCESS_DATETIME, EA.CARD_NUMBER, P.NAME EMPLEADO, S.DESCRIPTION SECTOR, "
                  "EA.UUID FROM EMPLOYEE_ACCESSES EA" +
                  holderJoins("EA") +
                  " WHERE EA.STATUS = 'A' AND EA.ACCESS_DATETIME < :NOW ORDER BY "
                  "EA.ACCESS_DATETIME DESC");
    // Punches dated at or after this instant, as a terminal whose clock runs fast can send, stay
    // out of the list.
    SetParamDateTimeOrNull(0, "NOW", now);
    Statement(0).Open();
    server::db::LoadDatasetFromQuery(Reply(), 1, Statement(0));
    Statement(0).Close();

    // Each active employee's latest punch, whatever its status, on a card
    // row that covered it, at a terminal not deleted.
    SetSQL(0,
           "SELECT P.NAME NOMBRE, L.ACCESS_DATETIME ultimo_acceso_fechahora, L.DESCRIPTION "
           "ULTIMO_ACCESO_EQUIPO, E.UUID FROM EMPLOYEES E LEFT JOIN PERSONS P ON (P.UUID = "
           "E.UUID) LEFT JOIN (SELECT T.EMPLOYEE_UUID, EA.ACCESS_DATETIME, CD.DESCRIPTION, "
           "ROW_NUMBER() OVER (PARTITION BY T.EMPLOYEE_UUID ORDER BY EA.ACCESS_DATETIME DESC, "
           "CD.CHANGE_TIMESTAMP DESC) LATEST FROM EMPLOYEE_ACCESSES EA INNER JOIN EMPLOYEE_CARDS "
           "T ON (T.CARD_NUMBER = EA.CARD_NUMBER AND T.STATUS <> 'D' AND " +
               cardCoversInstant("T", "EA.ACCESS_DATETIME") +
               ") INNER JOIN CLOCK_DEVICES CD ON (CD.CLOCK_NUMBER = EA.CLOCK_NUMBER AND CD.STATUS "
               "<> 'D')) L ON (L.EMPLOYEE_UUID = E.UUID AND L.LATEST = 1) WHERE E.STATUS = 'A' "
               "ORDER BY P.NAME");
    // ROW_NUMBER ranks each employee's punches, newest first and then by the terminal changed
    // last, and LATEST = 1 keeps one of them. The condition stands in the LEFT JOIN and not in the
    // WHERE, so an employee without punches keeps a row with nulls. The alias in lower case is
    // answered in upper case, as unquoted names are folded.
    Statement(0).Open();
    server::db::LoadDatasetFromQuery(Reply(), 2, Statement(0));
    Statement(0).Close();

    // Runs last because it replaces the SQL of statement 0 and writes into rows that already
    // exist.
    MarkLastAccesses();
    Reply().SetAsDateTime("NOW", now);
    Reply().Code = reply::kSuccess;
}

// --- MONITOR_EVENT

void TServerObjectMULTI_CLOCK_MONITOR_EVENT::Execute() {
    BindStatement(0);
    // The INNER JOIN leaves out a punch whose clock number has no active terminal; FIRST 1 with
    // the descending order picks the terminal changed last when several share the number. The
    // field indexes below follow this select list, so a column added in the middle shifts them.
    SetSQL(0,
           "SELECT FIRST 1 CD.DESCRIPTION DEVICE_NAME, EA.ACCESS_DATETIME, EA.CARD_NUMBER, P.NAME "
           "EMPLEADO, S.DESCRIPTION SECTOR, E.EMPLOYEE_IMAGE, E.UUID FROM EMPLOYEE_ACCESSES EA "
           "INNER JOIN CLOCK_DEVICES CD ON (CD.CLOCK_NUMBER = EA.CLOCK_NUMBER AND CD.STATUS = "
           "'A')" +
               holderJoins("EA") + " WHERE EA.UUID = :UUID ORDER BY CD.CHANGE_TIMESTAMP DESC");
    SetParamString(0, "UUID", false, Request().GetAsString("UUID"));
    server::db::TInterfaseDataset& q = Statement(0);
    q.Open();
    protocol::TClientServerMessage& answer = Reply();
    if (q.Eof()) {
        // No active terminal has the punch's clock number (or no such
        // punch): nothing to show.
        answer.SetAsString("DEVICE_NAME", "");
        // The same names are answered as for a punch that was found, so the client reads one shape
        // of reply.
        answer.SetAsDateTime("FECHA", DateTime());
        answer.SetAsInteger("TARJETA", 0);
        answer.SetAsString("EMPLEADO", "");
        answer.SetAsString("SECTOR", "");
        answer.SetAsString("EMPLEADO_UUID", "");
        answer.SetAsBoolean("TIENE_FOTO", false);
    } else {
        answer.SetAsString("DEVICE_NAME", q.FieldAsString(0));
        answer.SetAsDateTime("FECHA", q.FieldAsDateTime(1));
        answer.SetAsInteger("TARJETA", q.FieldAsInteger(2));
        // A punch on a card without a holder also reaches this branch: its name, sector and
        // employee key are null in the query.
        answer.SetAsString("EMPLEADO", q.FieldAsString(3));
        answer.SetAsString("SECTOR", q.FieldAsString(4));
        answer.SetAsString("EMPLEADO_UUID", q.FieldAsString(6));
        // Column 5 is the picture and column 6, read just above, the employee's key.
        const bool picture = !q.FieldIsNull(5);
        answer.SetAsBoolean("TIENE_FOTO", picture);
        if (picture) {
            // Stream 0 is written only with a picture, so the client must look at TIENE_FOTO
            // before reading it.
            protocol::ByteStream& stream = answer.Stream(0);
            stream.write(q.FieldAsString(5));
            // Writing leaves the position at the end; reading has to start at the first byte.
            stream.seek(0);
        }
    }
    q.Close();
    // A punch that was not found is a success too; only the empty values tell it.
    answer.Code = reply::kSuccess;
}

}  // namespace server::terminals
