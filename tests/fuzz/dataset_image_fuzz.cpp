// The dataset image reader on arbitrary bytes: fills a table or throws a
// ProtocolError; a table that was read writes and reads back the same rows,
// and the table read back writes the very same image.
#include <cstddef>
#include <cstdint>

#include "protocol/dataset_image.h"
#include "protocol/errors.h"

using namespace protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream in(data, size);
    MemTable table;
    TDtsStreamConverter converter;
    try {
        converter.LoadFromStream(in, table);
    } catch (const ProtocolError&) {
        return 0;
    }
    ByteStream out;
    converter.SaveToStream(static_cast<const MemTable*>(&table), out, kMessageDatasetFlags);
    out.seek(0);
    MemTable back;
    converter.LoadFromStream(out, back);
    if (back.rowCount() != table.rowCount() || back.fieldCount() != table.fieldCount())
        __builtin_trap();
    ByteStream again;
    converter.SaveToStream(static_cast<const MemTable*>(&back), again, kMessageDatasetFlags);
    if (again.view() != out.view()) __builtin_trap();
    return 0;
}
