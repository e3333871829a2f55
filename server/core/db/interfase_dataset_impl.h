#pragma once
// Private state of TInterfaseDataset, shared by its two source files
// (interfase_dataset.cpp: SQL, parameters, execution; dataset_fields.cpp:
// reading the current row). Not for use outside server/core/db.

#include <firebird/Interface.h>

#include <cstdint>
#include <string>
#include <vector>

#include "server/core/db/column_mapping.h"
#include "server/core/db/fb_status.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/named_params.h"
#include "server/core/db/statement.h"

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
    std::string bytes;  // String, Blob
    int64_t integer = 0;
    double real = 0;
    protocol::DateTime time;
};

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

struct TInterfaseDataset::Impl {
    DbTransaction* transaction = nullptr;

    std::string sql;  // as given
    ParsedSql parsed;
    bool prepared = false;
    Firebird::IAttachment* preparedOn = nullptr;
    Statement statement;
    bool hasCursor = false;

    fb::FbRef<Firebird::IMessageMetadata> inMeta;
    std::vector<ParamSlot> paramSlots;
    std::vector<ParamValue> params;  // sized by the parsed text, grown to the statement's count
    // The last built input message layout, reused while the value kinds stay.
    std::vector<InputField> builtFields;
    fb::FbRef<Firebird::IMessageMetadata> builtMeta;
    std::vector<unsigned> builtOffsets, builtNullOffsets;
    unsigned builtLength = 0;
    std::vector<uint64_t> inBuffer;  // 8-byte aligned

    fb::FbRef<Firebird::IMessageMetadata> outMeta;
    std::vector<ColumnSlot> columns;
    std::vector<uint64_t> row;  // 8-byte aligned output buffer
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
    void prepare();
    void buildInput();
    void execute(bool query);
    void closeCursor();
    // The value slot of parameter i (prepares to learn the count when i lies
    // past the parsed placeholders). Throws DbError for a bad position.
    ParamValue& paramAt(int i);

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
