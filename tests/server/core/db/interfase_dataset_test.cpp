#include "server/core/db/interfase_dataset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "protocol/latin1.h"
#include "server/core/db/attachment.h"
#include "server/core/db/db_error.h"
#include "server/core/db/db_transaction.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

using protocol::DateTime;

DateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    protocol::CivilDateTime c{y, mo, d, h, mi, s, ms};
    DateTime out;
    EXPECT_TRUE(DateTime::tryFromCivil(c, out));
    return out;
}

class DatasetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_att = Attachment::open(m_db.params());
        run("CREATE TABLE V (ID INTEGER NOT NULL PRIMARY KEY, S VARCHAR(50), C CHAR(5), "
            "SI SMALLINT, I INTEGER, BI BIGINT, D DOUBLE PRECISION, F FLOAT, "
            "N2 NUMERIC(9,2), N4 NUMERIC(4,4), N18 NUMERIC(18,4), "
            "DT DATE, TM TIME, TS TIMESTAMP, BT BLOB SUB_TYPE TEXT, BB BLOB SUB_TYPE BINARY)");
    }

    void run(const std::string& sql) {
        DbTransaction tr(m_att);
        TInterfaseDataset q(tr, sql);
        q.ExecSQL();
        tr.commit();
    }

    test_support::TempDatabase m_db;
    Attachment m_att;
};

TEST_F(DatasetTest, EveryParameterTypeRoundTrips) {
    const DateTime ts = at(2024, 2, 29, 23, 59, 58, 999);
    {
        DbTransaction tr(m_att);
        TInterfaseDataset q(
            tr,
            "INSERT INTO V (ID, S, C, SI, I, BI, D, F, N2, N4, N18, DT, TM, TS, BT, "
            "BB) VALUES (:ID, :S, :C, :SI, :I, :BI, :D, :F, :N2, :N4, :N18, :DT, "
            ":TM, :TS, :BT, :BB)");
        q.SetParamByNameAsInteger("ID", 1);
        q.SetParamByNameAsString("S", "hello");
        q.SetParamByNameAsString("C", "AB");
        q.SetParamByNameAsSmallint("SI", -32768);
        q.SetParamByNameAsInteger("I", INT32_MIN);
        q.SetParamByNameAsInt64("BI", INT64_MAX);
        q.SetParamByNameAsDouble("D", 0.1);
        q.SetParamByNameAsDouble("F", 1.5);
        q.SetParamByNameAsString("N2", "-12.5");  // text converted by the engine
        q.SetParamByNameAsDouble("N4", 0.1234);
        q.SetParamByNameAsInt64("N18", 123456789012345);
        q.SetParamByNameAsDate("DT", at(1899, 12, 30, 13, 0));  // the time part is dropped
        q.SetParamByNameAsDateTime("TM", at(1899, 12, 30, 7, 8, 9, 10));
        q.SetParamByNameAsDateTime("TS", ts);
        q.SetParamByNameAsString("BT", "text blob");
        q.SetParamByNameAsBlob("BB", std::string("\0\1\2\xff", 4));
        EXPECT_EQ(q.ExecSQL(), 1);
        tr.commit();
    }
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "SELECT * FROM V WHERE ID = :ID");
    q.SetParamByNameAsInteger("id", 1);
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.FieldByNameAsString("S"), "hello");
    EXPECT_EQ(q.FieldByNameAsString("C"), "AB   ");  // CHAR keeps its padding
    EXPECT_EQ(q.FieldByNameAsInteger("SI"), -32768);
    EXPECT_EQ(q.FieldByNameAsInteger("I"), INT32_MIN);
    EXPECT_EQ(q.FieldByNameAsInt64("BI"), INT64_MAX);
    EXPECT_EQ(q.FieldByNameAsString("BI"), "9223372036854775807");
    EXPECT_DOUBLE_EQ(q.FieldByNameAsFloat("D"), 0.1);
    EXPECT_EQ(q.FieldByNameAsString("D"), "0.1");
    EXPECT_DOUBLE_EQ(q.FieldByNameAsFloat("F"), 1.5);
    EXPECT_EQ(q.FieldByNameAsString("N2"), "-12.50");
    EXPECT_DOUBLE_EQ(q.FieldByNameAsFloat("N2"), -12.5);
    EXPECT_EQ(q.FieldByNameAsInteger("N2"), -12);  // truncated toward zero
    EXPECT_EQ(q.FieldByNameAsString("N4"), "0.1234");
    EXPECT_EQ(q.FieldByNameAsString("N18"), "123456789012345.0000");
    EXPECT_EQ(q.FieldByNameAsDateTime("DT"), DateTime());
    EXPECT_EQ(q.FieldByNameAsString("DT"), "30/12/1899");
    EXPECT_EQ(q.FieldByNameAsDateTime("TM"),
              DateTime::fromMilliseconds(((7 * 60 + 8) * 60 + 9) * 1000 + 10));
    EXPECT_EQ(q.FieldByNameAsString("TM"), "07:08:09");
    EXPECT_EQ(q.FieldByNameAsDateTime("TS"), ts);
    EXPECT_EQ(q.FieldByNameAsString("TS"), "29/02/2024 23:59:58");
    EXPECT_EQ(q.FieldByNameAsString("BT"), "text blob");
    EXPECT_EQ(q.FieldByNameAsString("BB"), std::string("\0\1\2\xff", 4));
    q.Next();
    EXPECT_TRUE(q.Eof());
}

