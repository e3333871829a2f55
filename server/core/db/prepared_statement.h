#pragma once
// PreparedStatement: one statement prepared on an attachment, with what the
// statement layer derives from its metadata once: the declared types of its
// parameters, its result columns, and the input message it built last for
// the kinds of the values bound (reused while the kinds stay). A
// TInterfaseDataset works on one at a time; a StatementCache keeps them
// between uses. It is not bound to a transaction: every execution names its
// own, which must belong to the same attachment.
// Private to server/core/db. Threads: one thread at a time.

#include <firebird/Interface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/db/column_mapping.h"
#include "server/core/db/fb_status.h"
#include "server/core/db/statement.h"

namespace server::db {

// The declared type of an input parameter, from the statement's metadata.
struct ParamSlot {
    unsigned sqlType = 0;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charset = 0;
};

// One field of a built input message.
struct InputField {
    unsigned sqlType = 0;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charset = 0;
    bool operator==(const InputField&) const = default;
};

struct PreparedStatement {
    // Prepares sql (positional parameters) on the attachment, within the
    // transaction (which the engine uses to read the metadata). Throws
    // DbError.
    static std::unique_ptr<PreparedStatement> prepare(Firebird::IAttachment* attachment,
                                                      Firebird::ITransaction* transaction,
                                                      std::string_view sql);

    // Whether it may serve another use of the same text: not for DDL (which
    // changes the metadata other statements were prepared against) nor for
    // transaction control.
    bool reusable() const;
    bool isDdl() const;
    // SET TRANSACTION, COMMIT or ROLLBACK (RETAIN or not): the engine would
    // start or end a transaction behind its holder's back.
    bool controlsTransaction() const;

    std::string sql;  // the text as prepared
    Firebird::IAttachment* attachment = nullptr;
    Statement statement;
    unsigned type = 0;  // isc_info_sql_stmt_*
    bool hasCursor = false;

    fb::FbRef<Firebird::IMessageMetadata> inMeta;
    std::vector<ParamSlot> paramSlots;
    fb::FbRef<Firebird::IMessageMetadata> outMeta;
    std::vector<ColumnSlot> columns;
    unsigned outLength = 0;

    // The last built input message layout.
    std::vector<InputField> builtFields;
    fb::FbRef<Firebird::IMessageMetadata> builtMeta;
    std::vector<unsigned> builtOffsets, builtNullOffsets;
    unsigned builtLength = 0;

    // The generation of the cache it was prepared under (statement_cache.h).
    uint64_t generation = 0;
    // Served from the cache (prepared for an earlier use): a change of its
    // tables since then may have outdated it.
    bool reused = false;
};

}  // namespace server::db
