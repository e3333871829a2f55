#pragma once
// Wire date-times (milliseconds from 30/12/1899, local time) to and from
// Qt's, for the terminal windows. Pure; any thread.

#include <QDateTime>

#include "protocol/date_time.h"

namespace client::terminals {

inline const QDate kWireEpoch(1899, 12, 30);

inline QDateTime FromWireDateTime(protocol::DateTime value) {
    const int64_t ms = value.milliseconds();
    const int64_t days =
        ms >= 0 ? ms / protocol::DateTime::kMsPerDay
                : -((-ms + protocol::DateTime::kMsPerDay - 1) / protocol::DateTime::kMsPerDay);
    const int64_t rest = ms - days * protocol::DateTime::kMsPerDay;
    return QDateTime(kWireEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

inline protocol::DateTime ToWireDateTime(const QDateTime& value) {
    return protocol::DateTime::fromMilliseconds(kWireEpoch.daysTo(value.date()) *
                                                    protocol::DateTime::kMsPerDay +
                                                value.time().msecsSinceStartOfDay());
}

}  // namespace client::terminals
