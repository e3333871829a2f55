/*
 * Looks a column up by name in the current row and treats a negative index, meaning no such
 * column, and a NULL alike. Callers therefore can't tell a missing column from an empty one.
 */
#include "server/staff/row_fields.h"

#include <exception>

namespace server::staff {

std::string rowText(const protocol::MemTable& rows, std::string_view column) {
    const int f = rows.fieldIndex(column);
    return f < 0 || rows.isNull(f) ? std::string() : rows.asString(f);
}

int rowInteger(const protocol::MemTable& rows, std::string_view column) {
    const int f = rows.fieldIndex(column);
    if (f < 0 || rows.isNull(f)) return 0;
    // Text that is no number makes the conversion throw; the catch turns that into 0.
    try {
        return static_cast<int>(rows.asInteger(f));
    } catch (const std::exception&) {
        return 0;
    }
}

protocol::DateTime rowDate(const protocol::MemTable& rows, std::string_view column) {
    const int f = rows.fieldIndex(column);
    if (f < 0 || rows.isNull(f)) return {};
    return rows.asDateTime(f);
}

void setRowText(protocol::MemTable& rows, std::string_view column, const std::string& value) {
    const int f = rows.fieldIndex(column);
    if (f >= 0) rows.setString(f, value);
}

}  // namespace server::staff
