#pragma once
// The field types a result column maps to, numbered as the data-access
// layer numbers them in datasets (String 1, SmallInt 2, ... LargeInt 25), and
// the description of one result column. Value types.

#include <string>

namespace server::db {

enum class DbFieldType : int {
    Unknown = 0,  // no mapping (ARRAY, BOOLEAN, non-numeric QUAD ...)
    String = 1,
    SmallInt = 2,
    Integer = 3,
    Float = 6,
    BCD = 8,
    Date = 9,
    Time = 10,
    DateTime = 11,
    Blob = 15,
    Memo = 16,
    LargeInt = 25,
};

struct ColumnInfo {
    std::string name;      // alias: the column's name in the select list
    std::string field;     // the underlying field name (may be empty)
    std::string relation;  // the table it comes from (may be empty)
    // The column mapping used to build datasets: Unknown for columns that a
    // dataset leaves out (a NUMERIC on another storage included).
    DbFieldType type = DbFieldType::Unknown;
    int size = 0;          // String: declared length; BCD: decimals; Memo/Blob: 8
    int precision = 0;     // BCD only
    unsigned sqlType = 0;  // SQL_* of the engine, without the null bit
    int subType = 0;
    int scale = 0;         // 0 or negative (decimals = -scale)
    unsigned length = 0;   // bytes in the row buffer
    unsigned charset = 0;  // character set id of text columns
    bool nullable = true;
};

}  // namespace server::db
