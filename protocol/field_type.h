#pragma once
// Field types of in-memory tables, numbered as the data-access layer numbers
// them (the numbers and names travel in dataset images), and how each type's
// value is written in an image.

#include <string_view>

namespace protocol {

enum class FieldType : int {
    Unknown = 0,
    String = 1,
    SmallInt = 2,
    Integer = 3,
    Word = 4,
    Boolean = 5,
    Float = 6,
    Currency = 7,
    BCD = 8,
    Date = 9,
    Time = 10,
    DateTime = 11,
    Bytes = 12,
    VarBytes = 13,
    AutoInc = 14,
    Blob = 15,
    Memo = 16,
    Graphic = 17,
    FmtMemo = 18,
    ParadoxOle = 19,
    DBaseOle = 20,
    TypedBinary = 21,
    Cursor = 22,
    FixedChar = 23,
    WideString = 24,
    LargeInt = 25,
    ADT = 26,
    Array = 27,
    Reference = 28,
    DataSet = 29,
    HugeBlob = 30,
    HugeClob = 31,
    Variant = 32,
    Interface = 33,
    Dispatch = 34,
    Guid = 35,
    SQLTimeStamp = 36,
    FMTBcd = 37,
    FixedWideChar = 38,
    WideMemo = 39,
    OraTimeStamp = 40,
    OraInterval = 41,
};
inline constexpr int kFieldTypeCount = 42;

// How a value of the type is held in memory and written in an image.
enum class ValueClass {
    Int32,     // SmallInt, Integer, Word, AutoInc: 4-byte signed integer
    Boolean,   // Boolean: 1 byte
    Double,    // Float, Date, Time, DateTime, LargeInt: IEEE double
    Currency,  // Currency, BCD: IEEE double of the amount, 4 decimals kept
    Text,      // every other type: 32-bit length and the bytes
};

ValueClass valueClassOf(FieldType type);
bool isDateType(FieldType type);  // Date, Time, DateTime

// The image's type name ("String", "SQLTimeStamp" ...). Types 40 and 41 are
// written as "SQLTimeStamp" and "String".
std::string_view fieldTypeName(FieldType type);
// First type whose name matches exactly; false for an unknown name.
bool fieldTypeFromName(std::string_view name, FieldType& type);

}  // namespace protocol
