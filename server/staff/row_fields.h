#pragma once
// Named reads and writes of the current row of a request dataset, as the
// savers take the lists a client sends: a column the client left out reads
// as empty (text), 0 (integer) or the zero date, and writing to it does
// nothing. Free functions; the caller's thread, the table must be on a row.

#include <string>
#include <string_view>

#include "protocol/date_time.h"
#include "protocol/mem_table.h"

namespace server::staff {

std::string rowText(const protocol::MemTable& rows, std::string_view column);
// A value that does not read as an integer gives 0.
int rowInteger(const protocol::MemTable& rows, std::string_view column);
protocol::DateTime rowDate(const protocol::MemTable& rows, std::string_view column);
void setRowText(protocol::MemTable& rows, std::string_view column, const std::string& value);

}  // namespace server::staff
