/*
 * Checks the two text functions that prepare SQL for execution. rewriteNamedParams turns each
 * :name into '?' and returns the names in placeholder order, leaving literals, quoted identifiers
 * and comments alone. isPsqlDefinition recognises statements with a procedural body, where ':'
 * marks variables of that body instead of parameters. Both work on strings alone, so no database
 * is needed.
 */
#include "server/core/db/named_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::db {
namespace {

struct RewriteCase {
    const char* in;
    const char* out;
    // One entry per placeholder in out, in order: the name in upper case, or an empty string for a
    // '?' already present in the input.
    std::vector<std::string> names;
};

TEST(NamedParamsTest, RewritesNamesOutsideQuotesAndComments) {
    // A q literal ends at its closing delimiter followed by a quote, not at the first quote. In
    // q'?' :X' || 'a' ?' the delimiter is '?', so everything up to the final ?' is text and no
    // parameter is found. In q'(a))' the first ')' is content and the second closes, so the :A
    // after it is replaced.
    const RewriteCase cases[] = {
        {"SELECT 1 FROM T", "SELECT 1 FROM T", {}},
        {"SELECT * FROM T WHERE A = :A", "SELECT * FROM T WHERE A = ?", {"A"}},
        {"UPDATE T SET A=:a, B=:Long_Name$2 WHERE ID=:id",
         "UPDATE T SET A=?, B=? WHERE ID=?",
         {"A", "LONG_NAME$2", "ID"}},
        // The same name several times, mixed with positional placeholders.
        {"WHERE A = :X OR B = ? OR C = :x", "WHERE A = ? OR B = ? OR C = ?", {"X", "", "X"}},
        // ':' inside literals, doubled quotes, quoted identifiers.
        {"WHERE T = '10:30' AND N = :N", "WHERE T = '10:30' AND N = ?", {"N"}},
        {"WHERE S = 'it''s :NOT' AND N = :N", "WHERE S = 'it''s :NOT' AND N = ?", {"N"}},
        {"SELECT \"a:b\", \"x\"\":y\" FROM T WHERE Q = :Q",
         "SELECT \"a:b\", \"x\"\":y\" FROM T WHERE Q = ?",
         {"Q"}},
        // Comments keep their text.
        {"SELECT 1 -- :skip\nFROM T WHERE A = :A", "SELECT 1 -- :skip\nFROM T WHERE A = ?", {"A"}},
        {"SELECT /* :skip ' */ :A FROM T", "SELECT /* :skip ' */ ? FROM T", {"A"}},
        // A ':' that starts no name stays.
        {"SELECT ARR[1:2], :_u FROM T", "SELECT ARR[1:2], ? FROM T", {"_U"}},
        {"SELECT ': ' || : FROM T", "SELECT ': ' || : FROM T", {}},
        // Unterminated quote or comment: the rest is text.
        {"SELECT 'open :A", "SELECT 'open :A", {}},
        {"SELECT :A /* open :B", "SELECT ? /* open :B", {"A"}},
        {"SELECT ? , ?", "SELECT ? , ?", {"", ""}},
        // Every literal as the engine reads it: q'..' whatever quotes it
        // holds, x'..', a word glued to a quote, a comment to a carriage return.
        {"SELECT q'(it's :A ?)' FROM T WHERE B = :B",
         "SELECT q'(it's :A ?)' FROM T WHERE B = ?",
         {"B"}},
        {"SELECT q'?' :X' || 'a' ?' FROM T", "SELECT q'?' :X' || 'a' ?' FROM T", {}},
        {"SELECT q'(a))' || :A || ')' FROM T", "SELECT q'(a))' || ? || ')' FROM T", {"A"}},
        {"SELECT x'3A41'||:A, CASE':X'WHEN:B THEN 1 END FROM T",
         "SELECT x'3A41'||?, CASE':X'WHEN? THEN 1 END FROM T",
         {"A", "B"}},
        {"SELECT 1 -- :skip\r, :A FROM T", "SELECT 1 -- :skip\r, ? FROM T", {"A"}},
    };
    for (const RewriteCase& c : cases) {
        ParsedSql parsed = rewriteNamedParams(c.in);
        EXPECT_EQ(parsed.sql, c.out) << c.in;
        // Repeated names stay repeated: :X, ? and :x give "X", "" and "X", so position i always
        // belongs to the i-th '?'.
        EXPECT_EQ(parsed.paramNames, c.names) << c.in;
    }
}

TEST(NamedParamsTest, RecognisesPsqlDefinitions) {
    struct Case {
        const char* sql;
        bool psql;
    };
    // Leading blanks and comments are skipped and case is ignored. The object keyword must be a
    // whole word in the right place: CREATE TABLE PROCEDURE_LOG does not count. EXECUTE BLOCK
    // carries a body and counts, while EXECUTE PROCEDURE is a plain call whose :S remains a
    // parameter.
    const Case cases[] = {
        {"CREATE PROCEDURE P AS BEGIN END", true},
        {"  create or alter trigger T for X before insert as begin new.a = :b; end", true},
        {"RECREATE FUNCTION F RETURNS INT AS BEGIN RETURN 1; END", true},
        {"ALTER PACKAGE PK AS BEGIN END", true},
        {"/* c */ EXECUTE BLOCK AS DECLARE X INT; BEGIN X = :X; END", true},
        {"-- c\nCREATE TRIGGER T FOR X AS BEGIN END", true},
        {"CREATE TABLE PROCEDURE_LOG (A INT)", false},
        {"CREATE TABLE T (A INT)", false},
        {"EXECUTE PROCEDURE SET_USER_SESSION(:S)", false},
        {"SELECT * FROM T WHERE A = :A", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPsqlDefinition(c.sql), c.psql) << c.sql;
}

}  // namespace
}  // namespace server::db
