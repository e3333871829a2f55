// The shape of free SQL: terms and nesting counted as the database engine
// reads the text, so that nothing a literal, a quoted name or a comment
// seems to hide escapes the count, and nothing they really hold counts.
#include "server/staff/gateway/free_sql_shape.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "server/core/db/engine_thread.h"
#include "server/core/db/named_params.h"
#include "tests/server/staff/gateway/deep_procedure.h"

namespace server::staff {
namespace {

using testing::repeated;

// "SELECT 1+1+...+1 FROM RDB$DATABASE" with that many terms.
std::string chain(size_t terms, const std::string& joint = "+") {
    return "SELECT 1" + repeated(joint + "1", terms - 1) + " FROM RDB$DATABASE";
}

TEST(FreeSqlShape, TermsAndNestingAsTheEngineReadsThem) {
    struct Case {
        std::string text;
        size_t terms;
        size_t depth;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"  \r\n", 0, 0},
        {"SELECT * FROM RDB$DATABASE", 2, 0},  // '*' counts: never fewer terms than the engine's
        {chain(3), 3, 0},
        {"SELECT 'a'||'b'||'c' FROM RDB$DATABASE", 3, 0},
        {"SELECT 1 FROM T WHERE A = 1 AND B <> 2 OR NOT C >= 3", 7, 0},
        {"SELECT X FROM T WHERE X IN (1, 2, 3)", 3, 1},
        {"SELECT CASE WHEN A=1 THEN 2 WHEN A=2 THEN 3 END FROM T", 5, 1},
        {"SELECT ((((1)))) FROM RDB$DATABASE", 1, 4},
        {"EXECUTE BLOCK AS BEGIN IF (1=1) THEN BEGIN END END", 3, 2},
        // Numbers: exponents keep their sign, a hexadecimal number ends at
        // its last digit, letters after a number start a name of their own.
        {"SELECT 1e+5, 2.5E-3, .5 FROM T", 3, 0},
        {"SELECT 0xE+0xE+0xE FROM T", 3, 0},
        {"SELECT 1e+1+1e+1 FROM T", 2, 0},
        // What literals, names and comments hold counts for nothing.
        {"SELECT '((((+++' FROM T", 1, 0},
        {"SELECT 'it''s (+' FROM T", 1, 0},
        {"SELECT \"A+(B\" FROM T", 1, 0},
        {"SELECT x'AB' || _ISO8859_1'(+' FROM T", 2, 0},
        {"SELECT q'{it's (+)}' FROM T", 1, 0},
        {"SELECT q'!a'b!' FROM T", 1, 0},
        {"SELECT 1 /* (+( */ FROM T", 1, 0},
        {"SELECT 1 -- (+(\n + 2 FROM T", 2, 0},
        // The engine ends a line's comment at a carriage return too.
        {"SELECT 1 -- (+(\r + 2 FROM T", 2, 0},
        // A q with no end of its kind is a name, and the quote opens a
        // plain literal; a q inside a longer name leads a plain literal.
        {"SELECT q'x' + (1) FROM T", 2, 1},
        {"SELECT aq'{' + (1) FROM T", 2, 1},
        {"SELECT {q'x' + (1) FROM T", 2, 1},
        {"SELECT 1q'{' + (1) + '}' FROM T", 1, 0},
    };
    for (const Case& c : cases) {
        const FreeSqlShape shape = measureFreeSql(c.text);
        EXPECT_EQ(shape.terms, c.terms) << c.text;
        EXPECT_EQ(shape.maxDepth, c.depth) << c.text;
    }
}

// NULLIF nested `levels` deep in its first argument.
std::string nullif(size_t levels) {
    return "SELECT " + repeated("NULLIF(", levels) + "X" + repeated(", 0)", levels) + " FROM T";
}

TEST(FreeSqlShape, PastEitherBoundTheTextIsRefused) {
    struct Case {
        std::string name;
        std::string text;
        bool refused;
    };
    const std::string parens =
        "SELECT " + std::string(20000, '(') + "1" + std::string(20000, ')') + " FROM RDB$DATABASE";
    const Case cases[] = {
        {"chain at the bound", chain(kMaxFreeSqlTerms), false},
        {"chain past it", chain(kMaxFreeSqlTerms + 1), true},
        {"30,000 terms", chain(30000), true},
        {"30,000 concatenations", "SELECT " + repeated("'a'||", 30000) + "'a' FROM RDB$DATABASE",
         true},
        {"an IN list of 1,500", "SELECT 1 FROM T WHERE X IN (0" + repeated(",1", 1499) + ")",
         false},
        {"nesting at the bound",
         "SELECT " + std::string(kMaxFreeSqlDepth, '(') + "1" + std::string(kMaxFreeSqlDepth, ')') +
             " FROM T",
         false},
        {"nesting past it",
         "SELECT " + std::string(kMaxFreeSqlDepth + 1, '(') + "1" +
             std::string(kMaxFreeSqlDepth + 1, ')') + " FROM T",
         true},
        {"20,000 parentheses", parens, true},
        {"nested CASE",
         "SELECT " + repeated("CASE 1 WHEN 1 THEN ", 100) + "1" + repeated(" END", 100) + " FROM T",
         true},
        // Chains that a literal, a name or a comment would hide from a
        // reader that does not read as the engine does.
        {"after a hexadecimal number", "SELECT " + repeated("0xE+", 3000) + "1 FROM T", true},
        {"after a carriage return", "SELECT 1 --\r" + repeated("+1", 3000) + " FROM T", true},
        {"after an unended q literal", "SELECT q'x'" + repeated("+1", 3000) + " FROM T", true},
        {"a long literal", "SELECT '" + repeated("+1", 30000) + "' FROM T", false},
        // Operands the engine copies, nested in the copy (24 levels: minutes
        // and gigabytes), and the same constructs as they are used.
        {"NULLIF in its first argument", nullif(24), true},
        {"NOT BETWEEN in its operand",
         "SELECT " + repeated("(", 24) + "X" + repeated(" NOT BETWEEN 0 AND 1)", 24) + " FROM T",
         true},
        {"NOT over BETWEEN in its operand",
         "SELECT " + repeated("NOT (", 24) + "X" + repeated(" BETWEEN 0 AND 1)", 24) + " FROM T",
         true},
        {"IN list in its operand",
         "SELECT " + repeated("(", 24) + "X" + repeated(" IN (0, 1))", 24) + " FROM T", true},
        {"NOT IN list in its operand",
         "SELECT " + repeated("(", 24) + "X" + repeated(" NOT IN (0, 1))", 24) + " FROM T", true},
        {"within a CASE",
         "SELECT " + repeated("CASE WHEN NOT (", 24) + "X" +
             repeated(" BETWEEN 0 AND 1) THEN 1 ELSE 0 END", 24) + " FROM T",
         true},
        {"NULLIF 4 deep", nullif(4), false},
        {"NULLIF in its second argument",
         "SELECT " + repeated("NULLIF(X, ", 60) + "0" + repeated(")", 60) + " FROM T", false},
        {"COALESCE of 1,000", "SELECT COALESCE(X" + repeated(", X + 1", 999) + ") FROM T", false},
        {"IN lists side by side",
         "SELECT 1 FROM T WHERE " +
             repeated("X + 1 * 2 IN (0" + repeated(", 1", 40) + ") AND ", 40) + "TRUE",
         false},
        {"BETWEEN side by side",
         "SELECT 1 FROM T WHERE " + repeated("X + 1 NOT BETWEEN 0 AND 1 OR ", 300) + "TRUE", false},
        {"IN a sub-query",
         "SELECT 1 FROM T WHERE " + repeated("(", 20) + "X" +
             repeated(" IN (SELECT Y FROM U WHERE Y IN (1, 2)))", 20),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!freeSqlShapeRefusal(c.text, server::db::kEngineThreadStackBytes).empty(),
                  c.refused)
            << c.name;
    }
    EXPECT_EQ(freeSqlShapeRefusal(chain(30000), server::db::kEngineThreadStackBytes),
              "La sentencia SQL tiene m\xE1s de 2000 t\xE9rminos (operadores, comas, AND, OR, "
              "WHEN); el servidor no la ejecuta. Div\xED"
              "dala en sentencias m\xE1s cortas.");
    EXPECT_EQ(freeSqlShapeRefusal(nullif(24), server::db::kEngineThreadStackBytes),
              "La sentencia SQL tiene m\xE1s de 16000 t\xE9rminos contando las copias que hace el "
              "motor de base de datos (NULLIF anidado en su primer argumento, IN (..) o BETWEEN "
              "sobre expresiones que los contienen); el servidor no la ejecuta. Div\xED"
              "dala en sentencias m\xE1s cortas.");
    EXPECT_EQ(freeSqlShapeRefusal(parens, server::db::kEngineThreadStackBytes),
              "La sentencia SQL anida m\xE1s de 64 niveles (par\xE9ntesis, CASE o BEGIN); el "
              "servidor no la ejecuta.");
}

// Every rule of the engine's grammar that nests costs: the postfix
// predicates, COLLATE, the pattern predicates and their ESCAPE, BETWEEN,
// IN; the words that only mark a clause, a type or a value cost nothing,
// as names do. The attacks that ended the server under 3 GiB are refused.
TEST(FreeSqlShape, EveryNestingRuleOfTheGrammarCosts) {
    const auto cost = [](const std::string& text) { return measureFreeSql(text).stackBytes; };
    for (const char* word :
         {"IS",      "is",     "COLLATE", "BETWEEN", "LIKE", "CONTAINING", "STARTING",
          "SIMILAR", "ESCAPE", "IN",      "NOT",     "AND",  "OR",         "CASE",
          "WHILE",   "IF",     "FOR",     "BEGIN",   "WHEN", "JOIN",       "AUTONOMOUS",
          "(",       "+",      "||",      "="}) {
        EXPECT_GT(cost(word), 0u) << word;
    }
    for (const char* word : {"FROM", "WHERE", "INTO", "DO", "THEN", "TRUE", "NULL", "DISTINCT",
                             "UNICODE", "INTEGER", "CHARACTER", "B", "RDB$DATABASE"}) {
        EXPECT_EQ(cost(word), 0u) << word;
    }
    // A call of a name the table does not know costs more than one of the
    // engine's measured functions; blanks and comments between count not.
    EXPECT_GT(cost("SELECT GEN_ID(G, 1) FROM T"), cost("SELECT ABS(G) FROM T"));
    EXPECT_EQ(cost("SELECT F /* */ (1) FROM T"), cost("SELECT F(1) FROM T"));
    EXPECT_EQ(cost("SELECT F + (1) FROM T"), cost("SELECT F + ABS(1) FROM T"));
    EXPECT_GT(cost("SELECT REVERSE(S) FROM T"), cost("SELECT UPPER(S) FROM T"));
    // ALL quantifies a sub-query, or is the flag of a UNION or a SELECT.
    EXPECT_GT(cost("SELECT 1 FROM T WHERE A = ALL (SELECT B FROM U)"),
              cost("SELECT 1 FROM T WHERE A = (SELECT B FROM U)"));
    EXPECT_EQ(cost("SELECT A FROM T UNION ALL SELECT ALL B FROM U"),
              cost("SELECT A FROM T UNION SELECT B FROM U"));
    // A pattern's levels are its parentheses' depth, in any literal of a
    // text that names SIMILAR (assigned first, or in hexadecimal).
    const size_t level = cost("SELECT 1 FROM T WHERE 'a' SIMILAR TO '(a)'") -
                         cost("SELECT 1 FROM T WHERE 'a' SIMILAR TO 'a'");
    EXPECT_GE(level, 1646u);
    EXPECT_EQ(cost("SELECT 1 FROM T WHERE 'a' SIMILAR TO '((a|(b)))'") -
                  cost("SELECT 1 FROM T WHERE 'a' SIMILAR TO 'a'"),
              3 * level);
    EXPECT_EQ(cost("SELECT 1 FROM T WHERE 'a' SIMILAR TO '(a)(b)(c)'") -
                  cost("SELECT 1 FROM T WHERE 'a' SIMILAR TO 'a'"),
              level);
    EXPECT_EQ(cost("EXECUTE BLOCK AS DECLARE S VARCHAR(9); BEGIN S = '((a))'; S = IIF('a' "
                   "SIMILAR TO S, 'y', 'n'); END") -
                  cost("EXECUTE BLOCK AS DECLARE S VARCHAR(9); BEGIN S = 'a'; S = IIF('a' "
                       "SIMILAR TO S, 'y', 'n'); END"),
              2 * level);
    EXPECT_EQ(cost("SELECT 1 FROM T WHERE 'a' SIMILAR TO x'282861292829'") -
                  cost("SELECT 1 FROM T WHERE 'a' SIMILAR TO x'61'"),
              2 * level);
    EXPECT_EQ(cost("SELECT '((((a))))' FROM T"), cost("SELECT 'a' FROM T"));

    const testing::GrammarAttacks grammar = testing::grammarAttacks();
    std::vector<std::string> attacks = grammar.queries;
    attacks.insert(attacks.end(), grammar.connectTriggers.begin(), grammar.connectTriggers.end());
    for (const std::string& routine :
         {// Short enough for the whole text, not for a routine's statement.
          "CREATE TRIGGER T ON CONNECT AS DECLARE B BOOLEAN = TRUE; BEGIN B = B" +
              repeated(" IS NOT DISTINCT FROM B", 10) + "; END",
          "CREATE PROCEDURE P AS DECLARE B BOOLEAN; BEGIN B = 'a' SIMILAR TO '" +
              std::string(6, '(') + "a" + std::string(6, ')') + "'; END"})
        attacks.push_back(routine);
    for (const std::string& text : attacks)
        EXPECT_NE(freeSqlShapeRefusal(text, kBoundedStackBytes), "") << text.substr(0, 120);
}

// Words glued to quotes and a q'..' literal whose closing mark follows
// another: every kind of text the gateway bounds reads them as the engine
// does, so the depth or the stack they hide is refused, in a query as in
// every stored kind; with blanks, or shallow, the same texts pass.
TEST(FreeSqlShape, GluedWordsAndQuotedLiteralsHideNothingInAnyKind) {
    using testing::gluedCase;
    using testing::hiddenAfterQuoted;
    struct Kind {
        const char* name;
        std::string (*text)(const std::string& expression);
    };
    // clang-format off
    const Kind kinds[] = {
        {"query", [](const std::string& e) { return "SELECT " + e + " AS S FROM RDB$DATABASE"; }},
        {"execute block", [](const std::string& e) { return "EXECUTE BLOCK RETURNS (S VARCHAR(9)) AS DECLARE B BOOLEAN = TRUE; BEGIN S = " + e + "; SUSPEND; END"; }},
        {"procedure", [](const std::string& e) { return "CREATE PROCEDURE P RETURNS (S VARCHAR(9)) AS DECLARE B BOOLEAN = TRUE; BEGIN S = " + e + "; SUSPEND; END"; }},
        {"function", [](const std::string& e) { return "CREATE FUNCTION F RETURNS VARCHAR(9) AS DECLARE B BOOLEAN = TRUE; BEGIN RETURN " + e + "; END"; }},
        {"trigger", [](const std::string& e) { return "CREATE TRIGGER T ON CONNECT AS DECLARE B BOOLEAN = TRUE; DECLARE S VARCHAR(9); BEGIN S = " + e + "; END"; }},
        {"view", [](const std::string& e) { return "CREATE VIEW V AS SELECT " + e + " AS S FROM RDB$DATABASE"; }},
        {"computed column", [](const std::string& e) { return "CREATE TABLE T (B BOOLEAN, C COMPUTED BY (" + e + "))"; }},
        {"check", [](const std::string& e) { return "ALTER TABLE T ADD CHECK (" + e + " = 'z')"; }},
    };
    // clang-format on
    const std::string spacedCase =
        repeated("CASE 'a' WHEN 'a' THEN ", 100) + "'z'" + repeated(" END", 100);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // 100 levels glued: past the depth, as with blanks.
        const std::string glued = kind.text(gluedCase(100));
        EXPECT_EQ(measureFreeSql(glued).maxDepth, measureFreeSql(kind.text(spacedCase)).maxDepth);
        EXPECT_EQ(freeSqlShapeRefusal(glued, kBoundedStackBytes),
                  "La sentencia SQL anida m\xE1s de 64 niveles (par\xE9ntesis, CASE o BEGIN); el "
                  "servidor no la ejecuta.");
        EXPECT_EQ(freeSqlShapeRefusal(kind.text(gluedCase(3)), kBoundedStackBytes), "");
        // 4,000 postfix predicates after q'(a))': past the stack of a whole
        // text (and of a routine's statement, and of a stored expression).
        const std::string deep = "B" + repeated(" IS TRUE", 4000);
        const std::string hidden = kind.text(hiddenAfterQuoted(deep));
        EXPECT_NE(freeSqlShapeRefusal(hidden, kBoundedStackBytes), "");
        EXPECT_EQ(
            measureFreeSql(hidden).stackBytes,
            measureFreeSql(kind.text("IIF('a)' <> 'x' AND " + deep + ", 'b)', 'c')")).stackBytes);
        EXPECT_EQ(
            freeSqlShapeRefusal(kind.text(hiddenAfterQuoted("B IS TRUE")), kBoundedStackBytes), "");
    }
}