TEST_F(DatasetTest, NullParametersReadAsNull) {
    const char* columns[] = {"S",  "C",   "SI", "I",  "BI", "D",  "F", "N2",
                             "N4", "N18", "DT", "TM", "TS", "BT", "BB"};
    {
        DbTransaction tr(m_att);
        TInterfaseDataset q(
            tr,
            "INSERT INTO V (ID, S, C, SI, I, BI, D, F, N2, N4, N18, DT, TM, TS, BT, "
            "BB) VALUES (1, :S, :C, :SI, :I, :BI, :D, :F, :N2, :N4, :N18, :DT, :TM, "
            ":TS, :BT, :BB)");
        // A value set and then cleared, and parameters never set, are NULL.
        q.SetParamByNameAsString("S", "x");
        q.SetParamByNameIsNull("S", true);
        q.SetParamByNameAsInteger("I", 5);
        q.SetParamByNameIsNull("I", true);
        q.ExecSQL();
        tr.commit();
    }
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "SELECT * FROM V");
    q.Open();
    for (const char* c : columns) {
        EXPECT_TRUE(q.FieldByNameIsNull(c)) << c;
        EXPECT_EQ(q.FieldByNameAsString(c), "") << c;
        EXPECT_EQ(q.FieldByNameAsFloat(c), 0.0) << c;
    }
    EXPECT_FALSE(q.FieldByNameIsNull("ID"));
}

TEST_F(DatasetTest, NotNullWithoutValueSendsTheEmptyValue) {
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "INSERT INTO V (ID, S, I, BT) VALUES (1, :S, :I, :BT)");
    q.SetParamByNameIsNull("S", false);
    q.SetParamByNameIsNull("I", false);
    q.SetParamByNameIsNull("BT", false);
    q.ExecSQL();
    TInterfaseDataset r(tr, "SELECT S, I, BT FROM V");
    r.Open();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(r.FieldIsNull(i)) << i;
    EXPECT_EQ(r.FieldAsString(0), "");
    EXPECT_EQ(r.FieldAsInteger(1), 0);
    EXPECT_EQ(r.FieldAsString(2), "");
}

