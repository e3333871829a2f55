#pragma once
// Support for the tests of the commands that save persons and employees:
// the lists a request carries (phones, addresses, schedule changes), an
// employee request with its card period, and direct writes of the rows a
// test needs around them (punches, persons).

#include <string>
#include <utility>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff::testing {

inline void addStringTable(protocol::MemTable& t, const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows) {
    for (const std::string& c : columns) t.addFieldDef({c, protocol::FieldType::String, 400});
    t.open();
    for (const auto& row : rows) {
        t.append();
        for (size_t i = 0; i < row.size(); ++i) t.setString(static_cast<int>(i), row[i]);
    }
}

inline const std::vector<std::string> kAddressColumns = {
    "UUID",       "PERSON_UUID",       "ADDRESS_KIND_UUID", "COUNTRY_UUID",   "COUNTRY_NAME",
    "STATE_UUID", "STATE_NAME",        "DISTRICT_UUID",     "DISTRICT_NAME",  "ADDRESS_CITY_UUID",
    "CITY_NAME",  "ADDRESS_ROAD_UUID", "ROAD_NAME",         "ADDRESS_NUMBER", "ADDRESS_DETAIL",
    "ZIP",        "ADDRESS_TYPE"};
inline const std::vector<std::string> kPhoneColumns = {"UUID",     "PERSON_UUID",     "NUMBER",
                                                       "INTERNAL", "PHONE_KIND_UUID", "PHONE_TYPE"};

inline protocol::DateTime at(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0) {
    return protocol::DateTime::fromMilliseconds(
        protocol::DateTime::fromDate(year, month, day).milliseconds() +
        ((hour * 60 + minute) * 60 + second) * 1000LL);
}

inline protocol::DateTime daysFromToday(int days) {
    return protocol::DateTime::fromMilliseconds(protocol::DateTime::today().milliseconds() +
                                                days * protocol::DateTime::kMsPerDay);
}

struct ScheduleChange {
    std::string uuid;
    std::string kind;
    protocol::DateTime from;
    protocol::DateTime to;
};

inline void addScheduleChanges(protocol::MemTable& t, const std::vector<ScheduleChange>& rows) {
    t.addFieldDef({"UUID", protocol::FieldType::String, 22});
    t.addFieldDef({"SUBJECT", protocol::FieldType::String, 100});
    t.addFieldDef({"EMPLOYEE_HOURS_KIND_UUID", protocol::FieldType::String, 100});
    t.addFieldDef({"DATE_FROM", protocol::FieldType::DateTime, 0});
    t.addFieldDef({"DATE_TO", protocol::FieldType::DateTime, 0});
    t.open();
    for (const ScheduleChange& c : rows) {
        t.append();
        t.setString(0, c.uuid);
        t.setString(1, "Cambio");
        t.setString(2, c.kind);
        t.setDateTime(3, c.from);
        t.setDateTime(4, c.to);
    }
}

// An EMPLOYEES_ADD or _UPDATE request: the fields, the card and its period
// sent as the client sends them (date and time apart), and empty phone,
// address and schedule-change lists (datasets 0, 1, 2) unless `lists`.
inline protocol::TClientServerMessage employeeRequest(
    const std::string& name, int card, protocol::DateTime begin, protocol::DateTime end,
    std::vector<std::pair<std::string, std::string>> fields = {}, bool lists = true,
    const std::string& server = "EMPLOYEES_ADD") {
    protocol::TClientServerMessage request = command(server, std::move(fields));
    request.SetAsString("NAME", name);
    request.SetAsInteger("CARD_NUMBER", card);
    request.SetAsDate("VALIDITY_BEGIN_DATE", begin.date());
    request.SetAsDateTime("VALIDITY_BEGIN_TIME",
                          protocol::DateTime::fromMilliseconds(begin.timeOfDayMs()));
    request.SetAsDate("VALIDITY_END_DATE", end.date());
    request.SetAsDateTime("VALIDITY_END_TIME",
                          protocol::DateTime::fromMilliseconds(end.timeOfDayMs()));
    if (lists) {
        addStringTable(request.Dataset(0), kPhoneColumns, {});
        addStringTable(request.Dataset(1), kAddressColumns, {});
        addScheduleChanges(request.Dataset(2), {});
    }
    return request;
}

// Punch rows written directly (the terminals' store is not what these
// tests look at): one per (uuid, card number, instant).
struct Punch {
    std::string uuid;
    int card;
    protocol::DateTime instant;
};

inline std::string timestampLiteral(protocol::DateTime t) {
    return "TIMESTAMP '" + protocol::formatDateTime("yyyy-mm-dd hh:nn:ss", t) + "'";
}

inline void insertPunches(const std::string& database, const std::vector<Punch>& punches) {
    std::vector<std::string> sql;
    for (const Punch& p : punches)
        sql.push_back(
            "INSERT INTO EMPLOYEE_ACCESSES (UUID, ACCESS_DATETIME, CARD_NUMBER, CLOCK_NUMBER, "
            "STATUS, REAL_ACCESS) VALUES ('" +
            p.uuid + "', " + timestampLiteral(p.instant) + ", " + std::to_string(p.card) +
            ", 1, 'A', 'T')");
    server::core::testing::execAll(database, {sql.begin(), sql.end()});
}

}  // namespace server::staff::testing
