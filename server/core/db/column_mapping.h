#pragma once
// Column descriptions from Firebird message metadata, the mapping of a
// column's SQL type to its dataset field type, and the conversions between
// the engine's date and time values and protocol::DateTime. Pure functions
// (metadata reads may throw DbError).

#include <firebird/Interface.h>

#include <cstdint>
#include <vector>

#include "protocol/date_time.h"
#include "server/core/db/field_type.h"

namespace server::db {

// A column as described by the metadata, with its place in the row buffer.
struct ColumnSlot {
    ColumnInfo info;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

// The dataset mapping of a column: type, size and precision (Unknown for the
// columns a dataset leaves out).
void mapColumnType(ColumnInfo& info);

std::vector<ColumnSlot> describeColumns(Firebird::IMessageMetadata* meta);

// Firebird counts dates in days from 17 November 1858; the protocol epoch,
// 30 December 1899, is day 15018 of that count. Times are in 1/10000 s.
inline constexpr int64_t kIscDateOf1899_12_30 = 15018;
inline constexpr int64_t kIscTimeUnitsPerMs = 10;

protocol::DateTime dateTimeFromIsc(ISC_DATE date, ISC_TIME time);
protocol::DateTime dateFromIsc(ISC_DATE date);
protocol::DateTime timeFromIsc(ISC_TIME time);
// Throws DbError for a value outside the engine's range (years 1 to 9999).
ISC_TIMESTAMP iscTimestampFrom(protocol::DateTime value);
ISC_DATE iscDateFrom(protocol::DateTime value);

// Exact decimal text of a scaled integer: (-1250, -2) -> "-12.50".
std::string scaledIntegerText(int64_t value, int scale);
double scaledIntegerValue(int64_t value, int scale);

}  // namespace server::db