TEST_F(DatasetTest, AccentedTextIsStoredAsSingleBytes) {
    const std::string text = protocol::utf8ToLatin1("Peña Ñandú €x ü");  // € is not Latin-1
    ASSERT_EQ(text.size(), 15u);
    DbTransaction tr(m_att);
    TInterfaseDataset ins(tr, "INSERT INTO V (ID, S, BT) VALUES (1, :T, :T)");
    ins.SetParamByNameAsString("T", text);
    ins.ExecSQL();
    TInterfaseDataset q(tr,
                        "SELECT S, OCTET_LENGTH(S), CHAR_LENGTH(S), OCTET_LENGTH(BT), BT, "
                        "POSITION(:N IN S) FROM V");
    q.SetParamAsString(0, protocol::utf8ToLatin1("Ñ"));
    q.Open();
    EXPECT_EQ(q.FieldAsString(0), text);
    EXPECT_EQ(q.FieldAsInteger(1), 15);
    EXPECT_EQ(q.FieldAsInteger(2), 15);
    EXPECT_EQ(q.FieldAsInteger(3), 15);
    EXPECT_EQ(q.FieldAsString(4), text);
    EXPECT_EQ(q.FieldAsInteger(5), 6);
}

TEST_F(DatasetTest, BlobsOfEverySizeRoundTrip) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    std::string large;
    for (int i = 0; i < (1 << 20) + 7; ++i) large += static_cast<char>((i * 131 + 7) & 0xff);
    const std::string values[] = {"", "x", allBytes, large};
    DbTransaction tr(m_att);
    int id = 0;
    for (const std::string& v : values) {
        ++id;
        TInterfaseDataset ins(tr, "INSERT INTO V (ID, BB, BT) VALUES (:ID, :B, :T)");
        ins.SetParamByNameAsInteger("ID", id);
        protocol::ByteStream stream(std::vector<uint8_t>(v.begin(), v.end()));
        stream.seek(stream.size());  // the whole stream counts, not the rest
        ins.SetParamByNameFromStream("B", stream);
        ins.SetParamByNameAsString("T", v.substr(0, 40000));  // text past a VARCHAR's limit
        ins.ExecSQL();
    }
    TInterfaseDataset q(tr, "SELECT BB, OCTET_LENGTH(BB), BT FROM V ORDER BY ID");
    q.Open();
    for (const std::string& v : values) {
        ASSERT_FALSE(q.Eof());
        EXPECT_FALSE(q.FieldIsNull(0));  // an empty blob is not NULL
        EXPECT_EQ(q.FieldAsInt64(1), static_cast<int64_t>(v.size()));
        protocol::ByteStream out;
        out.write("ab");
        q.ReadBlobToStream(0, out);
        EXPECT_EQ(out.size(), v.size() + 2);
        EXPECT_TRUE(out.view().substr(2) == v);
        EXPECT_TRUE(q.FieldAsString(2) == v.substr(0, 40000));
        q.Next();
    }
    EXPECT_TRUE(q.Eof());
}

TEST_F(DatasetTest, NamedParametersSkipLiteralsAndRepeat) {
    DbTransaction tr(m_att);
    TInterfaseDataset ins(tr, "INSERT INTO V (ID, S, C) VALUES (:ID, ':ID '':x'' -- :y', :C)");
    ins.SetParamByNameAsInteger("ID", 3);
    ins.SetParamByNameAsString(":C", "Z");
    EXPECT_EQ(ins.ParamCount(), 2);
    ins.ExecSQL();
    TInterfaseDataset q(tr,
                        "SELECT S, \"ID\" FROM V /* :ID */ WHERE ID = :ID AND ID + 0 = :ID "
                        "AND C = :C AND S <> '10:30'");
    EXPECT_EQ(q.ParamCount(), 3);
    q.SetParamByNameAsInteger("id", 3);  // sets both places
    q.SetParamByNameAsString("C", "Z");
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.FieldAsString(0), ":ID ':x' -- :y");
    EXPECT_EQ(q.FieldAsInteger(1), 3);
    EXPECT_THROW(q.SetParamByNameAsInteger("MISSING", 1), DbError);
}

