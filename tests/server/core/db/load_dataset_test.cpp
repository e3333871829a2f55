/*
 * Runs LoadDatasetFromQuery against a real temporary database and checks the MemTable it fills:
 * field definitions, cell values, row count and current row. The fixture creates one table with a
 * column per SQL type, then each test inserts rows and reads them back through the same
 * DbTransaction, so uncommitted data is visible to the query. Most tests go through load(), which
 * opens the query and drains it; those that need a cursor already moved, a target already filled
 * or the message overload open their own TInterfaseDataset. A query has to be opened before the
 * loader gets it.
 */
#include "server/core/db/load_dataset.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/dataset_image.h"
#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

using protocol::FieldType;
using protocol::MemTable;

class LoadDatasetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_att = Attachment::open(m_db.params());
        m_tr = std::make_unique<DbTransaction>(m_att);
        exec(
            "CREATE TABLE ALLTYPES (A SMALLINT, B INTEGER, C BIGINT, D FLOAT, "
            "E DOUBLE PRECISION, F NUMERIC(4,2), G NUMERIC(4,4), H NUMERIC(9,2), "
            "I NUMERIC(9,9), J NUMERIC(18,4), K NUMERIC(18,18), L CHAR(22), M VARCHAR(30), "
            "N DATE, O TIME, P TIMESTAMP, Q BLOB SUB_TYPE TEXT, R BLOB SUB_TYPE BINARY, "
            "S BOOLEAN)");
        // New tables can be used by later statements only after the commit. The same DbTransaction
        // object then carries on with the statements of the test.
        m_tr->commit();
    }

    // Leaves the change uncommitted; load() still sees it because both work on *m_tr.
    void exec(const std::string& sql) {
        TInterfaseDataset q(*m_tr, sql);
        q.ExecSQL();
    }

    MemTable load(const std::string& sql) {
        TInterfaseDataset q(*m_tr, sql);
        q.Open();
        MemTable table;
        LoadDatasetFromQuery(table, q);
        // The loader must consume the query to its end. EXPECT is needed here, since the ASSERT
        // macros compile only in functions returning void.
        EXPECT_TRUE(q.Eof());
        return table;
    }

    // Declaration order matters: members are destroyed in reverse, so the transaction goes first,
    // then the attachment, then the database both depend on.
    test_support::TempDatabase m_db;
    Attachment m_att;
    std::unique_ptr<DbTransaction> m_tr;
};

