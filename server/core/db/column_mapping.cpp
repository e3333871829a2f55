/*
 * Turns Firebird's message metadata into column descriptions and converts the engine's dates,
 * times and scaled integers to and from the program's forms. describeColumns copies one column at
 * a time out of the metadata and ends each with mapColumnType, which derives the dataset type from
 * the raw SQL type, scale, subtype and length. The date functions meet in milliseconds counted
 * from 30 December 1899, with kIscDateOf1899_12_30 bridging the two day counts. Nothing is kept
 * between calls except the calling thread's status object, which the metadata reads share.
 */
#include "server/core/db/column_mapping.h"

#include <cmath>
#include <string>

#include "server/core/db/fb_status.h"

namespace server::db {
namespace {

constexpr int kMemoBlobSize = 8;

// BCD precision by storage: the storage's digits, one more when every digit
// is a decimal (NUMERIC(4,4) on SMALLINT has precision 5).
int bcdPrecision(int storageDigits, int decimals) {
    return decimals == storageDigits ? storageDigits + 1 : storageDigits;
}

}  // namespace

// Reads sqlType, scale, subType and length, so these must be set first, with the nullable bit
// already cleared from sqlType or no case matches.
void mapColumnType(ColumnInfo& info) {
    const int decimals = -info.scale;
    info.type = DbFieldType::Unknown;
    info.size = 0;
    info.precision = 0;
    switch (info.sqlType) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (info.scale < 0) {
                // A SQL_LONG of scale -2 gets size 2 and precision 9; at scale -9 the precision
                // becomes 10.
                int digits = info.sqlType == SQL_SHORT ? 4 : info.sqlType == SQL_LONG ? 9 : 18;
                info.type = DbFieldType::BCD;
                info.size = decimals;
                info.precision = bcdPrecision(digits, decimals);
            } else {
                info.type = info.sqlType == SQL_SHORT  ? DbFieldType::SmallInt
                            : info.sqlType == SQL_LONG ? DbFieldType::Integer
                                                       : DbFieldType::LargeInt;
            }
            break;
        case SQL_QUAD:
            // Without decimals a quad keeps the Unknown set above.
            if (info.scale < 0) {
                info.type = DbFieldType::BCD;
                info.size = decimals;
                info.precision = bcdPrecision(18, decimals);
            }
            break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            info.type = DbFieldType::Float;
            break;
        case SQL_TEXT:
        case SQL_VARYING:
            info.type = DbFieldType::String;
            info.size = static_cast<int>(info.length);  // one byte per ISO-8859-1 character
            break;
        case SQL_TIMESTAMP:
            info.type = DbFieldType::DateTime;
            break;
        case SQL_TYPE_DATE:
            info.type = DbFieldType::Date;
            break;
        case SQL_TYPE_TIME:
            info.type = DbFieldType::Time;
            break;
        case SQL_BLOB:
            info.type = info.subType == 1 ? DbFieldType::Memo : DbFieldType::Blob;
            info.size = kMemoBlobSize;
            break;
        default:  // ARRAY, BOOLEAN, NULL ...
            break;
    }
}

std::vector<ColumnSlot> describeColumns(Firebird::IMessageMetadata* meta) {
    fb::Status& st = fb::threadStatus();
    unsigned count = meta->getCount(st.get());
    st.check();
    std::vector<ColumnSlot> columns(count);
    for (unsigned i = 0; i < count; ++i) {
        ColumnSlot& c = columns[i];
        c.info.name = meta->getAlias(st.get(), i);
        st.check();
        c.info.field = meta->getField(st.get(), i);
        st.check();
        c.info.relation = meta->getRelation(st.get(), i);
        st.check();
        // The low bit of a Firebird type code flags a nullable column: 497 becomes 496, SQL_LONG.
        // Nullability is read separately below.
        c.info.sqlType = meta->getType(st.get(), i) & ~1u;
        st.check();
        c.info.subType = meta->getSubType(st.get(), i);
        st.check();
        c.info.scale = meta->getScale(st.get(), i);
        st.check();
        c.info.length = meta->getLength(st.get(), i);
        st.check();
        c.info.charset = meta->getCharSet(st.get(), i);
        st.check();
        c.info.nullable = meta->isNullable(st.get(), i);
        st.check();
        c.offset = meta->getOffset(st.get(), i);
        st.check();
        c.nullOffset = meta->getNullOffset(st.get(), i);
        st.check();
        // Last, since the mapping depends on the fields filled above.
        mapColumnType(c.info);
    }
    return columns;
}

protocol::DateTime dateTimeFromIsc(ISC_DATE date, ISC_TIME time) {
    // Day 15019 at time 10000 gives one day plus 1000 ms. Widening to 64 bits comes first because
    // a few weeks in milliseconds overflow 32; fractions below a millisecond are dropped.
    return protocol::DateTime::fromMilliseconds(
        (static_cast<int64_t>(date) - kIscDateOf1899_12_30) * protocol::DateTime::kMsPerDay +
        static_cast<int64_t>(time) / kIscTimeUnitsPerMs);
}

protocol::DateTime dateFromIsc(ISC_DATE date) {
    return dateTimeFromIsc(date, 0);
}

protocol::DateTime timeFromIsc(ISC_TIME time) {
    return protocol::DateTime::fromMilliseconds(static_cast<int64_t>(time) / kIscTimeUnitsPerMs);
}

ISC_TIMESTAMP iscTimestampFrom(protocol::DateTime value) {
    protocol::CivilDateTime c = value.civil();
    // Checked before encoding, as encodeDate takes unsigned parts and a negative year would wrap.
    if (c.year < 1 || c.year > 9999)
        throw DbError("Date out of the database's range: year " + std::to_string(c.year));
    ISC_TIMESTAMP ts;
    ts.timestamp_date = fb::util()->encodeDate(c.year, c.month, c.day);
    ts.timestamp_time =
        fb::util()->encodeTime(c.hour, c.minute, c.second, c.millisecond * kIscTimeUnitsPerMs);
    return ts;
}

ISC_DATE iscDateFrom(protocol::DateTime value) {
    // Shares the year check and its DbError; the time of day is discarded.
    return iscTimestampFrom(value).timestamp_date;
}

std::string scaledIntegerText(int64_t value, int scale) {
    bool negative = value < 0;
    // Magnitude as unsigned so INT64_MIN works.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (scale < 0) {
        size_t decimals = static_cast<size_t>(-scale);
        // Pads so that a digit stays before the point: 5 at scale -2 becomes "005", then "0.05".
        if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
        digits.insert(digits.size() - decimals, 1, '.');
    } else if (scale > 0) {
        digits.append(static_cast<size_t>(scale), '0');
    }
    // The sign is added last, so the padding zeros can't land in front of it.
    return negative ? "-" + digits : digits;
}

// Approximate, unlike scaledIntegerText: a double can't hold every integer beyond 2^53.
double scaledIntegerValue(int64_t value, int scale) {
    if (scale == 0) return static_cast<double>(value);
    if (scale < 0) return static_cast<double>(value) / std::pow(10.0, -scale);
    return static_cast<double>(value) * std::pow(10.0, scale);
}

}  // namespace server::db
