// An _INFO that merges the client's filter dataset, end to end: the
// translated text passes the guard and runs with bound values (strings,
// dates, years, checked-row lists).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/core/db/interfase_dataset.h"
#include "server/core/tables/table_server.h"
#include "tests/server/core/testing/filter_rows.h"
#include "tests/server/staff/staff_test_world.h"

namespace server::staff {
namespace {

using namespace testing;

// The view leaves out rows whose STATUS is 'D', and the filter rows below name their columns
// through the alias A declared here, as in "A.UUID". Renaming the alias means changing the view,
// the alias list and the cases together.
server::core::TableDescription filteredKinds() {
    server::core::TableDescription d;
    d.prefix = "TEST_KINDS";
    d.table = "ADDRESS_KINDS";
    d.view = "SELECT * FROM ADDRESS_KINDS A WHERE (A.STATUS <> 'D')";
    d.aliases = {{"A", "ADDRESS_KINDS"}};
    d.mergesFilter = true;
    return d;
}
// Used as a template argument in the test, so it has to live at namespace scope; a local object
// would not compile there.
const server::core::TableDescription kFilteredKinds = filteredKinds();

using Row = server::core::testing::FilterRow;

// Dataset 0 carries the filter rows and dataset 1 the checked keys. With an empty list neither the
// CheckFilter flag nor dataset 1 is set.
protocol::TClientServerMessage infoWith(const std::vector<Row>& rows,
                                        const std::vector<std::string>& checked = {}) {
    auto request = command("TEST_KINDS_INFO");
    protocol::MemTable& t = request.Dataset(0);
    server::core::testing::fillFilterDataset(t, rows);
    if (!checked.empty()) {
        request.SetAsBoolean("CheckFilter", true);
        protocol::MemTable& c = request.Dataset(1);
        c.addFieldDef({"uuid", protocol::FieldType::String, 22});
        c.open();
        for (const std::string& u : checked) {
            c.append();
            c.setString(0, u);
        }
    }
    return request;
}

TEST(FilteredInfo, TranslatedFiltersRunBound) {
    StaffWorld world;
    world.registry().add<server::core::TTableInfo<kFilteredKinds>>("TEST_KINDS_INFO");
    auto& a = world.addCompany(kCompanyA);
    {
        auto tx = a.MainPool().GetTransaction();
        // RDB$DATABASE holds exactly one row, so each SELECT adds one kind. F4 matches some
        // filters but is stored as deleted, so a filter that lets it through raises the count.
        server::db::TInterfaseDataset q(
            *tx,
            "INSERT INTO ADDRESS_KINDS (UUID, DESCRIPTION, CHANGE_TIMESTAMP, STATUS) "
            "SELECT 'F1', 'Fiscal', '2024-01-31 10:00:00', 'A' FROM RDB$DATABASE UNION ALL "
            "SELECT 'F2', 'Fabrica', '2023-06-01 10:00:00', 'A' FROM RDB$DATABASE UNION ALL "
            "SELECT 'F3', 'O''Hara', '2024-05-01 10:00:00', 'A' FROM RDB$DATABASE UNION ALL "
            "SELECT 'F4', 'Borrado', '2024-02-01 10:00:00', 'D' FROM RDB$DATABASE");
        q.ExecSQL();
        // Commit before the requests run, because other transactions cannot see uncommitted rows.
        tx->commit();
        a.MainPool().ReleaseTransaction(std::move(tx));
    }
    TestSession s = world.connect(&a);
    struct Case {
        std::vector<Row> rows;
        std::vector<std::string> checked;
        int code;
        size_t count;
    };
    // Counts follow from the four seeded rows. The date 01012024 with an alternative on UUID gives
    // F1 and F3, as F2 is from 2023 and F4 is deleted; the year 2023 gives F2 alone. Of the
    // checked keys F1, F3 and "nope", two exist. 31 February and a subquery in place of a column
    // are refused with code 4, while the DROP TABLE text is only a value that equals no
    // description, hence code 1 and no rows.
    const Case cases[] = {
        {{{"A.DESCRIPTION", 1, 7, "SFiscal"}}, {}, 1, 1},
        {{{"A.DESCRIPTION", 1, 7, "SO'Hara"}}, {}, 1, 1},
        {{{"A.UUID", 1, 12, "SF1"}, {"", 0, 0, "2"}, {"A.UUID", 1, 7, "SF2"}}, {}, 1, 2},
        {{{"A.CHANGE_TIMESTAMP", 1, 4, "D01012024"}, {"", 0, 0, "1"}, {"A.UUID", 1, 8, "SX"}},
         {},
         1,
         2},
        {{{"A.CHANGE_TIMESTAMP", 1, 22, "I2023"}}, {}, 1, 1},
        {{{"A.UUID", 1, 2, ""}}, {"F1", "F3", "nope"}, 1, 2},
        {{{"A.CHANGE_TIMESTAMP", 1, 4, "D31022024"}}, {}, 4, 0},
        {{{"(SELECT 1 FROM USERS)", 1, 7, "I1"}}, {}, 4, 0},
        {{{"A.DESCRIPTION", 1, 7, "S1'); DROP TABLE USERS; --"}}, {}, 1, 0},
        // Brackets that close the filter's own and open a top-level OR stay
        // inside it: the deleted F4 is never listed.
        {{{"A.UUID", 1, 7, "SF1"},
          {"", 0, 0, "6"},
          {"", 0, 0, "2"},
          {"", 0, 0, "5"},
          {"A.UUID", 1, 2, ""}},
         {},
         1,
         3},
    };
    for (const Case& c : cases) {
        auto reply = runRequest(world, s, infoWith(c.rows, c.checked));
        ASSERT_EQ(reply.Code, c.code) << reply.GetAsString("ERROR_MSG");
        if (c.code != 1) continue;
        size_t mine = 0;
        protocol::MemTable& t = reply.Dataset(0);
        const int uuid = t.fieldIndex("UUID");
        // rfind with position 0 is a prefix test, so only keys starting with F are counted.
        for (t.first(); !t.eof(); t.next()) mine += t.asString(uuid).rfind("F", 0) == 0 ? 1 : 0;
        EXPECT_EQ(mine, c.count) << c.rows.front().field << " " << c.rows.front().value;
    }
}

}  // namespace
}  // namespace server::staff
