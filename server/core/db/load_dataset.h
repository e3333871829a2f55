#pragma once
// LoadDatasetFromQuery: turns an open statement into an in-memory table with
// one field per result column (the dataset a reply carries). The target's
// structure is replaced: field names are the columns' alias names, a name
// already used (without regard to case) gets 1, 2 ... appended; types follow
// the column mapping (ColumnInfo::type); columns without a mapping (ARRAY,
// BOOLEAN ...) are left out. Every remaining row of the statement is
// appended; the statement is left at its end and the target on its last row.
// Each field reads the column it was made from, by position, so a renamed
// duplicate carries its own values.
// What the rows take is told, as they come, to the thread's current reply
// memory (reply_memory.h), which may end the load by throwing.
// Threads: the caller's; the statement and the table belong to it.

#include <stdexcept>

#include "protocol/client_server_message.h"
#include "protocol/mem_table.h"
#include "server/core/db/interfase_dataset.h"

namespace server::db {

// More result columns than an in-memory table takes (the text is
// "Demasiados campos.").
class DatasetLoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kMaxDatasetFields = protocol::kMaxDatasetFields;

// Throws DatasetLoadError (target untouched) for more than kMaxDatasetFields
// columns, and DbError when a value cannot be read (the row being appended
// is then incomplete).
void LoadDatasetFromQuery(protocol::MemTable& target, TInterfaseDataset& openStatement);

// The same into dataset `index` of a message (created when missing).
void LoadDatasetFromQuery(protocol::TClientServerMessage& message, int index,
                          TInterfaseDataset& openStatement);

}  // namespace server::db
