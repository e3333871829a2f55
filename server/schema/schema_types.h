#pragma once
// The schema as data: domains, external functions and base tables are
// described by these value types, and the version controller executes the
// descriptions. A table description holds its structure statements (run in
// one transaction when the table is missing) and its seed rows (bound as
// parameters, never pasted into SQL). Descriptions are static constants;
// everything here is immutable and thread-safe.

#include <cstdint>
#include <string_view>
#include <vector>

namespace server::schema {

struct DomainDef {
    std::string_view name;        // catalogue name, upper case, unquoted
    std::string_view definition;  // the text after "AS"
};

struct ExternalFunctionDef {
    std::string_view name;         // catalogue name
    std::string_view declaration;  // the DECLARE EXTERNAL FUNCTION statement
};

// One value of a seed row. Text is UTF-8 in the source and reaches the
// database as ISO-8859-1 bytes (converted where it is bound). A timestamp is
// written "yyyy-mm-dd hh:nn:ss". A password hash names the seeded account
// (its UUID) whose password, taken from the schema settings, is hashed when
// the row is inserted.
struct SeedValue {
    enum class Kind { Null, Text, Integer, Timestamp, PasswordHash };
    Kind kind = Kind::Null;
    std::string_view text;
    int32_t integer = 0;
};

namespace seed {
constexpr SeedValue null() {
    return {};
}
constexpr SeedValue text(std::string_view value) {
    return {SeedValue::Kind::Text, value, 0};
}
constexpr SeedValue integer(int32_t value) {
    return {SeedValue::Kind::Integer, {}, value};
}
constexpr SeedValue timestamp(std::string_view value) {
    return {SeedValue::Kind::Timestamp, value, 0};
}
constexpr SeedValue passwordHash(std::string_view accountUuid) {
    return {SeedValue::Kind::PasswordHash, accountUuid, 0};
}
}  // namespace seed

using SeedRow = std::vector<SeedValue>;

struct TableDef {
    std::string_view name;  // catalogue name
    // CREATE TABLE, key constraint, generator, index and trigger statements in
    // the order they run.
    std::vector<std::string_view> structure;
    // Column names of the seed INSERT (quoted where the name is reserved) and
    // the rows, each with one value per column.
    std::vector<std::string_view> seedColumns;
    std::vector<SeedRow> seedRows;
};

}  // namespace server::schema
