#pragma once
// The punch side's tests: staff rows written straight into a company's
// database (employees, cards, observations; their own commands are tested
// elsewhere), and the requests a terminal driver and a client send to store
// a punch.

#include <string>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "protocol/identifiers.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/terminal_punch.h"

namespace server::staff::testing {

inline protocol::DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    protocol::DateTime out;
    EXPECT_TRUE(protocol::DateTime::tryFromCivil({y, mo, d, h, mi, s, 0}, out));
    return out;
}

// Test data only: the texts are the tests' own.
inline void addEmployee(const std::string& database, const std::string& uuid,
                        const std::string& name, int file, const std::string& sector = "GERENCIA",
                        const std::string& disabled = "F") {
    server::core::testing::execAll(
        database,
        {"INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('" + uuid + "', '" + name + "', '" +
             uuid.substr(0, 10) + "')",
         "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, EMPLOYEE_SECTOR_UUID, STATUS, "
         "EMPLOYEE_DISABLED) VALUES ('" +
             uuid + "', " + std::to_string(file) + ", '" + sector + "', 'A', '" + disabled + "')"});
}

// A card row; begin and end as SQL timestamp texts ('2024-01-01').
inline void addCard(const std::string& database, const std::string& employee, int number,
                    const std::string& begin, const std::string& end,
                    const std::string& status = "A") {
    server::core::testing::execAll(
        database, {"INSERT INTO EMPLOYEE_CARDS (UUID, EMPLOYEE_UUID, CARD_NUMBER, VALIDITY_BEGIN, "
                   "VALIDITY_END, STATUS) VALUES ('" +
                   protocol::CreateUUID() + "', '" + employee + "', " + std::to_string(number) +
                   ", '" + begin + "', '" + end + "', '" + status + "')"});
}

// Rows of EMPLOYEE_ACCESSES of that card, "yyyy-mm-dd hh:nn:ss|REAL|CHANGE_SESSION|STATUS".
inline std::vector<std::string> storedPunches(const std::string& database, int card) {
    return server::core::testing::queryRows(
        database,
        "SELECT SUBSTRING(CAST(ACCESS_DATETIME AS VARCHAR(24)) FROM 1 FOR 19), REAL_ACCESS, "
        "TRIM(CHANGE_SESSION), STATUS "
        "FROM EMPLOYEE_ACCESSES WHERE CARD_NUMBER = " +
            std::to_string(card) + " ORDER BY ACCESS_DATETIME, UUID");
}

}  // namespace server::staff::testing
