#pragma once
// DEEP(N): a procedure that calls itself N levels deep, each level an
// expression of `terms` terms around the call (the call first, so that
// every level holds them all on the engine's stack while the next one
// runs); R = the sum of N * terms over the levels.

#include <string>
#include <vector>

namespace server::staff::testing {

// `piece` written `times` times: the deep and long texts of the tests.
inline std::string repeated(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Texts that ended the server under 3 GiB while the gateway's measure
// counted only the constructs that had been probed: queries of postfix
// predicates, COLLATE and a SIMILAR TO pattern's parentheses, and an ON
// CONNECT trigger (HONDO_AL_CONECTAR) of postfix predicates; and, while it
// read a word glued to a quote as a literal's prefix and missed the end of
// q'(a))', queries and ON CONNECT triggers (HONDO_AL_CONECTAR_*) whose
// depth such spellings hid.
struct GrammarAttacks {
    std::vector<std::string> queries;
    std::vector<std::string> connectTriggers;
};

// CASE'a'WHEN'a'THEN .. 'z' .. END nested `levels` deep, each word glued
// to its quotes.
inline std::string gluedCase(size_t levels) {
    return repeated("CASE'a'WHEN'a'THEN ", levels) + "'z'" + repeated("END ", levels);
}

// A deep expression between q'(a))' and 'b)': a reader that misses the
// first literal's end takes all of it for text.
inline std::string hiddenAfterQuoted(const std::string& deep) {
    return "IIF(q'(a))' <> 'x' AND " + deep + ", 'b)', 'c')";
}

inline GrammarAttacks grammarAttacks() {
    const std::string booleans = "SELECT 1 FROM (SELECT TRUE AS B FROM RDB$DATABASE) WHERE B = B";
    const std::string connect =
        " ON CONNECT AS DECLARE B BOOLEAN = TRUE; DECLARE S VARCHAR(9) = ''; BEGIN ";
    return {
        {booleans + repeated(" IS TRUE", 32768), booleans + repeated(" IS NULL", 32768),
         booleans + repeated(" IS DISTINCT FROM B", 32768),
         "SELECT _UTF8 'a'" + repeated(" COLLATE UNICODE", 65536) + " FROM RDB$DATABASE",
         "SELECT 1 FROM RDB$DATABASE WHERE 'a' SIMILAR TO '" + std::string(14336, '(') + "a" +
             std::string(14336, ')') + "'",
         "SELECT " + gluedCase(40000) + "FROM RDB$DATABASE",
         "SELECT q'(a))' AS X, (1=1)" + repeated(" IS TRUE", 65536) +
             ", 'b)' AS Z FROM RDB$DATABASE"},
        {"CREATE TRIGGER HONDO_AL_CONECTAR ON CONNECT AS DECLARE B BOOLEAN = TRUE; BEGIN B = B" +
             repeated(" IS TRUE", 40000) + "; END",
         "CREATE TRIGGER HONDO_AL_CONECTAR_PEGADO" + connect + "S = " + gluedCase(40000) + "; END",
         "CREATE TRIGGER HONDO_AL_CONECTAR_Q" + connect +
             "S = " + hiddenAfterQuoted("B" + repeated(" IS TRUE", 40000)) + "; END"}};
}

inline std::string deepProcedure(int terms) {
    std::string sum = "COALESCE((SELECT R FROM DEEP(:N - 1)), 0)";
    for (int i = 0; i < terms; ++i) sum += "+:N";
    return "CREATE OR ALTER PROCEDURE DEEP (N INTEGER) RETURNS (R INTEGER) AS BEGIN "
           "IF (N <= 0) THEN R = 0; ELSE R = " +
           sum + "; SUSPEND; END";
}

}  // namespace server::staff::testing
