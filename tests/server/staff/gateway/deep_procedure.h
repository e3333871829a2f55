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
// CONNECT trigger (HONDO_AL_CONECTAR) of postfix predicates.
struct GrammarAttacks {
    std::vector<std::string> queries;
    std::string connectTrigger;
};

inline GrammarAttacks grammarAttacks() {
    const std::string booleans = "SELECT 1 FROM (SELECT TRUE AS B FROM RDB$DATABASE) WHERE B = B";
    return {{booleans + repeated(" IS TRUE", 32768), booleans + repeated(" IS NULL", 32768),
             booleans + repeated(" IS DISTINCT FROM B", 32768),
             "SELECT _UTF8 'a'" + repeated(" COLLATE UNICODE", 65536) + " FROM RDB$DATABASE",
             "SELECT 1 FROM RDB$DATABASE WHERE 'a' SIMILAR TO '" + std::string(14336, '(') + "a" +
                 std::string(14336, ')') + "'"},
            "CREATE TRIGGER HONDO_AL_CONECTAR ON CONNECT AS DECLARE B BOOLEAN = TRUE; BEGIN B = B" +
                repeated(" IS TRUE", 40000) + "; END"};
}

inline std::string deepProcedure(int terms) {
    std::string sum = "COALESCE((SELECT R FROM DEEP(:N - 1)), 0)";
    for (int i = 0; i < terms; ++i) sum += "+:N";
    return "CREATE OR ALTER PROCEDURE DEEP (N INTEGER) RETURNS (R INTEGER) AS BEGIN "
           "IF (N <= 0) THEN R = 0; ELSE R = " +
           sum + "; SUSPEND; END";
}

}  // namespace server::staff::testing
