#pragma once
// The typed parameters of the SQL gateway (SQL_OPEN, SQL_EXEC): the text of
// one request parameter PARAMi is "kind;target;type;value".
//
//   kind    "P": by position (target = 0-based decimal position);
//           "N": by name (target = the name as the SQL writes it after ':');
//           any other kind: the text has no effect.
//   type    its first character: B (value = index of a request stream,
//           bound as a blob; a stream the request lacks binds an empty
//           blob), D (a date "mm/dd/yyyy"), F (a number with '.'), I (a
//           32-bit decimal integer), N (NULL, value ignored), S (the value
//           as text); any other letter leaves the parameter unset.
//   value   everything after the third ';', separators included.
//
// Fields are taken from the front (takeGatewayToken): a field ends before
// the first ';' of the remaining text; when the remaining text holds none,
// or begins with one, the whole remainder is the field.
//
// A text without a type field, a target or value that does not convert,
// raise GatewayParamError (the command fails with its text). Pure functions
// over the caller's statement; one thread.

#include <stdexcept>
#include <string>
#include <string_view>

#include "protocol/client_server_message.h"
#include "server/core/db/interfase_dataset.h"

namespace server::staff {

class GatewayParamError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The next field of `rest` (see above); `rest` keeps what follows it.
std::string_view takeGatewayToken(std::string_view& rest);

// Applies one parameter text to the statement (whose SQL is set); streams
// for B come from `request`.
void applyGatewayParam(server::db::TInterfaseDataset& statement, std::string_view text,
                       protocol::TClientServerMessage& request);

// Applies PARAM0 .. PARAM(PARAMCOUNT - 1) of the request. PARAMCOUNT is
// bounded by the parameters the request carries (a larger count names
// parameters that are absent, which have no effect).
void applyGatewayParams(server::db::TInterfaseDataset& statement,
                        protocol::TClientServerMessage& request);

}  // namespace server::staff
