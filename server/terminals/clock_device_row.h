#pragma once
// ClockDeviceRow: what a driver is given of its CLOCK_DEVICES row (with the
// mask text of its export mask joined in), already converted: intervals in
// seconds (the row stores them as times of day), the serial number without
// its leading zeros, texts trimmed of trailing blanks.
// Value type; any thread.

#include <cstdint>
#include <string>

#include "protocol/date_time.h"

namespace server::db {
class TInterfaseDataset;
}

namespace server::terminals {

struct ClockDeviceRow {
    std::string UUID;
    std::string DESCRIPTION;
    int32_t CLOCK_NUMBER = 0;
    std::string DEVICE_MODEL;
    int32_t DEVICE_MODEL_ID = 0;
    std::string COM_PORT;
    std::string IP;
    std::string SERIAL_NUMBER;  // leading '0' characters removed
    std::string NAME_INTERNAL;
    std::string NAME_EXTERNAL;
    int32_t downloadIntervalSeconds = 0;  // DOWNLOAD_EVENTS_INTERVAL; NULL reads 0
    int32_t verifyIntervalSeconds = 0;    // VERIFY_TIME_INTERVAL; NULL reads 0
    int32_t VERIFY_TIME_ACTION = 0;
    bool autoExport = false;  // AUTOEXPORT = "T"
    std::string EXPORT_MASK;
    std::string EXPORT_FILENAME;
    std::string STATUS;
};

// Hours x 3600 + minutes x 60 + seconds of the time of day.
int32_t secondsOfDay(protocol::DateTime value);
// The text without its leading '0' characters.
std::string withoutLeadingZeros(std::string_view text);
// The current row of the controller's load query.
ClockDeviceRow readClockDeviceRow(server::db::TInterfaseDataset& row);

}  // namespace server::terminals
