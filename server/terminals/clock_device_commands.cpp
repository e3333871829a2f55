// Commands on running terminals.

#include "server/terminals/clock_device_commands.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "protocol/latin1.h"
#include "protocol/mem_table.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/punches/card_validity.h"
#include "server/terminals/multi_clock_connection.h"
#include "server/terminals/multi_clock_controller.h"

namespace server::terminals {

const std::string_view kNotConnectedText = "El dispositivo parece no estar conectado.";

namespace {

namespace reply = server::core::reply;
namespace update = server::core::update;

// Serves both as the width of the NAME field and as the length names are cut to, so the two cannot
// drift apart.
constexpr int kNameLength = 15;

// Which models a command looks up: every family of the table by serial
// number, the RP4000 by its clock number (ID); OptimaA, EP300 and TC550 are
// never looked up.
enum class Lookup { AnyModel, UserNames, OptimaOnly };

// Only the first sentence needs the conversion to Latin-1; the fixed part is plain ASCII. "\r"
// separates the lines of the message.
std::string noAnswer(std::string_view first) {
    return protocol::utf8ToLatin1(first) +
           "\rEl dispositivo no responde.\rPuede estar mal "
           "configurado, apagado o desconectado.";
}

// Null covers several cases alike: no company or controller, a model this lookup excludes, a model
// without a family in the table, no such terminal, or a terminal without a connection. Callers
// answer them all with the same text.
TMultiClockDevice* findDevice(const server::core::TCompanyStructure* company,
                              const protocol::TClientServerMessage& request, Lookup lookup) {
    TMultiClockController* controller = company ? company->ClockController() : nullptr;
    if (!controller) return nullptr;
    const std::string model = request.GetAsString("MODEL");
    static constexpr std::array<std::string_view, 3> kNeverLookedUp = {"OptimaA", "EP300", "TC550"};
    for (std::string_view never : kNeverLookedUp) {
        if (model == never) return nullptr;
    }
    // MULTI_CLOCK_SET_ID uses the request's ID as the address to set, while an RP4000 is looked up
    // by that same field. Letting only OptimaP through, which is found by serial number, keeps the
    // two meanings apart.
    if (lookup == Lookup::OptimaOnly && model != "OptimaP") return nullptr;
    if (lookup == Lookup::UserNames && (model == "RP4000" || model == "OptimaP")) return nullptr;
    const ClockFamily* family = controller->Families().find(model);
    if (!family) return nullptr;
    TMultiClockDevice* device =
        model == "RP4000"
            ? controller->FindByNumber(family->driverClass, request.GetAsInteger("ID"))
            : controller->FindBySerial(family->driverClass, request.GetAsString("SERIAL_NUMBER"));
    // A terminal that is known but has no connection counts as not found, so a non-null result had
    // a connection when it was looked up.
    return device && device->Connection() ? device : nullptr;
}

// Runs the operation under the device's connection lock (released also
// when it raises).
bool runLocked(TMultiClockDevice& device, const std::function<bool()>& operation) {
    device.LockConnection();
    try {
        const bool result = operation();
        device.UnlockConnection();
        return result;
    } catch (...) {
        device.UnlockConnection();
        throw;
    }
}

void refuse(protocol::TClientServerMessage& reply, const std::string& text) {
    reply.Code = reply::kRefused;
    reply.SetAsString("ERROR_MSG", text);
}

// Progress lines of a driver to the command's client.
class CommandProgress final : public ProgressSink {
  public:
    // The function passed in by the download command captures that command object, so this sink
    // must not be used after its Execute has ended.
    explicit CommandProgress(std::function<void(std::string_view, double)> send)
        : m_send(std::move(send)) {}
    void ReportProgress(std::string_view text, double percent) override { m_send(text, percent); }

