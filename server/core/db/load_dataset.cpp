#include "server/core/db/load_dataset.h"

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "server/core/db/reply_memory.h"

namespace server::db {
namespace {

// Rows reserved first; each next batch doubles what is reserved. Most
// results are a few rows (a catalogue), whose cells a large first batch
// would allocate and clear for nothing.
constexpr size_t kFirstBatchRows = 64;

struct Binding {
    int field;   // position in the table
    int column;  // position in the statement
    protocol::FieldType type;
};

}  // namespace

void LoadDatasetFromQuery(protocol::MemTable& target, TInterfaseDataset& openStatement) {
    TInterfaseDataset& q = openStatement;
    const int columns = q.FieldCount();
    if (columns > kMaxDatasetFields) throw DatasetLoadError("Demasiados campos.");

    // Names are made unique over every column, the unmapped ones included,
    // as their definitions exist while the names are chosen.
    target.clearFieldDefs();
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(columns));
    auto taken = [&names](const std::string& name) {
        for (const std::string& n : names)
            if (protocol::equalsIgnoreCaseAscii(n, name)) return true;
        return false;
    };
    std::vector<Binding> bindings;
    for (int c = 0; c < columns; ++c) {
        const ColumnInfo& info = q.FieldInfo(c);
        std::string name = info.name;
        for (int n = 1; taken(name); ++n) name = info.name + std::to_string(n);
        names.push_back(name);
        if (info.type == DbFieldType::Unknown) continue;
        protocol::FieldDef def;
        def.name = name;
        def.type = static_cast<protocol::FieldType>(static_cast<int>(info.type));
        def.size = info.size;
        def.precision = info.precision;
        def.required = false;
        bindings.push_back({target.fieldCount(), c, def.type});
        target.addFieldDef(std::move(def));
    }
    target.open();

    // Rows are reserved in batches that double, so that appending a row
    // seldom grows the columns.
    size_t reserved = 0;
    // What the rows take is told to the thread's reply memory as they
    // come, after every row (a few rows of large blobs count as they are
    // read, not a batch later): the cells reserved and the texts' bytes
    // (their arena may hold up to twice as much while it grows), and as
    // much as the rows again for each of the serialised message and the
    // frame the reply becomes.
    ReplyMemory* memory = ReplyMemory::current();
    size_t told = 0;
    const auto tell = [&] {
        if (!memory) return;
        const size_t cells = reserved * bindings.size() * protocol::kCellMemoryBytes;
        const size_t held = 3 * cells + 4 * target.textArenaBytes();
        if (held > told) {
            memory->grow(held - told);
            told = held;
        }
    };
    using protocol::FieldType;
    while (!q.Eof()) {
        if (target.rowCount() == reserved) {
            reserved += std::max(kFirstBatchRows, reserved);
            tell();  // before the batch is reserved
            target.reserveRows(reserved);
        }
        target.append();
        for (const Binding& b : bindings) {
            if (q.FieldIsNull(b.column)) continue;  // appended rows start NULL
            switch (b.type) {
                case FieldType::SmallInt:
                case FieldType::Integer:
                case FieldType::LargeInt:
                    target.setInteger(b.field, q.FieldAsInt64(b.column));
                    break;
                case FieldType::Float:
                case FieldType::BCD:
                    target.setFloat(b.field, q.FieldAsFloat(b.column));
                    break;
                case FieldType::Date:
                case FieldType::Time:
                case FieldType::DateTime:
                    target.setDateTime(b.field, q.FieldAsDateTime(b.column));
                    break;
                default:  // String, Memo, Blob: the bytes
                    target.setString(b.field, q.FieldAsStringView(b.column));
                    break;
            }
        }
        tell();
        q.Next();
    }
}

void LoadDatasetFromQuery(protocol::TClientServerMessage& message, int index,
                          TInterfaseDataset& openStatement) {
    LoadDatasetFromQuery(message.Dataset(index), openStatement);
}

}  // namespace server::db
