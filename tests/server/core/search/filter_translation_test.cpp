// Filter translation: the client's filter dataset and checked rows turned
// into condition text, and that text accepted by the shared guard.
#include "server/core/search/filter_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/sql_literals.h"
#include "server/core/base/server_exception.h"
#include "server/core/search/where_guard.h"
#include "tests/server/core/testing/filter_rows.h"

namespace server::core {
namespace {

using Row = server::core::testing::FilterRow;

// Builds filter datasets from rows, has FilterDatasetToSQL turn them into condition text and
// compares that text exactly, blanks included. Rows come from cond and conn, and setFilter writes
// them into dataset 0 of the request. mergeFilterIntoWhere adds a second stage, which joins the
// text to the WHERE parameter and turns the checked rows of dataset 1 into SQL_UUID. Translation
// and guard are separate steps: a strange field name can pass the first and is refused by
// guardWhere.
void setFilter(protocol::TClientServerMessage& request, const std::vector<Row>& rows) {
    protocol::MemTable& t = request.Dataset(0);
    server::core::testing::fillFilterDataset(t, rows);
}

// A condition row has 1 in its second member, where a connector row has 0. The value starts with a
// type letter: "SJuan" becomes 'Juan', "I5" becomes 5, and "D31012024", written day first, becomes
// '01/31/2024'.
Row cond(std::string field, int op, std::string value) {
    return {std::move(field), 1, op, std::move(value)};
}
// The connector code travels as text in the value, with the field left empty. In the cases below 1
// gives AND, 2 OR, 3 AND NOT, 4 OR NOT, 5 an opening and 6 a closing parenthesis.
Row conn(int code) {
    return {"", 0, 0, std::to_string(code)};
}

QueryColumns employeeColumns() {
    QueryColumns c;
    for (const char* col : {"UUID", "NAME", "BIRTH", "ACTIVE", "AMOUNT"}) c.add("A", col);
    return c;
}

struct Case {
    std::vector<Row> rows;
    std::string sql;
};

TEST(FilterTranslation, RowsGiveTheConditionText) {
    // Operators 1 and 2 write a NULL test and ignore the value, while operator 7 with an empty
    // value writes "= NULL". Adding 128 to operator 7 leaves the comparison the same here.
    // Operator 25 with 10 looks at the size without the sign: above 10 or below -10.
    const Case cases[] = {
        {{cond("A.NAME", 7, "SJuan")}, "A.NAME = 'Juan' "},
        {{conn(5), cond("A.NAME", 7, "Sa"), conn(2), cond("A.NAME", 7, "Sb"), conn(6)},
         " (A.NAME = 'a'  OR A.NAME = 'b' ) "},
        {{cond("A.NAME", 7, "")}, "A.NAME = NULL "},
        {{cond("A.NAME", 7 + 128, "I5")}, "A.NAME = 5 "},
        {{cond("A.NAME", 1, "x"), conn(3), cond("A.NAME", 2, "")},
         "A.NAME IS NULL  AND NOT A.NAME IS NOT NULL "},
        {{cond("A.NAME", 1, ""), conn(4), cond("A.ACTIVE", 20, "")},
         "A.NAME IS NULL  OR NOT A.ACTIVE = 'T' "},
        {{cond("A.NAME", 7, "Sx"), conn(1), cond("A.BIRTH", 22, "I1990")},
         "A.NAME = 'x'  AND extract(year from A.BIRTH)=1990 "},
        {{cond("A.AMOUNT", 25, "I10")}, "((A.AMOUNT>10) OR (A.AMOUNT<-10)) "},
        {{cond("A.BIRTH", 4, "D31012024")}, "A.BIRTH >= '01/31/2024' "},
        {{cond("A.NAME", 12, "So'k")}, "A.NAME='o''k' "},
    };
    for (const Case& c : cases) {
        protocol::TClientServerMessage request;
        setFilter(request, c.rows);
        const std::string sql = FilterDatasetToSQL(request);
        EXPECT_EQ(sql, c.sql);
        // Everything the translation writes passes the guard.
        EXPECT_NO_THROW(guardWhere(sql, employeeColumns())) << sql;
    }
}

TEST(FilterTranslation, Operator19CountsDaysBackFromToday) {
    protocol::TClientServerMessage request;
    setFilter(request, {cond("A.BIRTH", 19, "I30")});
    const protocol::DateTime from = protocol::DateTime::fromMilliseconds(
        protocol::DateTime::today().milliseconds() - 30 * protocol::DateTime::kMsPerDay);
    EXPECT_EQ(FilterDatasetToSQL(request), "A.BIRTH >= " + protocol::SqlDateTime(from) + " ");
}

TEST(FilterTranslation, InvalidDateCodeRefusesTheFilter) {
    // In turn: 31 February, a code with seven digits instead of eight, and letters in place of the
    // day.
    for (const char* code : {"D31022024", "D3101202", "Dxx012024"}) {
        protocol::TClientServerMessage request;
        setFilter(request, {cond("A.BIRTH", 7, code)});
        try {
            FilterDatasetToSQL(request);
            ADD_FAILURE() << code;
        } catch (const EServerProcessException& e) {
            EXPECT_EQ(e.ReplyCode(), 4);
        }
    }
}

TEST(FilterTranslation, MergeIntoWhereAndCheckedRows) {
    protocol::TClientServerMessage request;
    request.SetAsString("WHERE", "X");
    setFilter(request, {cond("NAME", 7, "SJuan")});
    request.SetAsBoolean("CheckFilter", true);
    protocol::MemTable& checked = request.Dataset(1);
    checked.addFieldDef({"uuid", protocol::FieldType::String, 22});
    checked.open();
    for (const char* u : {"a", "b", "c"}) {
        checked.append();
        checked.setString(0, u);
    }
    mergeFilterIntoWhere(request);
    // Both parts get their own parentheses, so an OR inside one of them cannot change how the
    // other is read.
    EXPECT_EQ(request.GetAsString("WHERE"), "(X) AND (NAME = 'Juan' )");
    EXPECT_EQ(request.GetAsString("SQL_UUID"), "IN ('a','b','c')");

    // With no filter rows and no checked rows the merge leaves the request alone: SQL_UUID keeps
    // its value and no WHERE parameter appears.
    protocol::TClientServerMessage none;
    none.SetAsString("SQL_UUID", "keep");
    none.SetAsBoolean("CheckFilter", true);
    none.Dataset(1).addFieldDef({"uuid", protocol::FieldType::String, 22});
    none.Dataset(1).open();
    mergeFilterIntoWhere(none);
    EXPECT_EQ(none.GetAsString("SQL_UUID"), "keep");
    EXPECT_FALSE(none.HasParam("WHERE"));
}

TEST(FilterTranslation, FieldsOutsideTheQueryAreRefusedByTheGuard) {
    protocol::TClientServerMessage request;
    setFilter(request, {cond("(SELECT PASSWORD_HASH FROM USERS)", 7, "Sx")});
    // Called outside EXPECT_THROW, because the translation itself accepts the subquery as a field
    // name and only the guard refuses it.
    const std::string sql = FilterDatasetToSQL(request);
    EXPECT_THROW(guardWhere(sql, employeeColumns()), EServerProcessException);
    protocol::TClientServerMessage unknownOp;
    setFilter(unknownOp, {cond("A.NAME", 24, "Sx")});
    EXPECT_THROW(guardWhere(FilterDatasetToSQL(unknownOp), employeeColumns()),
                 EServerProcessException);
}

}  // namespace
}  // namespace server::core