  private:
    std::function<void(std::string_view, double)> m_send;
};

}  // namespace

void TServerObjectMULTI_CLOCK_GET_DATE::Execute() {
    Request().SetDefaultDescription("Solicitud de fecha y hora al fichero");
    // Refused is the starting value and success is set as the last step, so an exception from the
    // driver cannot leave a success code behind.
    Reply().Code = reply::kRefused;
    TMultiClockDevice* device = findDevice(Company(), Request(), Lookup::AnyModel);
    if (!device) return refuse(Reply(), std::string(kNotConnectedText));
    protocol::DateTime clock;
    if (!runLocked(*device, [&] { return device->GetDateTime(clock); })) {
        return refuse(Reply(), noAnswer("No se pudo obtener la fecha y la hora."));
    }
    Reply().SetAsDate("CLOCK_DATE", clock.date());
    // The terminal's single reading is answered in two fields: the date alone, and a date-time
    // built from just the milliseconds since midnight.
    Reply().SetAsDateTime("CLOCK_TIME", protocol::DateTime::fromMilliseconds(clock.timeOfDayMs()));
    Reply().Code = reply::kSuccess;
}

void TServerObjectMULTI_CLOCK_SET_DATE::Execute() {
    Request().SetDefaultDescription("Establecimiento de fecha y hora en el fichero");
    Reply().Code = reply::kRefused;
    TMultiClockDevice* device = findDevice(Company(), Request(), Lookup::AnyModel);
    if (!device) return refuse(Reply(), "El equipo no parece estar conectado.");
    const protocol::DateTime given = Request().GetAsDateTime("TIME");
    // A zero TIME asks for the server's clock even when SERVER_TIME is not set, so a request
    // without a usable time does not write an empty date to the terminal.
    const bool serverTime = Request().GetAsBoolean("SERVER_TIME") || given.isZero();
    if (!serverTime && !device->CanSetExplicitTime()) {
        // The family can only take the server's clock: writing it would
        // answer a time that was not set.
        return refuse(Reply(), noAnswer("No se logró establecer la fecha y hora."));
    }
    // Held in a variable so that CLOCK_DATETIME in the reply is exactly the value handed to the
    // driver, not a second reading of the clock.
    const protocol::DateTime value = serverTime ? protocol::DateTime::now() : given;
    if (!runLocked(*device, [&] { return device->SetDateTime(value); })) {
        return refuse(Reply(), noAnswer("No se logró establecer la fecha y hora."));
    }
    Reply().SetAsDateTime("CLOCK_DATETIME", value);
    Reply().SetAsString("ANSWER",
                        protocol::utf8ToLatin1("Se estableció la fecha y hora con éxito."));
    Reply().Code = reply::kSuccess;
}

void TServerObjectMULTI_CLOCK_SET_DATETIME::Execute() {
    Request().SetDefaultDescription("Solicitud de establecimiento de fecha y hora");
    Reply().Code = reply::kRefused;
    TMultiClockDevice* device = findDevice(Company(), Request(), Lookup::AnyModel);
    if (!device) return refuse(Reply(), std::string(kNotConnectedText));
    // The clock is read inside the operation, after the lock is held, so a wait for a running
    // download does not make the value stale.
    if (!runLocked(*device, [&] { return device->SetDateTime(protocol::DateTime::now()); })) {
        return refuse(Reply(), noAnswer("No se pudo establecer la fecha y hora."));
    }
    Reply().Code = reply::kSuccess;
}

void TDownloadNowServer::Execute() {
    Request().SetDefaultDescription(m_all ? "Solicitud de descarga de eventos completa"
                                          : "Solicitud de descarga de eventos");
    Reply().Code = reply::kRefused;
    SendProgress("Autorizando la descarga...", 0);
    TMultiClockDevice* device = findDevice(Company(), Request(), Lookup::AnyModel);
    if (!device) return refuse(Reply(), std::string(kNotConnectedText));
    // This sink lives on the stack of Execute, so the device must have let go of it before the
    // function is left, on whichever path.
    CommandProgress progress(
        [this](std::string_view text, double percent) { SendProgress(text, percent); });
    SendProgress("Descarga autorizada...", 0);
    // The progress request is attached and detached under the device lock,
    // so a polling download never reports to this client.
    const bool done = runLocked(*device, [&] {
        // Attaching belongs inside the locked operation, not before it: set earlier, the pointer
        // could be used by a download that is still running for someone else.
        device->SetProgressRequest(&progress);
        try {
            const bool result = m_all ? device->DownloadAllEvents() : device->DownloadEvents();
            device->SetProgressRequest(nullptr);
            return result;
        } catch (...) {
            // Detaches before runLocked releases the lock and before progress is destroyed.
            // Without this a driver that raises would leave the device with a pointer to a dead
            // object.
            device->SetProgressRequest(nullptr);
            throw;
        }
    });
    if (!done) return refuse(Reply(), noAnswer("No se pudo decargar eventos."));
    SendProgress(m_all ? "Descarga finalizada..." : "Descarga finalizada!", 100);
    // Set only after a completed download; the refusals above return before the update kind is
    // touched.
    SetUpdateKind(update::kForwardT);
    Reply().Code = reply::kSuccess;
}

void TServerObjectMULTI_CLOCK_SET_ID::Execute() {
    Request().SetDefaultDescription("Establecimiento de identificador en el fichero");
    Reply().Code = reply::kRefused;
    TMultiClockDevice* device = findDevice(Company(), Request(), Lookup::OptimaOnly);
    if (!device) return refuse(Reply(), std::string(kNotConnectedText));
    const int32_t id = Request().GetAsInteger("ID");
    if (!runLocked(*device, [&] { return device->SetTerminalId(id); })) {
        return refuse(Reply(), noAnswer("No se pudo establecer el identificador."));
    }
    Reply().Code = reply::kSuccess;
}

void TServerObjectMULTI_CLOCK_FIND_PORT::Execute() {
    Reply().Code = reply::kRefused;
    TMultiClockController* controller = Company() ? Company()->ClockController() : nullptr;
    if (controller) {
        // Families are tried in table order and the first port found ends the scan. A family
        // without a findPort function is skipped, and a scan without a result moves on to the next
        // family.
        for (const ClockFamily& family : controller->Families().families()) {
            if (!family.findPort) continue;
            if (const std::optional<std::string> port = family.findPort()) {
                Reply().SetAsString("PORT", *port);
                Reply().SetAsString("ANSWER", "Se ha encontrado el fichero en el puerto " + *port);
                Reply().Code = reply::kSuccess;
                return;
            }
        }
    }
    refuse(Reply(), "No se ha encontrado el fichero.");
}

void TServerObjectMULTI_CLOCK_SET_USERS::Execute() {
    Request().SetDefaultDescription("Solicitud de grabado de nombres en fichero");
    // Unlike the other commands, this one returns kSuccess even when no names were written. The
    // failure text is put in first and replaced only once the driver reports success, so ANSWER is
    // what tells the outcome.
    Reply().Code = reply::kSuccess;
    Reply().SetAsString("ANSWER", "No se pudo establecer los nombres.");
    TMultiClockDevice* device = findDevice(Company(), Request(), Lookup::UserNames);
    if (!device) return;
    protocol::MemTable users;
    // The loop below fills these fields by position (0, 1, 2), so their order here must match both
    // the loop and the columns of the SELECT.
    users.addFieldDef({"NUMBER", protocol::FieldType::Integer});
    users.addFieldDef({"NAME", protocol::FieldType::String, kNameLength});
    users.addFieldDef({"ENABLE_DOOR_OPEN", protocol::FieldType::Boolean});
    users.open();
    // The join gives one row per valid card, not per employee: someone with two such cards is sent
    // under both numbers. Cards numbered 2000 and above are left out.
    BindStatement(0);
    // The cards valid now, by the one rule of card validity (a card ending
    // on a date covers that whole day).
    SetSQL(0,
           "SELECT EC.CARD_NUMBER, P.NAME, E.ENABLE_DOOR_OPEN FROM EMPLOYEES  E INNER JOIN "
           "EMPLOYEE_CARDS EC ON (E.UUID=EC.EMPLOYEE_UUID AND EC.STATUS = 'A' AND " +
               server::core::cardCoversInstant("EC", "CURRENT_TIMESTAMP") +
               " AND EC.CARD_NUMBER < 2000) INNER JOIN PERSONS P ON (E.UUID = P.UUID) WHERE "
               "E.STATUS = 'A' ORDER BY EC.CARD_NUMBER");
    server::db::TInterfaseDataset& q = Statement(0);
    for (q.Open(); !q.Eof(); q.Next()) {
        users.append();
        users.setInteger(0, q.FieldAsInteger(0));
        // "Maria Fernandez Lopez" becomes "Maria Fernandez", its first 15 characters. The cut
        // counts bytes, and a shorter name passes unchanged.
        users.setString(1, q.FieldAsString(1).substr(0, kNameLength));
        // A NULL permission reads as no permission to open the door; only the exact text "T"
        // grants it.
        users.setBoolean(2, !q.FieldIsNull(2) && q.FieldAsString(2) == "T");
    }
    // The rows are all in memory by now, so the query is closed before the wait for the terminal's
    // lock and the slow transfer begin.
    q.Close();
    // Puts the table on its first row before it is handed to the driver.
    users.first();
    if (runLocked(*device, [&] { return device->SetUserNames(users); })) {
        Reply().SetAsString("ANSWER",
                            protocol::utf8ToLatin1("Se establecieron los nombres con éxito."));
    }
}

}  // namespace server::terminals
