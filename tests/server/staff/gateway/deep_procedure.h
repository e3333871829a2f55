#pragma once
// DEEP(N): a procedure that calls itself N levels deep, each level an
// expression of `terms` terms around the call (the call first, so that
// every level holds them all on the engine's stack while the next one
// runs); R = the sum of N * terms over the levels.

#include <string>

namespace server::staff::testing {

inline std::string deepProcedure(int terms) {
    std::string sum = "COALESCE((SELECT R FROM DEEP(:N - 1)), 0)";
    for (int i = 0; i < terms; ++i) sum += "+:N";
    return "CREATE OR ALTER PROCEDURE DEEP (N INTEGER) RETURNS (R INTEGER) AS BEGIN "
           "IF (N <= 0) THEN R = 0; ELSE R = " +
           sum + "; SUSPEND; END";
}

}  // namespace server::staff::testing
