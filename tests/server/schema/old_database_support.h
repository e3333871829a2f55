#pragma once
// A database as an older version of the system left it at DBVERSION 251:
// the base schema's layout without what steps 252 and later add (the
// employees' EMPLOYEE_DISABLED; at version 250 also KIND and START_DATE of
// the schedules, which step 251 adds), with clear passwords in
// USERS (no PASSWORD_HASH), the old primary key PK_SYSCONFIG in place of the
// index SYSCONFIG_IDX, and a few rows that the steps convert: an active and a
// deleted employee, a strict and a loose schedule with a band, a bell event.

#include <string>

#include "server/schema/db_version_controller.h"
#include "tests/server/schema/schema_test_support.h"

namespace server::schema::testing {

struct OldDatabaseOptions {
    int dbVersion = 251;
    int dbcVersion = 24;
};

inline void makeOldDatabase(const TestDatabase& db, OldDatabaseOptions options = {}) {
    {
        server::db::DbTransaction tx(db.attachment());
        TDBVersionController controller(tx, basePlan());
        controller.UpgradeDatabase();
    }
    exec(db, "ALTER TABLE EMPLOYEES DROP EMPLOYEE_DISABLED");
    if (options.dbVersion <= 250) {
        exec(db, "ALTER TABLE EMPLOYEE_HOURS_KIND DROP KIND");
        exec(db, "ALTER TABLE EMPLOYEE_HOURS_KIND DROP START_DATE");
    }
    exec(db, "ALTER TABLE USERS DROP PASSWORD_HASH");
    exec(db, "UPDATE USERS SET USERPASSWORD = USERID");
    exec(db, "DROP INDEX SYSCONFIG_IDX");
    exec(db,
         "ALTER TABLE SYSCONFIG ADD CONSTRAINT PK_SYSCONFIG PRIMARY KEY (ROOT, OWNER, \"KEY\")");

    exec(db, "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP_ACTIVE', 'Activo', 'E1')");
    exec(db, "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES ('EMP_GONE', 'Borrado', 'E2')");
    exec(db, "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, STATUS) VALUES ('EMP_ACTIVE', 1, 'A')");
    exec(db, "INSERT INTO EMPLOYEES (UUID, EMPLOYEE_FILE, STATUS) VALUES ('EMP_GONE', 2, 'D')");
    exec(db,
         "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, INIT_DAY, DURATION_IN_DAYS, STATUS, "
         "STRICT) VALUES ('HK_LOOSE', 'Libre', 1, 5, 'A', 'F')");
    exec(db,
         "INSERT INTO EMPLOYEE_HOURS_KIND (UUID, DESCRIPTION, INIT_DAY, DURATION_IN_DAYS, STATUS, "
         "STRICT) VALUES ('HK_STRICT', 'Estricto', 1, 5, 'A', 'T')");
    if (options.dbVersion >= 251) {
        // What step 251 made of them.
        exec(db, "UPDATE EMPLOYEE_HOURS_KIND SET KIND = 0 WHERE STRICT = 'F'");
        exec(db,
             "UPDATE EMPLOYEE_HOURS_KIND SET KIND = 1, START_DATE = '2000-01-03', "
             "DURATION_IN_DAYS = 7 WHERE STRICT = 'T'");
    }
    exec(db,
         "INSERT INTO EMPLOYEE_HOURS_KIND_DETAIL (UUID, HOUR_KIND_UUID, DAY_NUMBER, \"START\", "
         "DURATION) VALUES ('BAND_1', 'HK_STRICT', 1, '09:00:00', '08:00:00')");
    exec(db,
         "INSERT INTO CLOCK_EVENTS (UUID, DESCRIPTION, DEVICE_NUMBER, DAYS) "
         "VALUES ('BELL_1', 'Timbre', 1, 'TTTTTFF')");
    exec(db, "UPDATE SYSCONFIG SET \"VALUE\" = '" + std::to_string(options.dbVersion) +
                 "' WHERE \"KEY\" = 'DBVERSION'");
    exec(db, "UPDATE SYSCONFIG SET \"VALUE\" = '" + std::to_string(options.dbcVersion) +
                 "' WHERE \"KEY\" = 'DBCVERSION'");
}

}  // namespace server::schema::testing
