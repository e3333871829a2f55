// The shared WHERE guard: what it admits is rebuilt with bound literals;
// everything else is refused with code 4 before any SQL runs.
#include "server/core/search/where_guard.h"

#include <gtest/gtest.h>

#include <string>

#include "server/core/base/server_exception.h"

namespace server::core {
namespace {

// Hands condition texts to guardWhere with a fixed set of known columns, and checks the text it
// rebuilds and the values it takes out. Accepted texts come back with quoted column names,
// keywords in upper case and their text and number literals replaced by cast parameters; refused
// ones raise EServerProcessException. The columns sit under aliases A and B, and UUID and NAME
// belong to both. Later tests build texts at and just past kMaxConditionTerms and
// kMaxConditionLength to fix where refusal begins.
QueryColumns roadColumns() {
    QueryColumns c;
    for (const char* col : {"UUID", "NAME", "ADDRESS_DISTRICT_UUID", "STATUS", "CHANGE_TIMESTAMP"})
        c.add("A", col);
    for (const char* col : {"UUID", "NAME", "ADDRESS_STATE_UUID"}) c.add("B", col);
    return c;
}

// The member params is the number of literals that become parameters. NULL stays in the text as a
// keyword and adds none.
struct Accepted {
    const char* text;
    const char* sql;
    size_t params;
};

TEST(WhereGuard, AcceptedTextsAreRebuiltWithBoundLiterals) {
    // The width of a text cast is the length of the value itself: 'abc' gives VARCHAR(3), and
    // 'O''BRIEN' gives VARCHAR(7) because the doubled quote is one character. Whole numbers are
    // cast to BIGINT with their sign, 1.5 to DOUBLE PRECISION. A bare NAME is accepted although A
    // and B both have it, and is rebuilt without an alias. A blank text gives an empty condition,
    // not an error.
    const Accepted cases[] = {
        {"A.ADDRESS_DISTRICT_UUID = 'abc'",
         "A.\"ADDRESS_DISTRICT_UUID\" = CAST(:GW1 AS VARCHAR(3))", 1},
        {"a.name like 'J%' and not (b.name is null)",
         "A.\"NAME\" LIKE CAST(:GW1 AS VARCHAR(2)) AND NOT (B.\"NAME\" IS NULL)", 1},
        {"NAME IN ('a','b') OR A.STATUS NOT IN ('D')",
         "\"NAME\" IN (CAST(:GW1 AS VARCHAR(1)), CAST(:GW2 AS VARCHAR(1))) OR A.\"STATUS\" NOT IN "
         "(CAST(:GW3 AS VARCHAR(1)))",
         3},
        {"A.CHANGE_TIMESTAMP BETWEEN '01/01/2024' AND '12/31/2024'",
         "A.\"CHANGE_TIMESTAMP\" BETWEEN CAST(:GW1 AS VARCHAR(10)) AND CAST(:GW2 AS VARCHAR(10))",
         2},
        {"((A.NAME>5) OR (A.NAME<-5)) ",
         "((A.\"NAME\" > CAST(:GW1 AS BIGINT)) OR (A.\"NAME\" < CAST(:GW2 AS BIGINT)))", 2},
        {"extract(year from A.CHANGE_TIMESTAMP)=2024 ",
         "EXTRACT(YEAR FROM A.\"CHANGE_TIMESTAMP\") = CAST(:GW1 AS BIGINT)", 1},
        {"UPPER(A.NAME) <> 'O''BRIEN'", "UPPER(A.\"NAME\") <> CAST(:GW1 AS VARCHAR(7))", 1},
        {"A.NAME = NULL ", "A.\"NAME\" = NULL", 0},
        {"  ", "", 0},
        {"(A.NAME = 'x' )", "(A.\"NAME\" = CAST(:GW1 AS VARCHAR(1)))", 1},
        {"A.\"NAME\" >= 1.5", "A.\"NAME\" >= CAST(:GW1 AS DOUBLE PRECISION)", 1},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.text);
        const GuardedCondition g = guardWhere(c.text, roadColumns());
        EXPECT_EQ(g.sql, c.sql);
        EXPECT_EQ(g.params.size(), c.params);
    }
}

TEST(WhereGuard, LiteralsTravelAsValues) {
    // Inside a literal the semicolon and the two dashes are ordinary characters. The minus sign
    // belongs to the number, so -42 is one integer value.
    const GuardedCondition g = guardWhere("A.NAME = 'O''Brien; --' OR A.NAME = -42", roadColumns());
    ASSERT_EQ(g.params.size(), 2u);
    EXPECT_EQ(g.params[0].kind, BoundValue::Kind::Text);
    EXPECT_EQ(g.params[0].text, "O'Brien; --");
    EXPECT_EQ(g.params[1].kind, BoundValue::Kind::Integer);
    EXPECT_EQ(g.params[1].integer, -42);
    // No quote is left in the rebuilt text, so no part of a text literal stayed behind in it.
    EXPECT_EQ(g.sql.find('\''), std::string::npos);
}

TEST(WhereGuard, HostileTextsAreRefusedWithCode4) {
    // Besides subqueries, second statements and comments, the list holds names absent from
    // roadColumns, functions and operators the guard does not admit, and texts that are just
    // incomplete, such as a lone column or a lone NOT. The long number does not fit in 64 bits,
    // and 12abc must not be read as a number followed by a name.
    const char* hostile[] = {
        "A.NAME = 'x' UNION SELECT PASSWORD_HASH FROM USERS",
        "A.UUID IN (SELECT UUID FROM USERS)",
        "EXISTS (SELECT 1 FROM USERS)",
        "(SELECT COUNT(*) FROM USERS) > 0",
        "A.NAME = 'x'; DELETE FROM USERS",
        "A.NAME = 'x' -- rest",
        "A.NAME = 'x' /* c */",
        "A.PASSWORD = 'x'",
        "U.USERID = 'ADMIN'",
        "FOO = 1",
        "A.NAME = 'unterminated",
        "A.NAME || 'x' = 'y'",
        "A.NAME = 1 + 1",
        "CAST(A.NAME AS INTEGER) = 1",
        "GEN_ID(GEN_X, 1) > 0",
        "RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') = 'x'",
        "A.NAME",
        "A.NAME = ",
        "A.NAME = 'x' A.NAME = 'y'",
        "NOT",
        "A.NAME IS 'x'",
        "1 = 1 ORDER BY 1",
        "A.NAME = 99999999999999999999999",
        "A.NAME = 12abc",
        "A.NAME = 'x' )",
    };
    for (const char* text : hostile) {
        SCOPED_TRACE(text);
        try {
            guardWhere(text, roadColumns());
            ADD_FAILURE() << "accepted";
        } catch (const EServerProcessException& e) {
            EXPECT_EQ(e.ReplyCode(), 4);
        }
    }
}

TEST(WhereGuard, DeepNestingIsRefusedNotOverflowed) {
    // The parentheses balance and the comparison inside is valid, so the refusal is not due to a
    // malformed text. A parser that calls itself for each level without a limit could run out of
    // stack here.
    std::string text(5000, '(');
    text += "A.NAME = 'x'";
    text += std::string(5000, ')');
    EXPECT_THROW(guardWhere(text, roadColumns()), EServerProcessException);
    // A chain of NOT nests just as deeply without a single parenthesis, so it needs a limit too.
    std::string nots;
    for (int i = 0; i < 5000; ++i) nots += "NOT ";
    EXPECT_THROW(guardWhere(nots + "A.NAME = 'x'", roadColumns()), EServerProcessException);
}

// A condition's terms are bounded: each comparison and each value of an IN
// list counts, however the text spreads them.
TEST(WhereGuard, ConditionsPastTheBoundOfTermsAreRefused) {
    // The joiner goes between terms only: a count of 3 with " OR " gives "t OR t OR t". The text
    // starts with one term, so a count below 1 still gives one.
    auto repeated = [](int count, const std::string& term, const std::string& joiner) {
        std::string text = term;
        for (int i = 1; i < count; ++i) text += joiner + term;
        return text;
    };
    // For 3 values this gives "A.NAME IN (1,1,1)". Equal values are repeated on purpose, as each
    // one counts.
    auto inList = [](int values) {
        std::string text = "A.NAME IN (1";
        for (int i = 1; i < values; ++i) text += ",1";
        return text + ")";
    };
    const int bound = kMaxConditionTerms;
    // Halving the bound works for terms that count twice: with a bound of 100, 51 groups of two
    // comparisons make 102 terms. In the COALESCE cases the column is the first argument, so bound
    // - 1 further ones reach the bound exactly and one more passes it.
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"ORs at the bound", repeated(bound, "A.NAME = 1", " OR "), true},
        {"ORs past the bound", repeated(bound + 1, "A.NAME = 1", " OR "), false},
        {"ANDs of groups past the bound",
         repeated(bound / 2 + 1, "(A.NAME IS NULL OR 1=2)", " AND "), false},
        {"an IN list at the bound", inList(bound), true},
        {"an IN list past the bound", inList(bound + 1), false},
        {"BETWEENs past the bound", repeated(bound + 1, "A.NAME BETWEEN 1 AND 2", " OR "), false},
        {"COALESCE arguments at the bound",
         "COALESCE(A.NAME" + repeated(bound - 1, ", 'a0'", "") + ") = 'x'", true},
        {"COALESCE arguments past the bound",
         "COALESCE(A.NAME" + repeated(bound, ", 'a0'", "") + ") = 'x'", false},
        {"COALESCE arguments in a list of ORs",
         repeated(bound / 2 + 1, "COALESCE(A.NAME, 'b') = 'x'", " OR "), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps the length limit out of play, so that a refusal below can only be about the number
        // of terms.
        ASSERT_LT(c.text.size(), kMaxConditionLength);
        if (c.accepted) {
            EXPECT_NO_THROW(guardWhere(c.text, roadColumns()));
            continue;
        }
        try {
            guardWhere(c.text, roadColumns());
            ADD_FAILURE() << "accepted";
        } catch (const EServerProcessException& e) {
            EXPECT_EQ(e.ReplyCode(), 4);
            EXPECT_NE(std::string(e.what()).find("demasiados terminos"), std::string::npos)
                << e.what();
        }
    }
}

