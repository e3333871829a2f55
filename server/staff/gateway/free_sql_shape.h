#pragma once
// The shape of free SQL (the gateway's SQL_OPEN and SQL_EXEC, QUERYS_SERVER),
// measured on the text before the database engine sees it. The engine
// prepares a statement on the calling thread and recurses there once per
// operand of a chain (1+1+..., 'a'||'a'||..., a row of AND, the values of
// an IN list, the branches of a CASE) and once per level of nesting, with
// a time that grows faster than the text: 30,000 terms of "+1" ran a
// thread with 8 MiB of stack out of it (about 380 bytes a term), 1,000
// nested parentheses took 9 s. So a text of more than kMaxFreeSqlTerms
// terms, or nested deeper than kMaxFreeSqlDepth, is refused at once, and
// nothing of it reaches the engine. The deepest text accepted needs about
// 1 MiB of stack (engine_thread.h gives the request engine's threads far
// more).
//
// Terms: one, and one more for each operator (+ - * / ||, a comparison),
// each comma and each AND, OR, NOT, WHEN and IF. Nesting: parentheses,
// brackets, CASE .. END and BEGIN .. END. What the engine's own reading
// takes as a string literal ('..', x'..', q'{..}'), a quoted name ("..")
// or a comment (-- to the end of the line, /* .. */) counts for nothing,
// and is read exactly as the engine reads it, so no text hides its shape
// from the count.
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace server::staff {

inline constexpr size_t kMaxFreeSqlTerms = 2000;
inline constexpr size_t kMaxFreeSqlDepth = 64;

struct FreeSqlShape {
    size_t terms = 0;     // operands joined (see above); 0 for an empty text
    size_t maxDepth = 0;  // the deepest nesting reached
};

FreeSqlShape measureFreeSql(std::string_view text);

// The refusal of a text past either bound (ISO-8859-1), or empty when the
// text is within both.
std::string freeSqlShapeRefusal(std::string_view text);

// Raises code 4 with freeSqlShapeRefusal() when the text is past a bound.
void refuseOversizedFreeSql(std::string_view text);

}  // namespace server::staff
