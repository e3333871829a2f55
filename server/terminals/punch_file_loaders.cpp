/*
 * Parses the bytes of stream 0 and stores the punches one at a time. Execute drives it and fixes
 * the order: it calls the subclass's Read first, then RequestClock and Family, so Read may fill
 * state those two answer from. Each record in turn is checked against the company's clock
 * controller and handed to storePunch as a message. Nothing is rolled back, so a refusal midway
 * returns with the counts reached so far.
 */
#include "server/terminals/punch_file_loaders.h"

#include <chrono>
#include <cmath>

#include "protocol/checked_number.h"
#include "protocol/identifiers.h"
#include "server/core/context/company_structure.h"
#include "server/terminals/multi_clock_controller.h"

namespace server::terminals {

namespace {

namespace reply = server::core::reply;
namespace update = server::core::update;

constexpr auto kProgressGap = std::chrono::seconds(5);

bool isActiveClock(const TMultiClockController& controller, std::string_view family,
                   int32_t clock) {
    if (!controller.NumberExists(clock)) return false;
    const TMultiClockDevice* device = controller.FindByNumber(family, clock);
    // A number that exists but gives no device of this family counts as inactive, just like one
    // whose status is not "A".
    return device && device->Status() == "A";
}

}  // namespace

PunchFile TServerObjectLOAD_ANVIZ_FILE::Read(std::string_view bytes) {
    // Kept in the member because RequestClock returns it to Execute later. The dereference below
    // relies on RaiseError not returning.
    m_clock = protocol::int32Param(Request(), "CLOCK_NUMBER");
    if (!m_clock) RaiseError(reply::kFailed, protocol::badNumberText("CLOCK_NUMBER"));
    return readAnviz300File(bytes, *m_clock);
}

PunchFile TServerObjectLOAD_NDK_FILE::Read(std::string_view bytes) {
    return Request().GetAsInteger("FORMATO") == 2 ? readNdk20File(bytes) : readNdk18File(bytes);
}

// Must test FORMATO exactly as Read does, or records of one format would be checked against the
// terminals of the other family.
std::string_view TServerObjectLOAD_NDK_FILE::Family() const {
    return Request().GetAsInteger("FORMATO") == 2 ? "TMultiClockDevice_NDK20"
                                                  : "TMultiClockDevice_NDK18";
}

void TPunchFileLoader::Execute() {
    SendProgress("Comenzando la carga...", 0);
    const PunchFile file = Read(Request().Stream(0).view());
    if (file.failedLine) {
        RaiseError(reply::kNotWritten, "Registro invalido en la linea " +
                                           std::to_string(file.failedLine) + ": " +
                                           file.failedText);
    }
    // Stays null without a company. The checks below treat that as an inactive clock and return,
    // so storePunch is reached only with a controller.
    TMultiClockController* controller = Company() ? Company()->ClockController() : nullptr;
    int stored = 0, ignored = 0;
    size_t skipped = 0;
    // A line set aside is reported where it stands among the records.
    auto reportSkippedBefore = [&](size_t record) {
        // The index only moves forward, so a line is reported once, and it doubles as the
        // TOTAL_SKIPPED count. With beforeRecord values 0, 2, 2, the call for record 0 reports one
        // line and the call for record 2 the other two.
        for (; skipped < file.skipped.size() && file.skipped[skipped].beforeRecord <= record;
             ++skipped) {
            SendProgress("Registro " + file.skipped[skipped].clockField + " invalido", 0);
        }
    };
    // Captures by reference, so the counts are those at the moment of refusal: three punches
    // stored before the refused record give TOTAL_ITEMS 3.
    auto refuseInactiveClock = [&] {
        SetUpdateKind(update::kForwardT);
        Reply().Code = reply::kNotWritten;
        Reply().SetAsInteger("TOTAL_ITEMS", stored);
        Reply().SetAsInteger("TOTAL_SKIPPED", static_cast<int32_t>(skipped));
        SendProgress("El reloj no se encuentra activado", 0);
    };
    // A clock the request names is checked whether or not the file has
    // records.
    if (const std::optional<int32_t> clock = RequestClock();
        clock && (!controller || !isActiveClock(*controller, Family(), *clock))) {
        refuseInactiveClock();
        return;
    }
    int lastPercent = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    const size_t count = file.records.size();
    for (size_t i = 0; i < count; ++i) {
        reportSkippedBefore(i);
        const PunchFileRecord& record = file.records[i];
        // Checked per record because the lines of a text file can name different clocks.
        if (!controller || !isActiveClock(*controller, Family(), record.clockNumber)) {
            refuseInactiveClock();
            return;
        }
        const int percent = static_cast<int>(
            std::lround(100.0 * static_cast<double>(i) / static_cast<double>(count)));
        // lastPercent is the last value sent, not the last computed, so a change held back by the
        // time gap still goes out with a later record.
        if (percent != lastPercent &&
            std::chrono::steady_clock::now() - lastProgress > kProgressGap) {
            SendProgress(
                "Cargando fichadas al " + protocol::shortDateText(record.accessDateTime) + "...",
                percent);
            lastPercent = percent;
            lastProgress = std::chrono::steady_clock::now();
        }
        protocol::TClientServerMessage punch;
        punch.SetAsString("SERVER", "EMPLOYEE_ACCESSES_ADD");
        punch.SetAsBoolean("AVOID_DUPLICATES", true);
        punch.SetAsString("UUID", protocol::CreateUUID());
        punch.SetAsDateTime("ACCESS_DATETIME", record.accessDateTime);
        punch.SetAsInteger("CARD_NUMBER", record.cardNumber);
        punch.SetAsString("REAL_ACCESS", "T");
        punch.SetAsInteger("CLOCK_NUMBER", record.clockNumber);
        punch.SetAsString("CHANGE_SESSION", "CLOCK_SESSION");
        punch.SetAsDateTime("CHANGE_TIMESTAMP", protocol::DateTime::now());
        punch.SetAsString("STATUS", "T");
        if (controller->Services().storePunch(punch)) {
            ++stored;
        } else {
            ++ignored;
        }
    }
    // Lines after the last record carry beforeRecord equal to count, which the loop never reaches.
    // This call also covers a file whose lines were all set aside.
    reportSkippedBefore(count);
    SetUpdateKind(update::kForwardT);
    Reply().Code = reply::kSuccess;
    Reply().SetAsInteger("TOTAL_ITEMS", stored);
    Reply().SetAsInteger("TOTAL_IGNORED", ignored);
    Reply().SetAsInteger("TOTAL_SKIPPED", static_cast<int32_t>(skipped));
    SendProgress("Finalizado", 0);
}

}  // namespace server::terminals
