#pragma once
// Private state of TInterfaseDataset, shared by its two source files
// (interfase_dataset.cpp: SQL, parameters, execution; dataset_fields.cpp:
// reading the current row). Not for use outside server/core/db.

#include <firebird/Interface.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/db/column_mapping.h"
#include "server/core/db/fb_status.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/named_params.h"
#include "server/core/db/prepared_statement.h"
#include "server/core/db/statement.h"
#include "server/core/db/statement_cache.h"

namespace server::db {

struct ParamValue {
    enum class Kind {
        Null,
        NotNullDefault,
        String,
        Int16,
        Int32,
        Int64,
        Double,
        Timestamp,
        Date,
        Blob
    };
    Kind kind = Kind::Null;
    // String, Blob: one copy of the value, shared by every position of a
    // name (a text named at many places is held once).
    std::shared_ptr<const std::string> bytes;
    int64_t integer = 0;
    double real = 0;
    protocol::DateTime time;

    std::string_view text() const { return bytes ? std::string_view(*bytes) : std::string_view(); }
};

struct TInterfaseDataset::Impl {
    DbTransaction* transaction = nullptr;

    std::string sql;  // as given
    ParsedSql parsed;
    // The prepared form while prepared: lent by the statement cache of the
    // transaction's attachment (statementHome), or owned alone when the
    // transaction has no cache. Given back when the text or the attachment
    // changes and when the dataset is destroyed.
    std::unique_ptr<PreparedStatement> statement;
    std::shared_ptr<StatementCache> statementHome;
    Firebird::IAttachment* preparedOn = nullptr;
    // What becomes of the prepared form of this text after use: back to the
    // cache among the program's statements, among the request-shaped ones
    // (KeepAmongRequestShaped), or freed (ForgetAfterUse).
    enum class Keeping { Program, RequestShaped, Forget };
    Keeping keeping = Keeping::Program;

    std::vector<ParamValue> params;  // sized by the parsed text, grown to the statement's count
    std::vector<uint64_t> inBuffer;  // 8-byte aligned

    std::vector<ColumnSlot> columns;  // the prepared statement's
    std::vector<uint64_t> row;        // 8-byte aligned output buffer
    ResultCursor cursor;
    bool open = false;    // a query's result set is open
    bool hasRow = false;  // a current row is in `row`
    bool eof = true;
    bool empty = false;
    // Per-row caches of blob contents and converted texts.
    uint64_t rowSerial = 0;
    std::vector<uint64_t> cacheSerial;
    std::vector<std::string> cache;

    // Parameters and execution (interfase_dataset.cpp).
    bool prepared() const { return statement != nullptr; }
    void prepare();
    // Takes a prepared form (after prepare's own preparing).
    void adopt();
    // Replaces a kept prepared form that failed as outdated by a fresh one
    // prepared on the attachment, and frees the rest kept there. False when
    // the form was not a kept one (the failure is then the caller's).
    bool prepareAfresh(const DbError& failure);
    // Runs `work` (buildInput and the engine call); a kept form that fails
    // as outdated is prepared again and `work` runs once more.
    template <class Work>
    void runOnce(Work work);
    // Builds the input and runs the prepared form (opening a query's cursor
    // on its first row).
    void executePrepared();
    // Closes the cursor and gives the prepared form back.
    void releaseStatement() noexcept;
    void buildInput();
    void execute(bool query);
    void closeCursor();
    // The value slot of parameter i (prepares to learn the count when i lies
    // past the parsed placeholders). Throws DbError for a bad position.
    ParamValue& paramAt(int i);
    // Refuses, before anything is copied, a text of `size` bytes for
    // position i that no column but a blob can hold (when the statement
    // can be prepared to tell).
    void refuseTextPastAnyColumn(int i, size_t size);
    // Gives the positions the kind and the one copy of the bytes.
    void setBytes(const std::vector<int>& positions, ParamValue::Kind kind,
                  const std::shared_ptr<const std::string>& bytes);

    // Row access (dataset_fields.cpp).
    const ColumnSlot& column(int i) const;
    int indexOf(std::string_view name) const;
    int requireIndex(std::string_view name) const;
    void requireRow() const;
    const unsigned char* data(const ColumnSlot& c) const {
        return reinterpret_cast<const unsigned char*>(row.data()) + c.offset;
    }
    bool isNull(const ColumnSlot& c) const {
        return *reinterpret_cast<const short*>(data(c) - c.offset + c.nullOffset) != 0;
    }
    // Contents of the blob column (cached for the row).
    const std::string& blobBytes(int i);
    std::string_view text(int i);
};

}  // namespace server::db