TEST_F(LoadDatasetTest, EveryColumnMapsToItsFieldType) {
    exec(
        "INSERT INTO ALLTYPES VALUES (-7, 123456, 9007199254740993, 1.5, 0.1, -12.34, 0.1234, "
        "1234567.89, 0.123456789, 12345678901234.5678, 0.5, 'UUID-22-CHARACTERS-xyz', "
        "'varchar', '1899-12-30', '13:14:15.678', '2024-03-01 08:30:00', 'memo text', "
        "x'00FF10', TRUE)");
    MemTable t = load("SELECT * FROM ALLTYPES");
    struct Expected {
        const char* name;
        FieldType type;
        int size;
        int precision;
    };
    // For BCD fields, size is the scale and precision is the declared one, plus one when the scale
    // uses up all the digits: NUMERIC(4,2) gives 2 and 4, while NUMERIC(4,4) gives 4 and 5. For
    // strings, size is the declared length.
    const Expected fields[] = {
        {"A", FieldType::SmallInt, 0, 0}, {"B", FieldType::Integer, 0, 0},
        {"C", FieldType::LargeInt, 0, 0}, {"D", FieldType::Float, 0, 0},
        {"E", FieldType::Float, 0, 0},    {"F", FieldType::BCD, 2, 4},
        {"G", FieldType::BCD, 4, 5},      {"H", FieldType::BCD, 2, 9},
        {"I", FieldType::BCD, 9, 10},     {"J", FieldType::BCD, 4, 18},
        {"K", FieldType::BCD, 18, 19},    {"L", FieldType::String, 22, 0},
        {"M", FieldType::String, 30, 0},  {"N", FieldType::Date, 0, 0},
        {"O", FieldType::Time, 0, 0},     {"P", FieldType::DateTime, 0, 0},
        {"Q", FieldType::Memo, 8, 0},     {"R", FieldType::Blob, 8, 0},
    };  // S (BOOLEAN) has no mapping and is left out
    // Fatal on mismatch, because the loop below indexes fields[] by the table's own count and
    // would run past the array if there were more.
    ASSERT_EQ(t.fieldCount(), static_cast<int>(std::size(fields)));
    for (int i = 0; i < t.fieldCount(); ++i) {
        const protocol::FieldDef& def = t.field(i);
        EXPECT_EQ(def.name, fields[i].name);
        EXPECT_EQ(def.type, fields[i].type) << def.name;
        EXPECT_EQ(def.size, fields[i].size) << def.name;
        EXPECT_EQ(def.precision, fields[i].precision) << def.name;
        EXPECT_FALSE(def.required) << def.name;
    }
    ASSERT_EQ(t.rowCount(), 1u);
    t.first();
    EXPECT_EQ(t.asInteger(0), -7);
    EXPECT_EQ(t.asInteger(1), 123456);
    EXPECT_EQ(t.asInteger(2), 9007199254740993);  // exact past 2^53
    EXPECT_DOUBLE_EQ(t.asFloat(3), 1.5);
    EXPECT_DOUBLE_EQ(t.asFloat(4), 0.1);
    EXPECT_DOUBLE_EQ(t.asFloat(5), -12.34);
    EXPECT_DOUBLE_EQ(t.asFloat(6), 0.1234);
    EXPECT_DOUBLE_EQ(t.asFloat(7), 1234567.89);
    EXPECT_DOUBLE_EQ(t.asFloat(8), 0.1235);  // BCD values keep 4 decimals
    EXPECT_DOUBLE_EQ(t.asFloat(9), 12345678901234.5678);
    EXPECT_DOUBLE_EQ(t.asFloat(10), 0.5);
    EXPECT_EQ(t.asString(11), "UUID-22-CHARACTERS-xyz");
    EXPECT_EQ(t.asString(12), "varchar");
    EXPECT_FALSE(t.isNull(13));  // 30/12/1899 is day 0, not NULL here
    EXPECT_DOUBLE_EQ(t.asFloat(13), 0.0);
    // 13:14:15.678 is 47655 seconds and 678 ms, so 47655678.
    EXPECT_EQ(t.asDateTime(14).timeOfDayMs(), ((13 * 60 + 14) * 60 + 15) * 1000 + 678);
    EXPECT_EQ(t.asString(15), "01/03/2024 08:30:00");
    EXPECT_EQ(t.asString(16), "memo text");
    // The explicit length is needed because the first byte is zero; built from the bare literal,
    // the string would be empty.
    EXPECT_EQ(t.asString(17), std::string("\x00\xff\x10", 3));

    // The loaded table travels as an image; the zero date comes back NULL.
    protocol::ByteStream image;
    protocol::TDtsStreamConverter converter;
    converter.SaveToStream(t, image, protocol::kMessageDatasetFlags);
    // Saving leaves the position after the written bytes, so the image is rewound before it is
    // read.
    image.seek(0);
    MemTable back;
    converter.LoadFromStream(image, back);
    ASSERT_EQ(back.rowCount(), 1u);
    EXPECT_EQ(back.asInteger(2), 9007199254740992);  // an image carries LargeInt as a double
    EXPECT_EQ(back.asString(11), "UUID-22-CHARACTERS-xyz");
    EXPECT_TRUE(back.isNull(13));
}

TEST_F(LoadDatasetTest, NullColumnsGiveNullFields) {
    // Only A is named; the other columns have no default and become NULL too, so a single row
    // covers each mapped type.
    exec("INSERT INTO ALLTYPES (A) VALUES (NULL)");
    MemTable t = load("SELECT * FROM ALLTYPES");
    ASSERT_EQ(t.rowCount(), 1u);
    t.first();
    for (int i = 0; i < t.fieldCount(); ++i) EXPECT_TRUE(t.isNull(i)) << t.field(i).name;
}

TEST_F(LoadDatasetTest, DuplicateNamesGetNumbersAndKeepTheirValues) {
    exec("INSERT INTO ALLTYPES (A, B, C, M) VALUES (1, 2, 3, 'm')");
    exec("INSERT INTO ALLTYPES (A, B, C, M) VALUES (10, 20, 30, 'n')");
    MemTable t = load(
        "SELECT A AS NAME, B AS NAME, C AS \"name\", M AS NAME1, S AS FLAG, A AS FLAG "
        "FROM ALLTYPES ORDER BY A");
    // Names are compared without regard to case but keep their spelling. The second NAME becomes
    // NAME1 and "name" becomes name2. The real NAME1 then finds its name taken and becomes NAME11.
    // S is BOOLEAN and gives no field, yet its name still counts, so the last FLAG becomes FLAG1:
    // six columns, five fields.
    const char* names[] = {"NAME", "NAME1", "name2", "NAME11", "FLAG1"};
    ASSERT_EQ(t.fieldCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.field(i).name, names[i]);
    ASSERT_EQ(t.rowCount(), 2u);
    t.first();
    EXPECT_EQ(t.asInteger(0), 1);
    EXPECT_EQ(t.asInteger(1), 2);  // the renamed column carries its own value
    EXPECT_EQ(t.asInteger(2), 3);
    EXPECT_EQ(t.asString(3), "m");
    // Column 5 of the query lands in field 4, since the skipped S shifts the positions; the value
    // must follow the column, not the field index.
    EXPECT_EQ(t.asInteger(4), 1);
    t.next();
    EXPECT_EQ(t.asInteger(1), 20);
    EXPECT_EQ(t.asString(3), "n");
}

