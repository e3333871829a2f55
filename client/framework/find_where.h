#pragma once
// The search box's text as the WHERE of a list request, in the form the
// server's condition guard accepts: text literals quoted with their quotes
// doubled, dates as 'yyyy-mm-dd' (the engine reads "dd/mm" month first),
// times as 'hh:mm:ss', numbers with "." as decimal point. A typed text is
// never pasted into the condition unquoted: it either reads as the
// column's kind and is rewritten, or adds no condition for that column.
//
// Pure functions; any thread.

#include <QString>
#include <string>
#include <vector>

#include "client/framework/field_descriptor.h"

namespace client {

// A text literal: the bytes (ISO-8859-1) between single quotes, quotes doubled.
std::string SqlQuoted(const QString& text);

// True when the search box may offer the field: a kind the condition
// below can read a typed text as, neither a secret nor a field left out
// of searching (its value is not a column the server's list can filter).
bool IsSearchableField(const TControlObjectField& field);

// The condition of one column for the text, or "" when the text does not
// read as the column's kind (or the kind is not searchable).
std::string ColumnCondition(const TControlObjectField& field, const QString& text);

// The whole search: every given descriptor's condition joined by " OR "
// inside parentheses; "" when no column yields one. baseWhere (when set)
// is appended as " AND (" + baseWhere + ")".
std::string BuildFindCondition(const std::vector<const TControlObjectField*>& fields,
                               const QString& text, const std::string& baseWhere);

// Reads a typed date, time or date and time: "d/m/yyyy" (day first),
// "yyyy-mm-dd", "h:m[:s]", each with its optional other part. False when
// the text is none of them or the values are out of range.
bool ReadTypedDateTime(const QString& text, TFieldKind kind, std::string& isoLiteral);

}  // namespace client
