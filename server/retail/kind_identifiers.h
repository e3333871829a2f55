#pragma once
// The checks every name and type from an article kind passes before it is
// written into SQL text (generated DDL, the article queries built from a
// kind): table and column names are plain upper-case identifiers, a base
// table leaves room for its "_GRP" table and "PK_" key names, and a data
// type is one of the schema's domains or a short list of plain types.
// Pure functions; any thread.

#include <string_view>

namespace server::retail {

// ^[A-Z][A-Z0-9_]*$, at most 31 characters.
bool isPlainIdentifier(std::string_view name);
// A plain identifier of at most 24 characters.
bool isBaseTableName(std::string_view name);
// A domain of the schema (as its name, or quoted as the schema names
// "INTEGER", "DATE", "BOOLEAN", "SMALLINT", "TIME"), INTEGER, SMALLINT,
// BIGINT, DATE, TIME, TIMESTAMP, DOUBLE PRECISION, FLOAT, VARCHAR(n) or
// CHAR(n) with n 1..1000, NUMERIC(p,s) or DECIMAL(p,s) with 1 <= p <= 18,
// 0 <= s <= p; or a catalogue reference the generator knows ("TIPO::TALLE",
// "TIPO::COLOR").
bool isKnownDataType(std::string_view type);

}  // namespace server::retail