// A value named at several places is held once: a blob taken by two
// columns is stored whole in both; a text that no column but a blob holds
// is refused as it is set, before it is copied, and taken by a blob.
TEST_F(DatasetTest, AValueNamedAtSeveralPlacesIsHeldOnce) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xff);
    DbTransaction tr(m_att);
    TInterfaseDataset ins(tr, "INSERT INTO V (ID, BB, BT) VALUES (:ID, :B, :B)");
    ins.SetParamByNameAsInteger("ID", 1);
    ins.SetParamByNameAsBlob("B", bytes);
    ins.ExecSQL();
    TInterfaseDataset q(tr, "SELECT BB, BT FROM V WHERE ID = 1");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_TRUE(q.FieldAsString(0) == bytes);
    EXPECT_TRUE(q.FieldAsString(1) == bytes);
    q.Close();

    const std::string longText(32766, 'x');
    TInterfaseDataset text(tr, "SELECT COUNT(*) FROM RDB$DATABASE WHERE :P = 'a' OR :P = 'b'");
    try {
        text.SetParamByNameAsString("P", longText);
        ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "Parameter 0 is longer than 32765 bytes");
    }
    EXPECT_NO_THROW(text.SetParamByNameAsString("P", std::string(32765, 'x')));
    TInterfaseDataset blob(tr, "INSERT INTO V (ID, BT) VALUES (2, :T)");
    EXPECT_NO_THROW(blob.SetParamByNameAsString("T", longText));
    EXPECT_EQ(blob.ExecSQL(), 1);
}

TEST_F(DatasetTest, ExecSqlReturnsAffectedRows) {
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr);
    for (int i = 1; i <= 5; ++i) {
        q.SetSQL("INSERT INTO V (ID, I) VALUES (:ID, :ID)");
        q.SetParamByNameAsInteger("ID", i);
        EXPECT_EQ(q.ExecSQL(), 1);
    }
    struct Case {
        const char* sql;
        int64_t rows;
    };
    const Case cases[] = {
        {"UPDATE V SET S = 'x' WHERE ID > 2", 3}, {"UPDATE V SET S = 'y' WHERE ID > 99", 0},
        {"DELETE FROM V WHERE ID = 1", 1},        {"SELECT * FROM V", 0},
        {"CREATE TABLE W (A INTEGER)", 0},        {"DELETE FROM V", 4},
    };
    for (const Case& c : cases) {
        q.SetSQL(c.sql);
        EXPECT_EQ(q.ExecSQL(), c.rows) << c.sql;
    }
}

TEST_F(DatasetTest, ReturningAndProcedureOutputGiveOneRow) {
    run("CREATE PROCEDURE ADD_ONE (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = :X + 1; END");
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "EXECUTE PROCEDURE ADD_ONE(:X)");
    q.SetParamByNameAsInteger("X", 41);
    q.ExecSQL();
    EXPECT_FALSE(q.IsOpen());
    EXPECT_EQ(q.FieldByNameAsInteger("Y"), 42);
    q.SetSQL("INSERT INTO V (ID, S) VALUES (7, 'r') RETURNING ID, S");
    EXPECT_EQ(q.ExecSQL(), 1);
    EXPECT_EQ(q.FieldAsInteger(0), 7);
    EXPECT_EQ(q.FieldAsString(1), "r");
}

TEST_F(DatasetTest, PsqlTextsKeepTheirVariables) {
    run("CREATE OR ALTER PROCEDURE TWICE (X INTEGER) RETURNS (Y INTEGER) AS "
        "DECLARE T INTEGER; BEGIN T = :X * 2; Y = :T; SUSPEND; END");
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "SELECT Y FROM TWICE(:X)");
    q.SetParamByNameAsInteger("X", 21);
    q.Open();
    EXPECT_EQ(q.FieldAsInteger(0), 42);
    TInterfaseDataset block(tr,
                            "EXECUTE BLOCK (A INTEGER = ?) RETURNS (B INTEGER) AS "
                            "BEGIN B = :A + 1; SUSPEND; END");
    block.SetParamAsInteger(0, 9);
    block.Open();
    EXPECT_EQ(block.FieldAsInteger(0), 10);
}