// A text is read in time linear in its length: 2 MB of q'( (each a
// literal's opening without its end, looked for to the text's end at each
// one, took about a minute for 1 MB) are read in well under a second, and
// refused; the statement layer reads them as fast.
TEST(FreeSqlShape, ATextIsReadInTimeLinearInItsLength) {
    std::string text = "SELECT ";
    while (text.size() < (size_t{2} << 20)) text += "q'(";
    const auto since = std::chrono::steady_clock::now();
    EXPECT_NE(freeSqlShapeRefusal(text, kBoundedStackBytes), "");
    EXPECT_EQ(server::db::rewriteNamedParams(text).sql, text);
    EXPECT_LT(std::chrono::steady_clock::now() - since, std::chrono::seconds(30));
}

// A routine's body: its statements, each to its ';', are bounded so that
// the engine's 1,000 levels of the worst of them (and of the call's own)
// fit three quarters of the engine threads' stack; other texts only by the
// free SQL bounds.
TEST(FreeSqlShape, RoutineBodiesAreBoundedByTheStackGranted) {
    constexpr size_t kMiB = size_t{1} << 20;
    EXPECT_EQ(routineStatementLimit(16 * kMiB), 16 * kMiB / 4 * 3 / 1000 - kRoutineCallStackBytes);
    EXPECT_EQ(routineStatementLimit(16 * kMiB), 10534u);
    EXPECT_EQ(routineStatementLimit(0), 0u);

    struct Case {
        const char* name;
        std::string text;
        bool routine;
    };
    const std::string body = " AS BEGIN R = 1" + repeated("+1", 99) + "; END";
    const Case cases[] = {
        {"procedure", "CREATE PROCEDURE P RETURNS (R INTEGER)" + body, true},
        {"create or alter", "create or alter procedure P returns (R integer)" + body, true},
        {"recreate trigger", "RECREATE TRIGGER T ON CONNECT" + body, true},
        {"alter function", "ALTER FUNCTION F RETURNS INTEGER" + body, true},
        {"package body", "CREATE PACKAGE BODY K" + body, true},
        {"after a comment", "/* x */ -- y\n CREATE TRIGGER T ON CONNECT" + body, true},
        // A block runs once, at the foot of the stack; one that declares a
        // sub-routine (which may call itself) is bounded as a routine.
        {"execute block", "EXECUTE BLOCK RETURNS (R INTEGER)" + body, false},
        {"execute block with a sub-routine",
         "EXECUTE BLOCK RETURNS (R INTEGER) AS DECLARE FUNCTION F RETURNS INTEGER AS BEGIN "
         "RETURN 1; END" +
             body.substr(3),
         true},
        {"a query", "SELECT 1" + repeated("+1", 99) + " FROM RDB$DATABASE", false},
        {"a table", "CREATE TABLE PROCEDURE_LOG (A INTEGER" + repeated(", A INTEGER", 99) + ")",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(definesRoutine(c.text) ||
                      (executesBlock(c.text) && measureFreeSql(c.text).declaresSubroutine),
                  c.routine);
        // 100 terms: within the bound of the largest stack, past 16 MiB's.
        EXPECT_EQ(freeSqlShapeRefusal(c.text, size_t{4} << 30), "");
        EXPECT_EQ(freeSqlShapeRefusal(c.text, 16 * kMiB).empty(), !c.routine);
    }
    // The statement is what counts, not the body: many short statements
    // pass; the nesting of the statement's road counts with its terms.
    std::string many = "CREATE PROCEDURE P RETURNS (R INTEGER) AS BEGIN R = 0;";
    for (int i = 0; i < 50; ++i) many += " R = R + 1 + 2 + 3;";
    EXPECT_EQ(freeSqlShapeRefusal(many + " END", 116 * kMiB), "");
    const std::string nested =
        "CREATE PROCEDURE P RETURNS (R INTEGER) AS BEGIN R = " + std::string(40, '(') + "1" +
        repeated("+1", 35) + std::string(40, ')') + "; END";
    // Its BEGIN, its 40 parentheses, its '=' and its 35 '+'.
    const size_t flat = measureFreeSql("CREATE PROCEDURE P RETURNS (R INTEGER) AS BEGIN R = 1" +
                                       repeated("+1", 35) + "; END")
                            .maxStatementBytes;
    EXPECT_EQ(measureFreeSql(nested).maxStatementBytes, flat + 40 * measureFreeSql("(").stackBytes);
    EXPECT_EQ(freeSqlShapeRefusal(nested, 116 * kMiB), "");
    EXPECT_NE(freeSqlShapeRefusal(nested, 16 * kMiB), "");
    // The header is evaluated on no level: a routine of many parameters
    // passes the least stack; its body's statements count.
    std::string parameters = "A0 INTEGER";
    for (int i = 1; i < 30; ++i) parameters += ", A" + std::to_string(i) + " INTEGER";
    const std::string header = "CREATE PROCEDURE P (" + parameters + ") RETURNS (" + parameters +
                               ") AS DECLARE X INTEGER; BEGIN ";
    EXPECT_EQ(freeSqlShapeRefusal(header + "X = A0 + A1; END", kBoundedStackBytes), "");
    EXPECT_NE(freeSqlShapeRefusal(header + "X = A0" + repeated(" + A1", 25) + "; END",
                                  kBoundedStackBytes),
              "");
}

// What the database stores and evaluates later (a computed column, a
// CHECK, an index's expression, a view's query) is bounded like one
// statement of a routine, each expression on its own, against the stack
// every host grants; an ordinary table, domain, index or view passes.
TEST(FreeSqlShape, StoredExpressionsAreBoundedLikeARoutinesStatement) {
    const std::string deep = "A" + repeated("+A", 30);  // 31 terms
    const std::string attack = "(SELECT R FROM P(1))" + repeated(" + A", 1899);
    struct Case {
        const char* name;
        std::string text;
        bool refused;
    };
    const Case cases[] = {
        {"a table of many columns",
         "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), PRICE "
         "NUMERIC(15,2) DEFAULT 0, QTY INTEGER CHECK (QTY >= 0 AND QTY <= 1000), TOTAL COMPUTED "
         "BY (PRICE * QTY), UP GENERATED ALWAYS AS (UPPER(NAME))" +
             repeated(", X INTEGER", 60) + ")",
         false},
        {"a deep computed column", "CREATE TABLE T (A INTEGER, C COMPUTED BY (" + deep + "))",
         true},
        {"a computed column around a call",
         "CREATE TABLE T (A INTEGER, C COMPUTED (" + attack + "))", true},
        {"added", "ALTER TABLE T ADD C COMPUTED BY (" + deep + ")", true},
        {"altered", "alter table T alter C computed by (" + deep + ")", true},
        {"generated", "RECREATE TABLE T (A INTEGER, C GENERATED ALWAYS AS (" + deep + "))", true},
        {"a check", "ALTER TABLE T ADD CONSTRAINT K CHECK (A > 0 AND A < 10)", false},
        {"a deep check", "ALTER TABLE T ADD CONSTRAINT K CHECK (" + deep + " > 0)", true},
        {"a check of an IN list", "ALTER TABLE T ADD CHECK (A IN (1" + repeated(", 1", 20) + "))",
         true},
        {"a domain", "CREATE DOMAIN D AS INTEGER DEFAULT 0 CHECK (VALUE BETWEEN 0 AND 100)", false},
        {"a deep domain", "ALTER DOMAIN D ADD CHECK (VALUE < " + deep + ")", true},
        {"an index", "CREATE INDEX I ON T COMPUTED BY (UPPER(NAME))", false},
        {"a deep index", "CREATE DESCENDING INDEX I ON T COMPUTED BY (" + deep + ")", true},
        {"a view of many columns",
         "CREATE VIEW V (A, B, C) AS SELECT A, B, C" + repeated(", X", 60) +
             " FROM T JOIN U ON U.ID = T.ID WHERE A > 0 ORDER BY A, B WITH CHECK OPTION",
         false},
        {"a deep view", "CREATE OR ALTER VIEW V AS SELECT " + deep + " FROM T", true},
        {"a view around a call", "RECREATE VIEW V AS SELECT " + attack + " FROM T", true},
        {"a view's deep condition",
         "CREATE VIEW V AS SELECT A FROM T WHERE A IN (1" + repeated(", 1", 25) + ")", true},
        // What a comment or a literal would hide counts as the engine reads it.
        {"a check after a comment", "ALTER TABLE T ADD CHECK /* ( */ (" + deep + " > 0)", true},
        {"a literal", "ALTER TABLE T ADD CHECK (A <> '" + deep + "')", false},
        // A query's shape is that of free SQL.
        {"a query", "SELECT " + deep + " FROM T", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!freeSqlShapeRefusal(c.text, kBoundedStackBytes).empty(), c.refused)
            << measureFreeSql(c.text).maxStoredExpressionBytes;
        // The largest stack lets all of them in.
        EXPECT_EQ(freeSqlShapeRefusal(c.text, size_t{4} << 30), "");
    }
    // Two parentheses and two operators, the first one's included.
    EXPECT_EQ(
        measureFreeSql("CREATE TABLE T (C COMPUTED BY ((A + 1) * 2))").maxStoredExpressionBytes,
        2 * measureFreeSql("(").stackBytes + 2 * measureFreeSql("+").stackBytes);
    EXPECT_EQ(
        freeSqlShapeRefusal("CREATE VIEW V AS SELECT " + deep + " FROM T", kBoundedStackBytes),
        "Una expresi\xF3n que la base de datos guarda (columna calculada, vista, CHECK o "
        "\xEDndice por expresi\xF3n) necesita unos " +
            std::to_string(measureFreeSql("SELECT").stackBytes +
                           30 * measureFreeSql("+").stackBytes) +
            " bytes de pila (operadores, comas, par\xE9ntesis, llamadas), m\xE1s de 10534: "
            "le\xED"
            "da en cada una de 1000 llamadas anidadas no cabr\xED"
            "a en la pila de los hilos del servidor (16 MiB, la que el servidor da a sus hilos en "
            "cualquier equipo); el servidor no la crea. Div\xED"
            "dala en columnas o vistas m\xE1s cortas.");
}

}  // namespace
}  // namespace server::staff
