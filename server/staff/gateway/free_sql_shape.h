#pragma once
// The shape of free SQL (the gateway's SQL_OPEN and SQL_EXEC, QUERYS_SERVER),
// measured on the text before the database engine sees it, and the bounds
// it must keep; nothing of a text past them reaches the engine.
//
// The stack. The engine prepares a statement, compiles a stored body and
// runs it on the calling thread, recursing there once per level of every
// construct it nests (blocks, WHILE, FOR SELECT and FOR EXECUTE loops and
// cursors, IF and ELSE, exception handlers, autonomous transactions,
// sub-queries, calls, CASE, joins, AND and OR, comparisons, operators, the
// items of a list, the postfix predicates IS .., COLLATE, BETWEEN, LIKE,
// CONTAINING, STARTING WITH, SIMILAR TO, IN, ANY, SOME, ALL), and never
// looks at the stack: a thread that runs out of it ends the process. One
// measure bounds them all: every construct of the text adds the stack the
// engine takes per level of it, measured (the table in free_sql_shape.cpp,
// one entry for each word or operator on which the engine's grammar
// recurses); a reserved word the table does not clear and a call of a name
// it does not know cost the most measured, and in a text that names
// SIMILAR each literal adds the levels of the parentheses it holds (the
// engine compiles a pattern recursively). The sum holds the deepest road
// whatever the text's structure, as each level of the engine's recursion
// comes from one construct. A text whose sum passes a quarter of
// kBoundedStackBytes (freeSqlStackLimit()) is refused: 30,000 nested "WHILE (B) DO" (about
// 24 MB at the 800 bytes a level measured) ended the server.
//
// A routine's body (CREATE, ALTER or RECREATE of a PROCEDURE, TRIGGER,
// FUNCTION or PACKAGE, and an EXECUTE BLOCK that declares a sub-routine)
// runs where its calls lead, up to the engine's limit of kRoutineLevels
// levels of one routine, each level holding on the stack the call's own
// (kRoutineCallStackBytes) and the road to it: at most one statement (to
// its ';'), with the blocks, parentheses and CASEs it sits in (from the
// body's first AS: the name, the parameters and RETURNS before it are
// evaluated on no level). A body one of whose statements weighs more than
// routineStatementLimit() is refused: its 1,000 levels would not fit three
// quarters of the stack, and the compiling of whatever routine is called
// at the top (a whole text, within the quarter left) fits the rest.
//
// An expression the database stores and evaluates later, on every row a
// statement reads or writes, runs on the level of the routine whose
// statement reads it: a computed column (COMPUTED [BY] (..), GENERATED
// ALWAYS AS (..)), a CHECK (..) of a table or domain, an index's COMPUTED
// BY (..), a view's query (from its first AS; the commas of its lists
// outside parentheses do not count, their items are evaluated one after
// the other). In a text that creates or changes an object (CREATE, ALTER,
// RECREATE, not a routine) each of them is bounded as one statement of a
// routine. A DEFAULT holds a literal, NULL or a context variable only.
//
// The time. Preparing grows faster than the text: 1,000 nested
// parentheses took 9 s (they take no stack: the parser keeps its own), so
// a text of more than kMaxFreeSqlTerms terms (one, and one more for each
// operator, comparison, comma, AND, OR, NOT, WHEN and IF), or nested
// deeper than kMaxFreeSqlDepth (parentheses, brackets, CASE .. END,
// BEGIN .. END), is refused too. So is one whose terms, counted as often as
// the engine copies them (NULLIF's first argument, the operand of IN (..)
// and of BETWEEN, nested in one another: their copies multiply), pass
// kMaxFreeSqlCopiedTerms: 20 NULLIF nested in their first arguments took
// 33 s and 918 MB.
//
// The text is read token by token as the engine's lexer splits it
// (sql_tokens.h), so no spelling hides its shape from the count: what a
// string literal ('..', x'..', q'(..)'), a quoted name ("..") or a comment
// (-- to the end of the line, /* .. */) holds counts for nothing, and a
// word glued to a quote, a parenthesis or an operator (CASE'a'WHEN'a')
// counts as it does with blanks.
//
// The stack is kBoundedStackBytes whatever this host gives: every engine
// thread gets at least that much on every host the server starts on
// (engine_stack_plan.h), so what the gateway let into a database on one
// host runs on any other, and the site's triggers it let in never end a
// start elsewhere.
// What this cannot bound: a ring of routines (each under the engine's
// limit, together past any stack), a level that reads stored expressions
// nested in one another (a computed column over another, a view over a
// view: their sum), text that EXECUTE STATEMENT builds inside the
// database, and a SIMILAR TO pattern built while the statement runs (the
// README says what they can do to the process).
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "server/core/db/engine_thread.h"

namespace server::staff {

inline constexpr size_t kMaxFreeSqlTerms = 2000;
inline constexpr size_t kMaxFreeSqlDepth = 64;
// The most terms counted with the copies the engine makes of them (see
// free_sql_shape.cpp): a text without copies stays under it.
inline constexpr size_t kMaxFreeSqlCopiedTerms = 8 * kMaxFreeSqlTerms;
inline constexpr size_t kRoutineLevels = 1000;
// The stack of one level of a routine's call besides its statement's road
// (measured: 12.5 MiB for 1,000 levels of a short statement, about 2 KiB
// a level beyond the statement).
inline constexpr size_t kRoutineCallStackBytes = 2048;
// The stack what the gateway lets in is measured against.
inline constexpr size_t kBoundedStackBytes = server::db::kEngineThreadLeastStackBytes;

struct FreeSqlShape {
    size_t terms = 0;        // operands joined (see above); 0 for an empty text
    size_t maxDepth = 0;     // the deepest nesting reached
    size_t copiedTerms = 0;  // the terms with the copies the engine makes of them
    size_t stackBytes = 0;   // the engine's stack for the whole text
    // The most stack of one statement's road (to a ';', with what it sits in).
    size_t maxStatementBytes = 0;
    // The most stack of one stored expression (see above).
    size_t maxStoredExpressionBytes = 0;
    bool declaresSubroutine = false;  // DECLARE PROCEDURE or DECLARE FUNCTION
};

FreeSqlShape measureFreeSql(std::string_view text);

// Whether the text creates or changes a stored routine's body (see above).
bool definesRoutine(std::string_view text);

// Whether the text is an EXECUTE BLOCK.
bool executesBlock(std::string_view text);

// Whether the text creates or changes an object other than a routine
// (its stored expressions are bounded; see above).
bool storesExpressions(std::string_view text);

// The most stack a whole text may take with engine threads of `stackBytes`.
size_t freeSqlStackLimit(size_t stackBytes);

// The most stack one statement of a routine's body, or one stored
// expression, may take with engine threads of `stackBytes` of stack.
size_t routineStatementLimit(size_t stackBytes);

// The refusal of a text past a bound (ISO-8859-1), for engine threads of
// `stackBytes`, or empty when the text is within them.
std::string freeSqlShapeRefusal(std::string_view text, size_t stackBytes);

// Raises code 4 with freeSqlShapeRefusal() for kBoundedStackBytes when the
// text is past a bound.
void refuseOversizedFreeSql(std::string_view text);

}  // namespace server::staff