TEST_F(DatasetTest, TransactionRollsBackOnDestruction) {
    {
        DbTransaction tr(m_att);
        TInterfaseDataset q(tr, "INSERT INTO V (ID) VALUES (1)");
        q.ExecSQL();
        EXPECT_TRUE(tr.isActive());
    }
    {
        DbTransaction tr(m_att);
        TInterfaseDataset q(tr, "INSERT INTO V (ID) VALUES (2)");
        q.ExecSQL();
        tr.commit();
        EXPECT_FALSE(tr.isActive());
        // The statement starts the transaction again by itself.
        q.SetSQL("INSERT INTO V (ID) VALUES (3)");
        q.ExecSQL();
        EXPECT_TRUE(tr.isActive());
        tr.rollback();
    }
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "SELECT LIST(ID) FROM V");
    q.Open();
    EXPECT_EQ(q.FieldAsString(0), "2");
}

TEST_F(DatasetTest, ReopensWithOtherParameterKinds) {
    DbTransaction tr(m_att);
    TInterfaseDataset ins(tr, "INSERT INTO V (ID, N2) VALUES (:ID, :N)");
    ins.SetParamByNameAsInteger("ID", 1);
    ins.SetParamByNameAsInteger("N", 3);
    ins.ExecSQL();
    ins.SetParamByNameAsInteger("ID", 2);
    ins.SetParamByNameAsString("N", "4.25");
    ins.ExecSQL();
    ins.SetParamByNameAsInteger("ID", 3);
    ins.SetParamByNameAsDouble("N", 5.5);
    ins.ExecSQL();
    TInterfaseDataset q(tr, "SELECT LIST(N2, ' ') FROM (SELECT N2 FROM V ORDER BY ID)");
    q.Open();
    EXPECT_EQ(q.FieldAsString(0), "3.00 4.25 5.50");
}

TEST_F(DatasetTest, ConversionsBetweenTypes) {
    run("INSERT INTO V (ID, S, BI, D, TS) VALUES (1, ' 42 ', 3000000000, 2.75, "
        "'2000-01-02 03:04:05')");
    run("INSERT INTO V (ID, S) VALUES (2, '1/2/2003 4:05')");
    run("INSERT INTO V (ID, S) VALUES (3, 'abc')");
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "SELECT S, BI, D, TS FROM V ORDER BY ID");
    q.Open();
    EXPECT_EQ(q.FieldAsInteger(0), 42);
    EXPECT_DOUBLE_EQ(q.FieldAsFloat(0), 42.0);
    EXPECT_THROW(q.FieldAsInteger(1), DbError);  // past 32 bits
    EXPECT_EQ(q.FieldAsInt64(1), 3000000000);
    EXPECT_EQ(q.FieldAsInteger(2), 2);
    EXPECT_EQ(q.FieldAsDateTime(3), at(2000, 1, 2, 3, 4, 5));
    EXPECT_DOUBLE_EQ(q.FieldAsFloat(3), at(2000, 1, 2, 3, 4, 5).toDays());
    q.Next();
    EXPECT_EQ(q.FieldAsDateTime(0), at(2003, 2, 1, 4, 5));
    q.Next();
    EXPECT_THROW(q.FieldAsInteger(0), DbError);
    EXPECT_THROW(q.FieldAsFloat(0), DbError);
    EXPECT_THROW(q.FieldAsDateTime(0), DbError);
}

