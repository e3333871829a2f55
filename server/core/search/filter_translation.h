#pragma once
// Filter translation: the list filter a client builds (column, operator,
// value, connectors and brackets) travels as dataset 0 of an _INFO request;
// the checked rows of the list as dataset 1 with CheckFilter. These
// functions turn them into condition text merged into the request's WHERE
// and SQL_UUID. The texts are then run, like any WHERE, through the shared
// guard (where_guard.h), which only admits columns of the command's query
// and binds every literal: nothing here reaches the database as written.
//
// Dataset 0, read by position: FIELD (text), KIND (0: connector row),
// EXPRESSION (operator code), VALUE (encoded value, or the connector code
// as decimal text). Values: "D" + ddmmyyyy a date, "I" + digits an
// integer, "S" + text a string, empty NULL, anything else as written.
// Refusals (EServerProcessException code 4): a date value that is not a
// valid ddmmyyyy (rather than silently filtering by today).
// Pure functions over the message; any thread.

#include <string>
#include <string_view>

#include "protocol/client_server_message.h"

namespace server::core {

// The SQL text of one encoded value.
std::string FilterValueToSQL(std::string_view value);

// The filter's condition text (empty without dataset 0 or rows); with
// CheckFilter and at least one row in dataset 1, sets SQL_UUID to
// "IN (" + the quoted uuids + ")".
std::string FilterDatasetToSQL(protocol::TClientServerMessage& request);

// Merges the filter into WHERE: "(" + filter + ")", or "(" + the old WHERE +
// ") AND (" + filter + ")". Nothing when the filter is empty.
void mergeFilterIntoWhere(protocol::TClientServerMessage& request);

}  // namespace server::core
