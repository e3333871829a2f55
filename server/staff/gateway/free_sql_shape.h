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
//
// The body of a routine the gateway creates (CREATE, ALTER or RECREATE of
// a PROCEDURE, TRIGGER, FUNCTION or PACKAGE, and EXECUTE BLOCK) runs where
// its calls lead, up to the engine's limit of kRoutineLevels levels of one
// routine, each level holding on the stack the road to its call: at most
// one statement's terms and nesting. Measured at that limit, a chain of
// "||" on VARCHAR(32000) took about kWorstStackPerTermLevel bytes per term
// and level (2.4 GB for 1,000 levels of 2,000 terms). So a body one of
// whose statements (to its ';') has more terms and nesting together than
// routineStatementLimit() of the engine threads' stack is refused: its
// 1,000 levels would not fit three quarters of that stack. With the
// largest stack that is the free SQL bound; with the 123 MiB the server
// takes under a 16 GiB address-space limit, 75.
// What this cannot bound: a ring of routines (each under the engine's
// limit, together past any stack) and text that EXECUTE STATEMENT builds
// inside the database (the README says what they can do to the process).
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace server::staff {

inline constexpr size_t kMaxFreeSqlTerms = 2000;
inline constexpr size_t kMaxFreeSqlDepth = 64;
inline constexpr size_t kRoutineLevels = 1000;
inline constexpr size_t kWorstStackPerTermLevel = 1280;

struct FreeSqlShape {
    size_t terms = 0;     // operands joined (see above); 0 for an empty text
    size_t maxDepth = 0;  // the deepest nesting reached
    // The most terms of one statement (to a ';') plus its deepest nesting.
    size_t maxStatementCost = 0;
};

FreeSqlShape measureFreeSql(std::string_view text);

// Whether the text creates or changes a routine's body (see above).
bool definesRoutine(std::string_view text);

// The most terms and nesting one statement of a routine's body may hold
// with engine threads of `stackBytes` of stack (at least 1, at most
// kMaxFreeSqlTerms).
size_t routineStatementLimit(size_t stackBytes);

// The refusal of a text past a bound (ISO-8859-1), for engine threads of
// `stackBytes`, or empty when the text is within them.
std::string freeSqlShapeRefusal(std::string_view text, size_t stackBytes);

// Raises code 4 with freeSqlShapeRefusal() for the engine threads' stack
// (engineThreadStackBytes()) when the text is past a bound.
void refuseOversizedFreeSql(std::string_view text);

}  // namespace server::staff
