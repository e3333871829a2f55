#pragma once
// The day rows of one employee as the attendance report's reply holds them
// (ATTENDANCE_REPORT_EMPLOYEE dataset 0, each employee's dataset of
// ATTENDANCE_REPORT_EMPLOYEES): the fields of a report model, open and
// without rows, for tests and benchmarks that print or show them.

#include <string>

#include "protocol/mem_table.h"

namespace client::testing {

// Model 1 has the excess time where model 0 has its four columns of
// early and late hours.
inline protocol::MemTable AttendanceDayTable(int model) {
    protocol::MemTable t;
    t.addFieldDef({"DAY_DATE", protocol::FieldType::Date, 0});
    for (int n = 1; n <= 4; ++n) {
        for (const char* side : {"ENT", "EXIT"}) {
            const std::string i = std::to_string(n), s(side);
            t.addFieldDef({s + "_" + i, protocol::FieldType::Time, 0});
            t.addFieldDef({s + "S_" + i, protocol::FieldType::String, 50});
            t.addFieldDef({s + "T_" + i, protocol::FieldType::String, 1});
            t.addFieldDef({s + "U_" + i, protocol::FieldType::String, 22});
        }
    }
    t.addFieldDef({"TOTAL", protocol::FieldType::Time, 0});
    if (model == 1) {
        t.addFieldDef({"TOTAL_EXCEDENTES", protocol::FieldType::Time, 0});
    } else {
        for (const char* f :
             {"TOTAL_PREENTHORA", "TOTAL_POSSALHORA", "TOTAL_POSENTHORA", "TOTAL_PRESALHORA"})
            t.addFieldDef({f, protocol::FieldType::Time, 0});
    }
    t.addFieldDef({"TOTAL_TOTAL", protocol::FieldType::Time, 0});
    t.addFieldDef({"MISSES", protocol::FieldType::String, 2});
    t.open();
    return t;
}

}  // namespace client::testing
