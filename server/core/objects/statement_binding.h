#pragma once
// The server objects' rules for binding a value to a named or numbered
// parameter of a statement: a blank text may bind NULL, the zero date-time
// binds NULL, a flag binds "T" or "F". TDbBaseServer's setters apply them to
// its numbered statements; a step that is handed a statement (a table's own
// write step) applies them to it directly.
// Free functions; they run on the statement's thread.

#include <string_view>

#include "protocol/date_time.h"
#include "server/core/db/interfase_dataset.h"

namespace server::core {

// A blank text (after trimming) with blankIsNull binds NULL; otherwise the
// text as given, untrimmed.
void bindString(server::db::TInterfaseDataset& statement, std::string_view name, bool blankIsNull,
                std::string_view text);
// The zero date-time binds NULL.
void bindDateTimeOrNull(server::db::TInterfaseDataset& statement, std::string_view name,
                        protocol::DateTime value);
void bindDateOrNull(server::db::TInterfaseDataset& statement, int parameter,
                    protocol::DateTime value);
void bindBoolean(server::db::TInterfaseDataset& statement, std::string_view name, bool value);

}  // namespace server::core
