#pragma once
// Reading and writing the current row of a request dataset by column name,
// for the commands that save detail lists sent by the client. A column the
// dataset lacks, or a NULL cell, reads as empty, 0 or the zero date; a cell
// that cannot be read as a number reads as 0. Only the current-row
// accessors of MemTable are used. Free functions; the caller's thread.

#include <string>
#include <string_view>

#include "protocol/date_time.h"
#include "protocol/mem_table.h"

namespace server::staff {

std::string cell(const protocol::MemTable& rows, std::string_view column);
int cellInteger(const protocol::MemTable& rows, std::string_view column);
protocol::DateTime cellDate(const protocol::MemTable& rows, std::string_view column);
// Writes a text into the column; nothing when the dataset lacks it.
void setCell(protocol::MemTable& rows, std::string_view column, const std::string& value);

}  // namespace server::staff
