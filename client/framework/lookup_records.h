#pragma once
// The rows a lookup's search or info command answers, read as records of
// the linked table. A record may come as several rows, each with the
// record's own "UUID" (the employees' list gives an employee once per
// active card); they are one record, and the lookup takes it as one.
//
// Pure functions; any thread.

#include <QString>
#include <cstddef>
#include <string_view>

#include "protocol/mem_table.h"

namespace client {

// Keeps the first row of each record (rows without a "UUID" column, or with
// an empty one, are records of their own); the number of records left.
size_t KeepOneRowPerRecord(protocol::MemTable& rows);

// What a typed text names when it names several records, in the words of
// the search's other answers: "Error en Busqueda:" CR, the text, how many
// records and the first few of them as `shownField` gives them (only the
// count when the rows have no such field).
QString SeveralRecordsText(const QString& typed, const protocol::MemTable& rows,
                           std::string_view shownField);

}  // namespace client
