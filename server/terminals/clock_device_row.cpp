/*
 * Turns the current row of a query into plain values that a driver can keep after the dataset has
 * moved on. The small readers answer an empty text or 0 for a column the query does not select,
 * and the numeric ones do so for NULL as well, so readClockDeviceRow needs no tests of its own. It
 * neither moves nor closes the query: the caller must have it on a row.
 */
#include "server/terminals/clock_device_row.h"

#include "server/core/db/interfase_dataset.h"

namespace server::terminals {

namespace {

// Cuts at the end only; leading blanks stay part of the value.
std::string trimmedRight(std::string text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    return text;
}

std::string text(server::db::TInterfaseDataset& row, std::string_view name) {
    if (row.FieldIndex(name) < 0) return {};
    return trimmedRight(row.FieldByNameAsString(name));
}

int32_t integer(server::db::TInterfaseDataset& row, std::string_view name) {
    if (row.FieldIndex(name) < 0 || row.FieldByNameIsNull(name)) return 0;
    return row.FieldByNameAsInteger(name);
}

int32_t interval(server::db::TInterfaseDataset& row, std::string_view name) {
    if (row.FieldIndex(name) < 0 || row.FieldByNameIsNull(name)) return 0;
    return secondsOfDay(row.FieldByNameAsDateTime(name));
}

}  // namespace

int32_t secondsOfDay(protocol::DateTime value) {
    // Whole seconds, fractions dropped: 1:30:00.500 is 5400500 ms and gives 5400.
    return static_cast<int32_t>(value.timeOfDayMs() / 1000);
}

std::string withoutLeadingZeros(std::string_view text) {
    const size_t first = text.find_first_not_of('0');
    // "00120" gives "120", and a text of zeros alone gives an empty one, not "0".
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

ClockDeviceRow readClockDeviceRow(server::db::TInterfaseDataset& row) {
    ClockDeviceRow r;
    r.UUID = text(row, "UUID");
    r.DESCRIPTION = text(row, "DESCRIPTION");
    r.CLOCK_NUMBER = integer(row, "CLOCK_NUMBER");
    r.DEVICE_MODEL = text(row, "DEVICE_MODEL");
    r.DEVICE_MODEL_ID = integer(row, "DEVICE_MODEL_ID");
    r.COM_PORT = text(row, "COM_PORT");
    r.IP = text(row, "IP");
    // Whatever is compared with this serial number must have its leading zeros removed in the same
    // way, or "00123" will not match "123".
    r.SERIAL_NUMBER = withoutLeadingZeros(text(row, "SERIAL_NUMBER"));
    r.NAME_INTERNAL = text(row, "NAME_INTERNAL");
    r.NAME_EXTERNAL = text(row, "NAME_EXTERNAL");
    r.downloadIntervalSeconds = interval(row, "DOWNLOAD_EVENTS_INTERVAL");
    r.verifyIntervalSeconds = interval(row, "VERIFY_TIME_INTERVAL");
    r.VERIFY_TIME_ACTION = integer(row, "VERIFY_TIME_ACTION");
    r.autoExport = text(row, "AUTOEXPORT") == "T";
    r.EXPORT_MASK = text(row, "EXPORT_MASK");
    r.EXPORT_FILENAME = text(row, "EXPORT_FILENAME");
    r.STATUS = text(row, "STATUS");
    return r;
}

}  // namespace server::terminals