// A condition text past the length bound is refused before it is parsed,
// however few its terms; one just within it is parsed.
TEST(WhereGuard, ConditionsPastTheLengthBoundAreRefused) {
    const std::string head = "A.NAME = '";
    // The head has 10 characters and the closing quote is one more, so the filling is the limit
    // less 11 and the whole text has exactly kMaxConditionLength characters. The text named past
    // gets one more 'v' and exceeds the limit by one. Both hold a single comparison, far from the
    // bound on terms.
    const std::string within = head + std::string(kMaxConditionLength - head.size() - 1, 'v') + "'";
    ASSERT_EQ(within.size(), kMaxConditionLength);
    EXPECT_NO_THROW(guardWhere(within, roadColumns()));
    const std::string past = head + std::string(kMaxConditionLength - head.size(), 'v') + "'";
    try {
        guardWhere(past, roadColumns());
        ADD_FAILURE() << "accepted";
    } catch (const EServerProcessException& e) {
        EXPECT_EQ(e.ReplyCode(), 4);
        EXPECT_NE(std::string(e.what()).find("demasiado larga"), std::string::npos) << e.what();
    }
}

TEST(WhereGuard, PrefixNamesTheParameters) {
    // The other tests get the default names GW1, GW2 and so on. With a prefix of its own, a
    // condition can share a statement with another one without their parameter names clashing.
    const GuardedCondition g = guardWhere("A.UUID IN ('a','b')", roadColumns(), "GK");
    ASSERT_EQ(g.params.size(), 2u);
    EXPECT_EQ(g.params[0].name, "GK1");
    EXPECT_EQ(g.params[1].name, "GK2");
}

}  // namespace
}  // namespace server::core