TEST_F(DatasetTest, DatesAcrossTheEngineRange) {
    const DateTime values[] = {
        DateTime(),              // 30/12/1899, the zero of the day counts
        at(1899, 12, 29, 6, 0),  // before the epoch
        at(1, 1, 1),             // first day Firebird knows
        at(9999, 12, 31, 23, 59, 59, 999),
        at(1970, 1, 1, 0, 0, 0, 1),
    };
    DbTransaction tr(m_att);
    int id = 0;
    for (DateTime v : values) {
        TInterfaseDataset ins(tr, "INSERT INTO V (ID, TS) VALUES (:ID, :TS)");
        ins.SetParamByNameAsInteger("ID", ++id);
        ins.SetParamByNameAsDateTime("TS", v);
        ins.ExecSQL();
        TInterfaseDataset q(tr, "SELECT TS FROM V WHERE ID = :ID");
        q.SetParamByNameAsInteger("ID", id);
        q.Open();
        EXPECT_EQ(q.FieldAsDateTime(0), v) << id;
    }
    TInterfaseDataset bad(tr, "INSERT INTO V (ID, TS) VALUES (99, :TS)");
    bad.SetParamByNameAsDateTime("TS", DateTime::fromDays(-700000));  // before year 1
    EXPECT_THROW(bad.ExecSQL(), DbError);
}

TEST_F(DatasetTest, MisuseRaisesDbError) {
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "SELECT ID FROM V WHERE ID = :ID");
    EXPECT_THROW(q.FieldAsInteger(0), DbError);  // not open: no row
    q.SetParamAsInteger(0, 1);
    EXPECT_THROW(q.SetParamAsInteger(1, 1), DbError);
    EXPECT_THROW(q.SetParamAsInteger(-1, 1), DbError);
    q.Open();
    EXPECT_TRUE(q.IsOpen());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_TRUE(q.Eof());
    EXPECT_THROW(q.FieldAsInteger(0), DbError);  // no current row
    EXPECT_THROW(q.FieldByNameAsInteger("NOPE"), DbError);
    EXPECT_THROW(q.FieldName(1), DbError);
    EXPECT_EQ(q.FieldIndex("id"), 0);
    EXPECT_EQ(q.FieldIndex("nope"), -1);
    TInterfaseDataset ins(tr, "INSERT INTO V (ID, S) VALUES (1, :S)");
    // Past the longest VARCHAR: refused as it is set.
    EXPECT_THROW(ins.SetParamAsString(0, std::string(32766, 'x')), DbError);
    TInterfaseDataset noTransaction;
    noTransaction.SetSQL("SELECT 1 FROM RDB$DATABASE");
    EXPECT_THROW(noTransaction.Open(), DbError);
    TInterfaseDataset update(tr, "UPDATE V SET S = 'a'");
    EXPECT_THROW(update.Open(), DbError);  // not a query
}

// A text longer than its column is refused by this layer with the
// parameter's name and the column's length, before the engine sees it;
// trailing blanks and single-byte accents still fit.
TEST_F(DatasetTest, ATextLongerThanItsColumnIsRefusedByName) {
    run("CREATE TABLE COLL (S VARCHAR(10) CHARACTER SET ISO8859_1 COLLATE ES_ES)");
    DbTransaction tr(m_att);
    struct Case {
        const char* sql;
        std::string value;
        const char* parameter;  // nullptr: accepted
        unsigned limit;
    };
    const Case cases[] = {
        {"INSERT INTO V (ID, S) VALUES (1, :S)", std::string(51, 'x'), "S", 50},
        {"INSERT INTO V (ID, C) VALUES (2, :CODIGO)", "123456", "CODIGO", 5},
        {"INSERT INTO V (ID, C) VALUES (3, ?)", "123456", "", 5},
        {"UPDATE V SET S = :S WHERE ID = 0", std::string(60, 'y'), "S", 50},
        {"INSERT INTO COLL (S) VALUES (:CODE)", std::string(17, 'c'), "CODE", 10},
        {"INSERT INTO V (ID, S) VALUES (4, :S)", std::string(50, 'z') + "   ", nullptr, 0},
        {"INSERT INTO V (ID, S) VALUES (5, :S)",
         protocol::utf8ToLatin1(std::string(25, 'a') + std::string(12, ' ') + "ñññññññññññññ"),
         nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TInterfaseDataset q(tr, c.sql);
        q.SetParamAsString(0, c.value);
        if (!c.parameter) {
            EXPECT_NO_THROW(q.ExecSQL());
            continue;
        }
        try {
            q.ExecSQL();
            ADD_FAILURE() << "accepted";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind(), DbErrorKind::TextTooLong);
            EXPECT_EQ(e.parameter(), c.parameter);
            EXPECT_EQ(e.limit(), c.limit);
            EXPECT_TRUE(e.iscCodes().empty());
        }
    }
    // The engine's own truncation (a text made inside a statement) is
    // classified the same.
    TInterfaseDataset made(tr, "INSERT INTO V (ID, C) VALUES (9, 'abc' || :T)");
    made.SetParamAsString(0, "def");
    try {
        made.ExecSQL();
        ADD_FAILURE() << "accepted";
    } catch (const DbError& e) {
        EXPECT_EQ(e.kind(), DbErrorKind::TextTooLong) << e.what();
    }
}

