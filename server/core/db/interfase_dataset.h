#pragma once
// TInterfaseDataset: the statement class every server object uses. It holds
// one SQL text, prepares it on the attachment of its transaction, binds
// parameter values (never pasted into the SQL), executes it, and reads the
// current row of the result. Positions are 0-based column or parameter
// numbers.
//
// SQL: ":NAME" parameters are rewritten to positional ones (see
// named_params.h); texts that define PSQL (procedures, triggers, EXECUTE
// BLOCK) are prepared as given. SetParam*(i) sets position i;
// SetParamByName*(name) sets every position of that name. Unset parameters
// are NULL. A text or blob value is copied once, however many positions
// take it, and the copy counts against the memory of the request being run
// (reply_memory.h: it may refuse it by throwing); a text longer than any
// VARCHAR holds (32,765 bytes) is refused before it is copied unless the
// position is a blob.
// Values: text is ISO-8859-1 bytes in a std::string; DATE, TIME and TIMESTAMP
// are protocol::DateTime; NUMERIC/DECIMAL read as double (FieldAsFloat) or as
// exact text (FieldAsString, "-12.50"); blobs (text and binary) are read and
// written whole. Reading a column through an accessor of another type
// converts it (numbers to and from text with '.', dates as day counts);
// a value that cannot be converted, an unknown name or a bad position throws
// DbError.
//
// Open() runs a query and stands on its first row; Next() moves on; Eof() is
// true past the last row. ExecSQL() runs any statement: a query is opened as
// by Open(); EXECUTE PROCEDURE or RETURNING gives its single row as current
// row; it returns the rows inserted, updated or deleted.
// The transaction given by SetTransaction must outlive the statement's use;
// it starts by itself when the statement first needs it.
// Threads: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/byte_stream.h"
#include "protocol/date_time.h"
#include "server/core/db/field_type.h"

namespace server::db {

class DbTransaction;

class TInterfaseDataset {
  public:
    TInterfaseDataset();
    explicit TInterfaseDataset(DbTransaction& transaction);
    TInterfaseDataset(DbTransaction& transaction, std::string_view sql);
    ~TInterfaseDataset();
    TInterfaseDataset(const TInterfaseDataset&) = delete;
    TInterfaseDataset& operator=(const TInterfaseDataset&) = delete;

    // Binds the statement to a transaction (closing it and dropping the
    // prepared form when the transaction's attachment differs).
    void SetTransaction(DbTransaction& transaction);
    DbTransaction* Transaction() const;

    // Sets the SQL text: closes the statement and clears the parameters
    // unless the text is the same as before.
    void SetSQL(std::string_view sql);
    const std::string& SQL() const;
    // The prepared form of the current text is freed when the statement is
    // done with it, instead of being kept for the next use of the same text
    // (statement_cache.h): for texts that a request shaped (a client's
    // condition, free SQL), which seldom come again and may be large. Holds
    // until the text changes.
    void ForgetAfterUse();
    // The current text holds a part that a request shaped in a stable form
    // (a client's guarded condition, whose values are all bound): its
    // prepared form is kept among such statements, under their own bounds of
    // count and bytes (statement_cache.h), so the same filter is not
    // prepared again for every request. Holds until the text changes.
    void KeepAmongRequestShaped();
    // Prepares now (otherwise the first execution does). Throws DbError.
    void Prepare();
    // Whether the statement starts, ends or changes a transaction (SET
    // TRANSACTION, COMMIT, ROLLBACK, with or without RETAIN), by the
    // engine's type of the prepared statement; prepares when needed. Such
    // a statement is never executed here: the engine would end the
    // transaction that its holder (DbTransaction) still owns. Open and
    // ExecSQL refuse it with DbError; callers that take outside text ask
    // first and answer their own refusal.
    bool ControlsTransaction();
    // Whether the statement gives rows through a cursor (a SELECT, an
    // EXECUTE BLOCK that returns rows), by the engine's type of the prepared
    // statement, whatever its text holds; prepares when needed. Open()
    // runs only such a statement.
    bool IsQuery();

    void Open();
    int64_t ExecSQL();
    void Close();
    bool IsOpen() const;
    // Open and without any row.
    bool IsEmpty() const;
    bool Eof() const;
    void Next();

    // Result columns (prepares when needed).
    int FieldCount();
    std::string FieldName(int i);
    DbFieldType FieldDataType(int i);
    const ColumnInfo& FieldInfo(int i);
    // Position of the first column of that alias (without regard to case),
    // or -1.
    int FieldIndex(std::string_view name);

    // Values of the current row. NULL reads as "", 0, 0.0 or the zero date.
    bool FieldIsNull(int i);
    std::string FieldAsString(int i);
    // Text of column i without copying when it is CHAR or VARCHAR; other
    // types are converted as FieldAsString. Valid until the row changes.
    std::string_view FieldAsStringView(int i);
    int32_t FieldAsInteger(int i);
    int64_t FieldAsInt64(int i);
    double FieldAsFloat(int i);
    protocol::DateTime FieldAsDateTime(int i);
    // Appends the blob's bytes (or a text column's bytes) at the stream's
    // position; nothing for NULL.
    void ReadBlobToStream(int i, protocol::ByteStream& stream);

    bool FieldByNameIsNull(std::string_view name);
    std::string FieldByNameAsString(std::string_view name);
    int32_t FieldByNameAsInteger(std::string_view name);
    int64_t FieldByNameAsInt64(std::string_view name);
    double FieldByNameAsFloat(std::string_view name);
    protocol::DateTime FieldByNameAsDateTime(std::string_view name);
    void ReadBlobByNameToStream(std::string_view name, protocol::ByteStream& stream);

    // Parameters (positions of the rewritten text).
    int ParamCount();
    void ClearParams();
    void SetParamAsString(int i, std::string_view value);  // sent as VARCHAR
    void SetParamAsInteger(int i, int32_t value);
    void SetParamAsSmallint(int i, int16_t value);
    void SetParamAsInt64(int i, int64_t value);
    void SetParamAsDouble(int i, double value);
    void SetParamAsDateTime(int i, protocol::DateTime value);  // sent as TIMESTAMP
    void SetParamAsDate(int i, protocol::DateTime value);      // sent as DATE
    // true: NULL; false: not NULL (a parameter without value becomes the
    // empty or zero value of its type).
    void SetParamIsNull(int i, bool isNull);
    // The stream's bytes from its start, as a blob (or text) value.
    void SetParamFromStream(int i, const protocol::ByteStream& stream);
    void SetParamAsBlob(int i, std::string_view bytes);

    void SetParamByNameAsString(std::string_view name, std::string_view value);
    void SetParamByNameAsInteger(std::string_view name, int32_t value);
    void SetParamByNameAsSmallint(std::string_view name, int16_t value);
    void SetParamByNameAsInt64(std::string_view name, int64_t value);
    void SetParamByNameAsDouble(std::string_view name, double value);
    void SetParamByNameAsDateTime(std::string_view name, protocol::DateTime value);
    void SetParamByNameAsDate(std::string_view name, protocol::DateTime value);
    void SetParamByNameIsNull(std::string_view name, bool isNull);
    void SetParamByNameFromStream(std::string_view name, const protocol::ByteStream& stream);
    void SetParamByNameAsBlob(std::string_view name, std::string_view bytes);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace server::db
