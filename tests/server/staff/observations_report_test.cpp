// EMPLOYEE_OBSERVATIONS_RPT_INFO over a real company.
#include "server/staff/observations_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/server/staff/punch_test_support.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;

// Seeds four observations, each of which meets the report's filters differently, then runs the
// report through a lambda with several employees and date ranges. The lambda flattens every reply
// row into colour, observation text and kind, so each case is one comparison of sorted lists over
// the same seeded rows.
TEST(ObservationsReport, AnEmployeesObservationsWithTheirKinds) {
    StaffWorld world;
    auto& a = world.addCompany(kCompanyA);
    TestSession s = world.connect(&a);
    // O1 is the plain row and O2 points to a kind that has no row here. O3 is deleted and O4
    // belongs to EMP-2; both are dated 5 March, inside the first range below, so the dates alone
    // cannot keep them out.
    server::core::testing::execAll(
        a.MainDatabase(),
        {"INSERT INTO EMPLOYEE_OBSERVATIONS_KINDS (UUID, DESCRIPTION, COLOR, STATUS) VALUES "
         "('KIND-AVISO', 'Aviso', 255, 'A')",
         "INSERT INTO EMPLOYEE_OBSERVATIONS (UUID, EMPLOYEE_UUID, EMPLOYEE_OBSERVATIONS_KIND_UUID, "
         "OBSERVATION, OBSERVATION_DATE, STATUS) VALUES ('O1', 'EMP-1', 'KIND-AVISO', 'Llego "
         "tarde', '2024-03-01', 'A')",
         "INSERT INTO EMPLOYEE_OBSERVATIONS (UUID, EMPLOYEE_UUID, EMPLOYEE_OBSERVATIONS_KIND_UUID, "
         "OBSERVATION, OBSERVATION_DATE, STATUS) VALUES ('O2', 'EMP-1', 'KIND-BORRADO', 'Sin "
         "tipo', '2024-03-10', 'A')",
         "INSERT INTO EMPLOYEE_OBSERVATIONS (UUID, EMPLOYEE_UUID, EMPLOYEE_OBSERVATIONS_KIND_UUID, "
         "OBSERVATION, OBSERVATION_DATE, STATUS) VALUES ('O3', 'EMP-1', 'KIND-AVISO', 'Borrada', "
         "'2024-03-05', 'D')",
         "INSERT INTO EMPLOYEE_OBSERVATIONS (UUID, EMPLOYEE_UUID, EMPLOYEE_OBSERVATIONS_KIND_UUID, "
         "OBSERVATION, OBSERVATION_DATE, STATUS) VALUES ('O4', 'EMP-2', 'KIND-AVISO', 'De otro', "
         "'2024-03-05', 'A')"});

    const auto report = [&](const std::string& employee, bool dates, protocol::DateTime from,
                            protocol::DateTime to) {
        auto request = command("EMPLOYEE_OBSERVATIONS_RPT_INFO", {{"EMPLOYEE_UUID", employee}});
        request.SetAsBoolean("DATES", dates);
        request.SetAsDateTime("START_DATE", from);
        request.SetAsDateTime("END_DATE", to);
        auto reply = runRequest(world, s, std::move(request));
        // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which does not compile in
        // a lambda that returns rows.
        EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        std::vector<std::string> rows;
        protocol::MemTable& t = reply.Dataset(0);
        for (t.first(); !t.eof(); t.next()) {
            // DESCRIPTION is the observation's own text and KIND_DESC that of its kind. A missing
            // kind leaves the colour and KIND_DESC empty, as in "|Sin tipo|".
            rows.push_back(t.asString(t.fieldIndex("COLOR")) + "|" +
                           t.asString(t.fieldIndex("DESCRIPTION")) + "|" +
                           t.asString(t.fieldIndex("KIND_DESC")));
        }
        // Makes the comparison independent of the report's row order. '2' sorts before '|', so the
        // row with a colour comes first.
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    using Rows = std::vector<std::string>;
    EXPECT_EQ(report("EMP-1", false, {}, {}), (Rows{"255|Llego tarde|Aviso", "|Sin tipo|"}));
    // The last day counts whole when END_DATE carries a time of day.
    EXPECT_EQ(report("EMP-1", true, at(2024, 3, 1), at(2024, 3, 9, 18, 0, 0)),
              (Rows{"255|Llego tarde|Aviso"}));
    // O1, dated 1 March, falls before the start; O2, dated 10 March, stays in although the range
    // ends at 08:00 that day.
    EXPECT_EQ(report("EMP-1", true, at(2024, 3, 2), at(2024, 3, 10, 8, 0, 0)),
              (Rows{"|Sin tipo|"}));
    // An empty employee key is not a wildcard: the command succeeds and returns no rows.
    EXPECT_EQ(report("", false, {}, {}), Rows{});
}

}  // namespace
}  // namespace server::staff
