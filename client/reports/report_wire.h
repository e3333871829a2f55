#pragma once
// Days between the reports' date editors and the wire's DateTime.
// Pure functions; any thread.

#include <QDate>

#include "protocol/date_time.h"

namespace client::reports {

// Midnight of that day (an invalid date: the epoch).
protocol::DateTime ToWireDate(const QDate& date);
// The day of that moment.
QDate FromWireDate(protocol::DateTime value);

}  // namespace client::reports