TEST_F(DatasetTest, FieldDataTypeFollowsTheColumnMapping) {
    run("CREATE TABLE M (A SMALLINT, B INTEGER, C BIGINT, D FLOAT, E DOUBLE PRECISION, "
        "F NUMERIC(4,2), G NUMERIC(4,4), H NUMERIC(9,2), I NUMERIC(9,9), J NUMERIC(18,3), "
        "K NUMERIC(18,18), L DECIMAL(5,1), N CHAR(7), O VARCHAR(33), P DATE, Q TIME, "
        "R TIMESTAMP, S BLOB SUB_TYPE TEXT, T BLOB SUB_TYPE BINARY, U BLOB SUB_TYPE -5, "
        "W BOOLEAN, X NUMERIC(9,0))");
    struct Case {
        DbFieldType type;
        int size;
        int precision;
    };
    const Case cases[] = {
        {DbFieldType::SmallInt, 0, 0}, {DbFieldType::Integer, 0, 0},
        {DbFieldType::LargeInt, 0, 0}, {DbFieldType::Float, 0, 0},
        {DbFieldType::Float, 0, 0},    {DbFieldType::BCD, 2, 4},
        {DbFieldType::BCD, 4, 5},      {DbFieldType::BCD, 2, 9},
        {DbFieldType::BCD, 9, 10},     {DbFieldType::BCD, 3, 18},
        {DbFieldType::BCD, 18, 19},    {DbFieldType::BCD, 1, 9},  // DECIMAL(5,1) is an INTEGER
        {DbFieldType::String, 7, 0},   {DbFieldType::String, 33, 0},
        {DbFieldType::Date, 0, 0},     {DbFieldType::Time, 0, 0},
        {DbFieldType::DateTime, 0, 0}, {DbFieldType::Memo, 8, 0},
        {DbFieldType::Blob, 8, 0},     {DbFieldType::Blob, 8, 0},
        {DbFieldType::Unknown, 0, 0},  {DbFieldType::Integer, 0, 0},
    };
    DbTransaction tr(m_att);
    TInterfaseDataset q(tr, "SELECT * FROM M");
    ASSERT_EQ(q.FieldCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < q.FieldCount(); ++i) {
        const ColumnInfo& info = q.FieldInfo(i);
        EXPECT_EQ(q.FieldDataType(i), cases[i].type) << info.name;
        EXPECT_EQ(info.size, cases[i].size) << info.name;
        EXPECT_EQ(info.precision, cases[i].precision) << info.name;
    }
    TInterfaseDataset alias(tr, "SELECT A AS FIRST_A, A, 1 + 1 FROM M");
    EXPECT_EQ(alias.FieldName(0), "FIRST_A");
    EXPECT_EQ(alias.FieldName(1), "A");
    EXPECT_EQ(alias.FieldName(2), "ADD");
}

}  // namespace
}  // namespace server::db
