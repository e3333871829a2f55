// Every construct the engine nests, from one table: nested one level past
// the gateway's bound it is refused (code 4) and nothing of it is stored;
// at the bound (or at the engine's own limit, where that comes first) it
// runs on engine threads of the least stack a host the server starts on
// grants: as an EXECUTE BLOCK, as a procedure created, read and called
// from an attachment of its own, and as an ON CONNECT trigger that a new
// attachment compiles and runs.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <string>

#include "server/core/db/engine_thread.h"
#include "server/staff/gateway/free_sql_shape.h"
#include "tests/server/staff/gateway/gateway_world.h"

namespace server::staff {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::call;
using testing::repeated;
using testing::sql;

// A row pairs a way to write a construct at a given depth with how far it can be run. The texts
// are fragments: they use the variables X, Y, B, S and U and need the BEGIN and END that `block`,
// `procedure` and `connectTrigger` put round them. A new row must keep to those variables and
// leave no BEGIN of its own open.
struct Construct {
    const char* name;
    // A plain function pointer, so the table's lambdas can capture nothing and the text depends on
    // `levels` alone. For "WHILE", 2 gives "WHILE (X < 1) DO WHILE (X < 1) DO X = 1;". A level is
    // one repetition, not one operand: for "+", 3 gives 1+1+1+1, which has four terms.
    std::string (*nested)(size_t levels);  // a body's statements, nested
    // Used only to cap the depth of the run; the search for the gateway's bound takes no notice of
    // it. With 0 the bound itself is run.
    size_t engineLimit;                    // the engine's own, or 0
    // When false, the bound is still searched for and the refusal past it still checked; only the
    // run, and the storing that goes with it, is left out.
    bool run;  // run at the bound (not where the engine takes seconds a level)
};

// clang-format off
const Construct kConstructs[] = {
    {"BEGIN block", [](size_t n) { return repeated("BEGIN ", n) + "X = 1;" + repeated(" END", n); }, 512, true},
    {"WHILE", [](size_t n) { return repeated("WHILE (X < 1) DO ", n) + "X = 1;"; }, 0, true},
    {"WHILE of a variable", [](size_t n) { return repeated("WHILE (B) DO ", n) + "X = 1;"; }, 0, true},
    {"IF", [](size_t n) { return repeated("IF (X < 1) THEN ", n) + "X = 1;"; }, 0, true},
    {"ELSE IF", [](size_t n) { return repeated("IF (X > 1) THEN X = 2; ELSE ", n) + "X = 1;"; }, 0, true},
    {"FOR SELECT", [](size_t n) { return repeated("FOR SELECT 1 FROM RDB$DATABASE INTO Y DO ", n) + "X = 1;"; }, 255, true},
    {"FOR EXECUTE STATEMENT", [](size_t n) { return repeated("FOR EXECUTE STATEMENT 'SELECT 1 FROM RDB$DATABASE' INTO Y DO ", n) + "X = 1;"; }, 0, true},
    {"cursor", [](size_t n) { std::string o; for (size_t i = 0; i < n; ++i) o += "FOR SELECT 1 AS A FROM RDB$DATABASE INTO Y AS CURSOR C" + std::to_string(i) + " DO "; return o + "X = 1;"; }, 255, true},
    {"exception handler", [](size_t n) { return repeated("BEGIN ", n) + "X = 1;" + repeated(" WHEN ANY DO X = 2; END", n); }, 512, true},
    // 5 ms a level, running and reading the body alike.
    {"autonomous transaction", [](size_t n) { return repeated("IN AUTONOMOUS TRANSACTION DO ", n) + "X = 1;"; }, 0, false},
    {"sub-query", [](size_t n) { return "X = " + repeated("(SELECT ", n) + "1" + repeated(" FROM RDB$DATABASE)", n) + ";"; }, 255, true},
    {"CASE", [](size_t n) { return "X = " + repeated("CASE WHEN X < 1 THEN ", n) + "1" + repeated(" END", n) + ";"; }, 0, true},
    {"parentheses", [](size_t n) { return "X = " + repeated("(", n) + "1" + repeated(")", n) + ";"; }, 0, true},
    {"call", [](size_t n) { return "X = " + repeated("ABS(", n) + "1" + repeated(")", n) + ";"; }, 0, true},
    {"COALESCE", [](size_t n) { return "X = " + repeated("COALESCE(", n) + "1" + repeated(", 0)", n) + ";"; }, 0, true},
    {"IIF", [](size_t n) { return "X = " + repeated("IIF(X < 1, ", n) + "1" + repeated(", 0)", n) + ";"; }, 0, true},
    {"join", [](size_t n) { std::string o = "X = (SELECT COUNT(*) FROM RDB$DATABASE A"; for (size_t i = 0; i < n; ++i) o += " JOIN RDB$DATABASE A" + std::to_string(i) + " ON 1 = 1"; return o + ");"; }, 254, false},
    {"+", [](size_t n) { return "X = 1" + repeated("+1", n) + ";"; }, 0, true},
    {"unary minus", [](size_t n) { return "X = " + repeated("- ", n) + "1;"; }, 0, true},
    {"||", [](size_t n) { return "S = 'a'" + repeated("||''", n) + ";"; }, 0, true},
    {"AND", [](size_t n) { return "B = X = 0" + repeated(" AND X = 0", n) + ";"; }, 0, true},
    {"comparison", [](size_t n) { return "B = X = 0" + repeated(" = TRUE", n) + ";"; }, 0, true},
    {"NOT", [](size_t n) { return "B = " + repeated("NOT ", n) + "TRUE;"; }, 0, true},
    {"IN list", [](size_t n) { return "B = X IN (1" + repeated(", 1", n) + ");"; }, 1499, true},
    // The postfix predicates, COLLATE, and the rest of the grammar's rules.
    {"IS TRUE", [](size_t n) { return "B = B" + repeated(" IS TRUE", n) + ";"; }, 0, true},
    {"IS NOT FALSE", [](size_t n) { return "B = B" + repeated(" IS NOT FALSE", n) + ";"; }, 0, true},
    {"IS UNKNOWN", [](size_t n) { return "B = B" + repeated(" IS UNKNOWN", n) + ";"; }, 0, true},
    {"IS NULL", [](size_t n) { return "B = B" + repeated(" IS NULL", n) + ";"; }, 0, true},
    {"IS NOT NULL", [](size_t n) { return "B = B" + repeated(" IS NOT NULL", n) + ";"; }, 0, true},
    {"IS DISTINCT FROM", [](size_t n) { return "B = B" + repeated(" IS DISTINCT FROM B", n) + ";"; }, 0, true},
    {"IS NOT DISTINCT FROM", [](size_t n) { return "B = B" + repeated(" IS NOT DISTINCT FROM B", n) + ";"; }, 0, true},
    {"COLLATE", [](size_t n) { return "U = U" + repeated(" COLLATE UNICODE", n) + ";"; }, 0, true},
    {"BETWEEN", [](size_t n) { return "B = B" + repeated(" BETWEEN FALSE AND TRUE", n) + ";"; }, 0, true},
    {"LIKE", [](size_t n) { return "B = B" + repeated(" LIKE 'F%'", n) + ";"; }, 0, true},
    // 1.5 s a thousand levels.
    {"LIKE ESCAPE", [](size_t n) { return "B = B" + repeated(" LIKE 'F%' ESCAPE '!'", n) + ";"; }, 0, true},
    {"CONTAINING", [](size_t n) { return "B = B" + repeated(" CONTAINING 'F'", n) + ";"; }, 0, true},
    {"STARTING WITH", [](size_t n) { return "B = B" + repeated(" STARTING WITH 'F'", n) + ";"; }, 0, true},
    {"SIMILAR TO", [](size_t n) { return "B = B" + repeated(" SIMILAR TO 'F%'", n) + ";"; }, 0, true},
    // 3 s a thousand levels in a block.
    {"SIMILAR TO ESCAPE", [](size_t n) { return "B = B" + repeated(" SIMILAR TO 'F%' ESCAPE '!'", n) + ";"; }, 0, false},
    {"SIMILAR TO pattern", [](size_t n) { return "B = 'a' SIMILAR TO '" + repeated("(", n) + "a" + repeated(")", n) + "';"; }, 0, true},
    {"SIMILAR TO pattern of alternatives", [](size_t n) { return "B = 'a' SIMILAR TO '" + repeated("(b|", n) + "a" + repeated(")", n) + "' ESCAPE '!';"; }, 0, true},
    {"IN one value", [](size_t n) { return "B = B" + repeated(" IN (TRUE)", n) + ";"; }, 0, true},
    {"unary plus", [](size_t n) { return "X = " + repeated("+ ", n) + "1;"; }, 0, true},
    {"*", [](size_t n) { return "X = 1" + repeated("*1", n) + ";"; }, 0, true},
    {"CAST", [](size_t n) { return "X = " + repeated("CAST(", n) + "1" + repeated(" AS INTEGER)", n) + ";"; }, 0, true},
    {"DECODE", [](size_t n) { return "X = " + repeated("DECODE(X, 0, ", n) + "1" + repeated(", 2)", n) + ";"; }, 0, true},
    {"SUBSTRING", [](size_t n) { return "S = " + repeated("SUBSTRING(", n) + "'a'" + repeated(" FROM 1)", n) + ";"; }, 0, true},
    {"TRIM", [](size_t n) { return "S = " + repeated("TRIM(", n) + "'a'" + repeated(")", n) + ";"; }, 0, true},
    {"REPLACE", [](size_t n) { return "S = " + repeated("REPLACE(", n) + "'a'" + repeated(", 'b', 'c')", n) + ";"; }, 0, true},
    {"REVERSE", [](size_t n) { return "S = " + repeated("REVERSE(", n) + "'a'" + repeated(")", n) + ";"; }, 0, true},
    {"OVERLAY", [](size_t n) { return "S = " + repeated("OVERLAY(", n) + "'a'" + repeated(" PLACING 'b' FROM 1)", n) + ";"; }, 0, true},
    {"simple CASE", [](size_t n) { return "X = " + repeated("CASE X WHEN 0 THEN ", n) + "1" + repeated(" END", n) + ";"; }, 0, true},
    {"EXISTS", [](size_t n) { return "B = " + repeated("EXISTS(SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" + repeated(")", n) + ";"; }, 255, true},
    {"SINGULAR", [](size_t n) { return "B = " + repeated("SINGULAR(SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" + repeated(")", n) + ";"; }, 255, true},
    {"ANY", [](size_t n) { return "B = " + repeated("1 = ANY(SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" + repeated(")", n) + ";"; }, 255, true},
    {"ALL", [](size_t n) { return "B = " + repeated("1 = ALL(SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" + repeated(")", n) + ";"; }, 255, true},
    {"IN sub-query", [](size_t n) { return "B = " + repeated("1 IN (SELECT 1 FROM RDB$DATABASE WHERE ", n) + "1 = 1" + repeated(")", n) + ";"; }, 255, true},
    {"derived table", [](size_t n) { return "X = (SELECT COUNT(*) FROM " + repeated("(SELECT 1 AS A FROM ", n) + "RDB$DATABASE" + repeated(") T", n) + ");"; }, 254, true},
    {"common table expressions", [](size_t n) { std::string o = "X = (WITH C0 AS (SELECT 1 AS A FROM RDB$DATABASE)"; for (size_t i = 1; i <= n; ++i) o += ", C" + std::to_string(i) + " AS (SELECT A FROM C" + std::to_string(i - 1) + ")"; return o + " SELECT COUNT(*) FROM C" + std::to_string(n) + ");"; }, 40, true},
    {"UNION", [](size_t n) { return "X = (SELECT COUNT(*) FROM (SELECT 1 AS A FROM RDB$DATABASE" + repeated(" UNION ALL SELECT 1 FROM RDB$DATABASE", n) + "));"; }, 250, true},
    // Operands the engine copies: their copies multiply, and the bound is
    // their count's, not the stack's.
    {"NULLIF in its first argument", [](size_t n) { return "X = " + repeated("NULLIF(", n) + "X" + repeated(", 0)", n) + ";"; }, 0, true},
    {"NOT BETWEEN", [](size_t n) { return "B = " + repeated("(", n) + "B" + repeated(" NOT BETWEEN FALSE AND TRUE)", n) + ";"; }, 0, true},
    {"IN list of two", [](size_t n) { return "B = " + repeated("(", n) + "B" + repeated(" IN (FALSE, TRUE))", n) + ";"; }, 0, true},
    {"EXECUTE STATEMENT argument", [](size_t n) { return "EXECUTE STATEMENT ('SELECT CAST(? AS INTEGER) FROM RDB$DATABASE') (" + repeated("ABS(", n) + "1" + repeated(")", n) + ") INTO Y;"; }, 0, true},
};
// clang-format on

const char* const kDeclarations =
    "AS DECLARE X INTEGER = 0; DECLARE Y INTEGER; DECLARE B BOOLEAN = FALSE; DECLARE S "
    "VARCHAR(100) = ''; DECLARE U VARCHAR(100) CHARACTER SET UTF8 = ''; BEGIN ";

// The body runs within the statement itself and leaves nothing in the catalogue. The starting
// values keep the loops short: X is 0, so the innermost "X = 1;" ends every "WHILE (X < 1)" round
// it, and B is FALSE, so "WHILE (B)" is never entered.
std::string block(const Construct& c, size_t levels) {
    return "EXECUTE BLOCK " + std::string(kDeclarations) + c.nested(levels) + " END";
}

// Creating the procedure does not run its body, so the test calls it afterwards. The name must
// stay the one that `kStored` counts and that the DROP at the end of each round removes.
std::string procedure(const Construct& c, size_t levels) {
    return "CREATE PROCEDURE HONDO " + std::string(kDeclarations) + c.nested(levels) + " END";
}

// Once committed, this fires for each new attachment to the database that does not suppress
// database triggers, so it must be dropped before the next construct.
std::string connectTrigger(const Construct& c, size_t levels) {
    return "CREATE TRIGGER HONDO_AL_CONECTAR ON CONNECT " + std::string(kDeclarations) +
           c.nested(levels) + " END";
}

using Form = std::string (*)(const Construct&, size_t);

// The most levels of the construct the gateway lets in for the least
// stack in that form (one more is refused), or 0 when it refuses none.
size_t boundOf(const Construct& c, Form form) {
    // Asks the shape check alone, on the whole text of the form and for the least stack. The
    // database is not involved, so the search can try depths that would never be sent to it.
    const auto accepted = [&](size_t levels) {
        return freeSqlShapeRefusal(form(c, levels), kBoundedStackBytes).empty();
    };
    // The search keeps `low` on an accepted depth and, once the doubling ends, `high` on a refused
    // one. One level is taken as accepted without asking.
    size_t low = 1;  // accepted
    size_t high = 2;
    // Doubling brackets the bound in few steps. If it were 700, then 2, 4 and so on up to 512 are
    // accepted and 1024 is refused, which leaves `low` at 512 and `high` at 1024.
    while (accepted(high)) {
        low = high;
        high *= 2;
        // The deepest text tried has 4,194,304 levels (1 << 22). If even that is accepted, the
        // construct counts as never refused, and the test fails on the 0.
        if (high > (size_t{1} << 22)) return 0;
    }
    // Halving the gap needs the check to be monotonic: a depth past a refused one must be refused
    // too. From 512 and 1024 with a bound of 700, it refuses 768, accepts 640, refuses 704, and
    // closes in until `low` is 700 and `high` 701.
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        (accepted(middle) ? low : high) = middle;
    }
    // Here `high` is `low` + 1 and was refused, which is what lets the test send one level more
    // and expect a refusal.
    return low;
}

// Runs `work` on an engine thread of the least stack; answers what it threw.
std::string onLeastStack(const std::function<void()>& work) {
    // Written on the engine thread and read by the caller, with no lock: the join is what puts the
    // write before the read. It stays empty when the work threw nothing.
    std::string failure;
    server::db::EngineThread thread(
        [&] {
            // An exception cannot cross from one thread to the `EXPECT` on another, so its text is
            // carried over instead.
            try {
                work();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        },
        kBoundedStackBytes);
    // The thread holds references to `work` and `failure`, so it must end before this function
    // returns.
    thread.join();
    return failure;
}

// The catalogue's count of what the construct's texts would store.
const char* const kStored =
    "SELECT (SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = 'HONDO') + (SELECT "
    "COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'HONDO_AL_CONECTAR') FROM RDB$DATABASE";

// Each round has two halves on one tool session and one named transaction: first the three forms
// one level too deep, then the same three at a depth that must run. A commit closes each half, so
// the catalogue can be read from outside the session, and the round ends by dropping what it
// stored so that the next starts from an empty count.
TEST(NestingBound, EachConstructPastItsBoundIsRefusedAndAtItRunsOnTheLeastStack) {
    // The server's own threads get the least stack too.
    server::db::setEngineThreadStackBytes(kBoundedStackBytes);
    // A destructor puts the usual stack size back even when an `ASSERT` leaves the test early, so
    // later tests do not inherit the small one. Declared before the world, it runs after the world
    // has been destroyed.
    struct Restore {
        ~Restore() { server::db::setEngineThreadStackBytes(server::db::kEngineThreadStackBytes); }
    } restore;
    // Built after the stack size is set, because a thread's stack is fixed when the thread starts.
    testing::GatewayWorld g;
    auto tool = g.toolSession();
    ASSERT_TRUE(tool);
    const std::string database = g.world.company().MainDatabase();
    // Reads through the database's path and not through the tool's session, so it sees only
    // committed work. That is why each use comes after a SQL_COMMIT.
    const auto stored = [&] { return server::core::testing::queryValue(database, kStored); };
    // The start of the whole table, compared with the overall time limit at the end.
    const auto took = Clock::now();
    for (const Construct& c : kConstructs) {
        SCOPED_TRACE(c.name);
        // The figure printed for a construct includes the search for its bounds as well as the
        // run. It is not checked on its own.
        const auto since = Clock::now();
        // One bound for each form, because the check measures the whole text and the forms differ
        // in what surrounds the body. The second half of the round uses them again, by the same
        // index.
        size_t bounds[3] = {};
        const Form forms[3] = {block, procedure, connectTrigger};
        for (int f = 0; f < 3; ++f) {
            bounds[f] = boundOf(c, forms[f]);
            // A 0 must stop the test here: the next step would take it for a bound and send a
            // single level, expecting a refusal.
            ASSERT_GT(bounds[f], 0u) << "never refused";
            // Past the bound: refused, nothing stored.
            const std::string past = forms[f](c, bounds[f] + 1);
            // The text goes through the gateway like any tool's statement, so this checks that the
            // server applies the same bound that the search found by calling the check directly.
            const auto reply = call(*tool, sql("SQL_EXEC", "HONDO", past));
            EXPECT_EQ(reply.Code, 4) << past.substr(0, 80);
            // The reason is computed again from the very text sent, so a refusal with code 4 for
            // some other cause, such as an engine error, does not pass.
            EXPECT_EQ(reply.GetAsString("ERROR_MSG"),
                      "Server SQL_EXEC Error:\r" + freeSqlShapeRefusal(past, kBoundedStackBytes));
        }
        // If a statement had slipped through, this would commit it and the count below would show
        // it; without the commit it would stay invisible. The answer must be 1 even when refused
        // statements are all that came before.
        ASSERT_EQ(call(*tool, sql("SQL_COMMIT", "HONDO", "")).Code, 1);
        EXPECT_EQ(stored(), "0");
        std::cout << "[ bound    ] " << c.name << ": " << bounds[0] << " levels in a block ("
                  << measureFreeSql(block(c, bounds[0])).stackBytes << " bytes counted), "
                  << bounds[1] << " in a procedure, " << bounds[2] << " in a trigger" << std::endl;
        // Nothing was stored in the first half, so there is nothing to drop when the round ends
        // here.
        if (!c.run) continue;

        // At the bound, or the engine's limit: run on the server's threads
        // of the least stack; the procedure and the trigger read and run
        // by a new attachment on one.
        for (int f = 0; f < 3; ++f) {
            // With a bound of 400 and an engine limit of 255, 255 levels are run. The 0 is handled
            // apart because the smaller of the two would then be no levels at all.
            const size_t levels =
                c.engineLimit > 0 ? std::min(bounds[f], c.engineLimit) : bounds[f];
            // The block runs here; the procedure and the trigger are only defined, and their
            // bodies run later.
            const auto reply = call(*tool, sql("SQL_EXEC", "HONDO", forms[f](c, levels)));
            EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG").substr(0, 200);
        }
        // Other attachments can see the procedure and the trigger only after this commit. From
        // here until the DROP, a new attachment runs the trigger's nested body unless it asks for
        // no database triggers.
        ASSERT_EQ(call(*tool, sql("SQL_COMMIT", "HONDO", "")).Code, 1);
        // One procedure and one trigger; the block adds nothing to the count.
        EXPECT_EQ(stored(), "2");
        // One call covers both stored bodies: attaching fires the trigger, then the statement runs
        // the procedure. The attachment is opened inside the work, so both happen on the small
        // stack, and an empty answer means that neither threw.
        EXPECT_EQ(onLeastStack([&] {
                      server::core::testing::execAll(database, {"EXECUTE PROCEDURE HONDO"});
                  }),
                  "");
        // The attachment that drops the trigger must not run it first: this one is opened on the
        // test's own thread, not on the one with the least stack.
        server::db::ConnectionParams params;
        params.database = database;
        params.noDatabaseTriggers = true;
        // Without this the next construct's CREATE statements would meet names already taken, and
        // its first count would be 2 instead of 0.
        server::core::testing::execAll(params,
                                       {"DROP TRIGGER HONDO_AL_CONECTAR", "DROP PROCEDURE HONDO"});
        std::cout
            << "[ figure   ] " << c.name << ": "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count()
            << " ms" << std::endl;
    }
    // Covers the bound searches and the runs of all the rows together, so a row that costs much
    // time a level can break it; `run` set to false keeps such a row to its refusals.
    EXPECT_LT(Clock::now() - took, 240s);
    // And the server answers on.
    EXPECT_EQ(call(*tool, testing::request("SYSTEM_INFO")).Code, 1);
}

}  // namespace
}  // namespace server::staff
