/*
 * Converts between Qt's calendar days and the protocol's DateTime; the way back drops the time of
 * day.
 */
#include "client/reports/report_wire.h"

namespace client::reports {

protocol::DateTime ToWireDate(const QDate& date) {
    if (!date.isValid()) return {};
    return protocol::DateTime::fromDate(date.year(), date.month(), date.day());
}

QDate FromWireDate(protocol::DateTime value) {
    const protocol::CivilDateTime c = value.civil();
    return QDate(c.year, c.month, c.day);
}

}  // namespace client::reports