TEST_F(LoadDatasetTest, EmptyResultGivesStructureWithoutRows) {
    MemTable t = load("SELECT A, M FROM ALLTYPES");
    EXPECT_TRUE(t.active());
    EXPECT_EQ(t.fieldCount(), 2);
    EXPECT_EQ(t.rowCount(), 0u);
}

TEST_F(LoadDatasetTest, ReplacesTheStructureOfAMessageDataset) {
    exec("INSERT INTO ALLTYPES (A) VALUES (5)");
    protocol::TClientServerMessage message;
    // Gives the dataset a field and a row beforehand; neither may survive the load.
    message.Dataset(2).addFieldDef({"OLD", FieldType::String, 10});
    message.Dataset(2).append();
    TInterfaseDataset q(*m_tr, "SELECT A FROM ALLTYPES");
    q.Open();
    LoadDatasetFromQuery(message, 2, q);
    MemTable& t = message.Dataset(2);
    ASSERT_EQ(t.fieldCount(), 1);
    EXPECT_EQ(t.field(0).name, "A");
    ASSERT_EQ(t.rowCount(), 1u);
    EXPECT_EQ(t.cellAsInteger(0, 0), 5);
}

// Rows past the first batches of reserved rows keep their values, texts and
// NULLs.
TEST_F(LoadDatasetTest, ManyRowsAcrossReservedBatches) {
    exec(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 2100) DO BEGIN "
        "INSERT INTO ALLTYPES (B, M) VALUES (:I, IIF(MOD(:I, 3) = 0, NULL, 'v' || :I)); "
        "I = I + 1; END END");
    MemTable t = load("SELECT B, M FROM ALLTYPES ORDER BY B");
    ASSERT_EQ(t.rowCount(), 2100u);
    // Ordering by B makes the row index equal to B. The picks sit on both sides of 1024 and 2048
    // plus the two ends; rows 0 and 1023 are the NULL ones.
    for (size_t row : {0, 1, 1023, 1024, 1025, 2047, 2048, 2099}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(t.cellAsInteger(row, 0), int64_t(row));
        EXPECT_EQ(t.isNull(row, 1), row % 3 == 0);
        // The text of a NULL cell reads as empty, so isNull is checked separately above.
        EXPECT_EQ(t.text(row, 1), row % 3 ? "v" + std::to_string(row) : "");
    }
}

TEST_F(LoadDatasetTest, LoadsFromTheCurrentRowOn) {
    for (int i = 1; i <= 5; ++i)
        exec("INSERT INTO ALLTYPES (B) VALUES (" + std::to_string(i) + ")");
    TInterfaseDataset q(*m_tr, "SELECT B FROM ALLTYPES ORDER BY B");
    q.Open();
    q.Next();  // the rows already passed are not loaded
    MemTable t;
    LoadDatasetFromQuery(t, q);
    // Of rows 1 to 5 the cursor stands on 2, so 2 to 5 are loaded. Record numbers start at 0,
    // which makes 3 the last.
    ASSERT_EQ(t.rowCount(), 4u);
    EXPECT_EQ(t.cellAsInteger(0, 0), 2);
    EXPECT_EQ(t.recNo(), 3u);  // on its last row
}

TEST_F(LoadDatasetTest, RefusesMoreThan1024Columns) {
    // Builds "SELECT 1 AS C0, 1 AS C1 ..." with distinct names, so no renaming takes part.
    // RDB$DATABASE is a system table with a single row.
    auto selectOf = [](int columns) {
        std::string sql = "SELECT ";
        for (int i = 0; i < columns; ++i) {
            if (i) sql += ", ";
            sql += "1 AS C" + std::to_string(i);
        }
        return sql + " FROM RDB$DATABASE";
    };
    {
        // Exactly the limit is still accepted; the query below has one column more.
        TInterfaseDataset q(*m_tr, selectOf(kMaxDatasetFields));
        q.Open();
        MemTable t;
        LoadDatasetFromQuery(t, q);
        EXPECT_EQ(t.fieldCount(), kMaxDatasetFields);
    }
    TInterfaseDataset q(*m_tr, selectOf(kMaxDatasetFields + 1));
    q.Open();
    MemTable t;
    // A filled table shows that the column count is checked before the target is cleared: a
    // refused load must leave both its structure and its row.
    t.addFieldDef({"KEEP", FieldType::Integer});
    t.append();
    t.setInteger(0, 9);
    try {
        LoadDatasetFromQuery(t, q);
        FAIL() << "accepted too many columns";
    } catch (const DatasetLoadError& e) {
        EXPECT_STREQ(e.what(), "Demasiados campos.");
    }
    ASSERT_EQ(t.fieldCount(), 1);  // untouched
    EXPECT_EQ(t.cellAsInteger(0, 0), 9);
}

}  // namespace
}  // namespace server::db
