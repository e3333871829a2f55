#include "protocol/dataset_image.h"

#include <cmath>
#include <cstring>

#include "protocol/errors.h"

namespace protocol {
namespace {

// Smallest image of one field definition: two empty strings, size, required.
constexpr size_t kMinFieldDefBytes = 4 + 4 + 4 + 1;
// Rows of a table without fields take no bytes; bound them all the same.
constexpr size_t kMaxEmptyRows = 1u << 20;
constexpr const char* kTooLarge = "Dataset: excede el l\xEDmite de memoria";

std::string readText(ByteStream& source, MemoryBudget& budget) {
    std::string text = source.readString();
    budget.charge(textMemoryBytes(text.size()), kTooLarge);
    return text;
}

void writeRows(const MemTable& table, size_t fromRow, ByteStream& out) {
    const int fields = table.fieldCount();
    std::vector<ValueClass> classes(static_cast<size_t>(fields));
    for (int f = 0; f < fields; ++f)
        classes[static_cast<size_t>(f)] = valueClassOf(table.field(f).type);

    for (size_t row = fromRow; row < table.rowCount(); ++row) {
        for (int f = 0; f < fields; ++f) {
            const CellValue& v = table.cell(row, f);
            if (v.index() == 0) {
                out.writeU8(1);
                continue;
            }
            out.writeU8(0);
            switch (classes[static_cast<size_t>(f)]) {
                case ValueClass::Int32:
                    out.writeI32(static_cast<int32_t>(table.cellAsInteger(row, f)));
                    break;
                case ValueClass::Boolean:
                    out.writeU8(table.cellAsBoolean(row, f) ? 1 : 0);
                    break;
                case ValueClass::Double:
                case ValueClass::Currency:
                    out.writeDouble(table.cellAsFloat(row, f));
                    break;
                case ValueClass::Text:
                    if (auto* s = std::get_if<std::string>(&v))
                        out.writeString(*s);
                    else
                        out.writeString(table.cellAsString(row, f));
                    break;
            }
        }
    }
}

}  // namespace

void TDtsStreamConverter::SaveToStream(MemTable& dataset, ByteStream& target, uint8_t flags) {
    SaveToStream(static_cast<const MemTable*>(&dataset), target, flags);
    dataset.moveTo(dataset.rowCount());
}

void TDtsStreamConverter::SaveToStream(const MemTable* dataset, ByteStream& target, uint8_t flags) {
    if (dataset == nullptr || !dataset->active()) {
        target.writeU8(0);
        return;
    }
    target.writeU8(1);
    const uint8_t flagBytes[8] = {uint8_t((flags & dfNoFieldDefs) ? 1 : 0),
                                  uint8_t((flags & dfFromFirst) ? 1 : 0),
                                  uint8_t((flags & dfKeepPosition) ? 1 : 0),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0};
    target.write(flagBytes, sizeof flagBytes);
    if (!(flags & dfNoFieldDefs)) {
        target.writeI32(dataset->fieldCount());
        for (const FieldDef& def : dataset->fieldDefs()) {
            target.writeString(def.name);
            target.writeString(fieldTypeName(def.type));
            target.writeI32(def.size);
            target.writeU8(def.required ? 1 : 0);
        }
    }
    const size_t fromRow = (flags & dfFromFirst) ? 0 : dataset->recNo();
    const size_t rows = fromRow < dataset->rowCount() ? dataset->rowCount() - fromRow : 0;
    target.writeI32(static_cast<int32_t>(rows));
    writeRows(*dataset, fromRow, target);
}

void TDtsStreamConverter::LoadFromStream(ByteStream& source, MemTable& target) {
    MemoryBudget budget(ProtocolLimits::kDefaultMaxDatasetBytes);
    LoadFromStream(source, target, budget);
}

void TDtsStreamConverter::LoadFromStream(ByteStream& source, MemTable& target,
                                         MemoryBudget& budget) {
    if (source.readU8() == 0) return;
    uint8_t flagBytes[8];
    source.read(flagBytes, sizeof flagBytes);
    const bool noFieldDefs = flagBytes[0] != 0;

    if (!noFieldDefs) {
        const int32_t fieldCount = source.readI32();
        if (fieldCount < 0 ||
            static_cast<size_t>(fieldCount) > source.remaining() / kMinFieldDefBytes)
            throw MalformedMessageError("Dataset: n\xFAmero de campos inv\xE1lido");
        budget.chargeEach(static_cast<size_t>(fieldCount), kFieldDefMemoryBytes, kTooLarge);
        target.clearFieldDefs();
        for (int32_t i = 0; i < fieldCount; ++i) {
            FieldDef def;
            def.name = readText(source, budget);
            const std::string typeName = source.readString();
            if (!fieldTypeFromName(typeName, def.type))
                throw MalformedMessageError("Dataset: tipo de campo desconocido '" + typeName +
                                            "'");
            def.size = source.readI32();
            def.required = source.readU8() != 0;
            target.addFieldDef(std::move(def));
        }
        target.open();
    } else {
        if (!target.active()) target.open();
    }

    const int32_t rowCount = source.readI32();
    const size_t fields = static_cast<size_t>(target.fieldCount());
    // Every cell takes at least its null flag.
    if (rowCount < 0 ||
        (fields > 0 && static_cast<size_t>(rowCount) > source.remaining() / fields) ||
        (fields == 0 && static_cast<size_t>(rowCount) > kMaxEmptyRows))
        throw MalformedMessageError("Dataset: n\xFAmero de filas inv\xE1lido");
    // Every cell of every row, before the first row is built.
    budget.chargeEach(static_cast<size_t>(rowCount) * fields, kCellMemoryBytes, kTooLarge);

    std::vector<FieldType> types(fields);
    for (size_t f = 0; f < fields; ++f) types[f] = target.field(static_cast<int>(f)).type;

    target.reserveRows(target.rowCount() + static_cast<size_t>(rowCount));
    for (int32_t r = 0; r < rowCount; ++r) {
        target.append();
        const size_t row = target.recNo();
        for (size_t f = 0; f < fields; ++f) {
            if (source.readU8() != 0) continue;  // NULL
            const int fi = static_cast<int>(f);
            const FieldType type = types[f];
            switch (valueClassOf(type)) {
                case ValueClass::Int32:
                    target.setCell(row, fi, CellValue{int64_t{source.readI32()}});
                    break;
                case ValueClass::Boolean:
                    target.setCell(row, fi, CellValue{source.readU8() != 0});
                    break;
                case ValueClass::Double: {
                    const double d = source.readDouble();
                    // A date of exactly 0 is how a NULL date arrives.
                    if (isDateType(type) && d == 0) break;
                    if (type == FieldType::LargeInt) {
                        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                            throw MalformedMessageError("Dataset: entero fuera de rango");
                        target.setCell(row, fi, CellValue{static_cast<int64_t>(d)});
                    } else {
                        target.setCell(row, fi, CellValue{d});
                    }
                    break;
                }
                case ValueClass::Currency:
                    target.setCell(row, fi, CellValue{source.readDouble()});
                    break;
                case ValueClass::Text:
                    target.setCell(row, fi, CellValue{readText(source, budget)});
                    break;
            }
        }
    }
    target.first();
}

}  // namespace protocol
