// The text of free SQL split into tokens as the database engine splits it:
// a table of spellings (every form of literal, quoted names, comments,
// words glued to quotes, parentheses and operators), each read by the real
// embedded engine and by the gateway's reader, which must agree on the
// columns, their literals' values and their names; and the measure,
// which reads the same tokens, counts a glued spelling as it counts the
// one with blanks. The next spelling found is one more row here.
#include "server/core/db/sql_tokens.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/named_params.h"
#include "server/staff/gateway/free_sql_shape.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/gateway/deep_procedure.h"

namespace server::staff {
namespace {

using server::db::isSqlLiteral;
using server::db::SqlToken;
using server::db::SqlTokenKind;
using server::db::sqlTokens;
using server::db::sqlTokenValue;
using testing::repeated;

// A column of a query's list, as the database or the reader sees it.
struct Column {
    std::string name;
    std::string value;  // a literal's characters; empty for anything else
    bool literal = false;
};

std::string trimmedRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The columns of "SELECT <list> FROM RDB$DATABASE" as the reader splits
// it: commas outside parentheses and CASE .. END, each column a literal
// (an introducer before it allowed) or anything else, with AS <name>.
std::vector<Column> readerColumns(const std::string& text) {
    const std::vector<SqlToken> tokens = sqlTokens(text);
    const auto written = [&](const SqlToken& t) { return text.substr(t.begin, t.end - t.begin); };
    const auto is = [&](const SqlToken& t, const char* word) {
        return (t.kind == SqlTokenKind::kWord || t.kind == SqlTokenKind::kPunctuation) &&
               protocol::equalsIgnoreCaseAscii(written(t), word);
    };
    std::vector<std::vector<SqlToken>> lists(1);
    size_t depth = 0;
    for (size_t i = 1; i < tokens.size(); ++i) {  // after SELECT
        const SqlToken& t = tokens[i];
        if (depth == 0 && is(t, "FROM")) break;
        if (is(t, "(") || is(t, "CASE")) ++depth;
        if ((is(t, ")") || is(t, "END")) && depth > 0) --depth;
        if (depth == 0 && is(t, ",")) {
            lists.emplace_back();
            continue;
        }
        lists.back().push_back(t);
    }
    std::vector<Column> columns;
    for (std::vector<SqlToken> list : lists) {
        Column column;
        if (list.size() >= 2 && is(list[list.size() - 2], "AS")) {
            const SqlToken& name = list.back();
            column.name = name.kind == SqlTokenKind::kQuotedName
                              ? sqlTokenValue(text, name)
                              : protocol::upperAscii(written(name));
            list.resize(list.size() - 2);
        }
        if (!list.empty() && list.front().kind == SqlTokenKind::kIntroducer)
            list.erase(list.begin());
        if (list.size() == 1 && isSqlLiteral(list.front())) {
            column.literal = true;
            column.value = trimmedRight(sqlTokenValue(text, list.front()));
        }
        columns.push_back(column);
    }
    return columns;
}

// Each spelling, a column list of a query the engine accepts.
// clang-format off
const std::vector<std::string> kSpellings = {
    // Plain literals, a doubled quote inside.
    "'a'", "'it''s', 'b'", "'''', ''''''", "'(', ')'", "'a''', 'b'",
    // q'..': each pair of marks and any other character closing itself,
    // a closing mark right after another, the first closing one ending it.
    "q'(a))' AS X, 'b)' AS Z", "q'(a)b)' AS X, ')' AS Y", "q'((a))'", "q'(a)' || ')' AS X",
    "q'[a]]' AS X, ']' AS Y", "q'{a}}' AS X, '}' AS Y", "q'<a>>' AS X, '>' AS Y",
    "q'!a!!' AS X, '!' AS Y", "q'!a!!!', 'c'", "q'aba', 'd'", "q'aaa'", "q')a)', 'e'", "q'(a(b)'",
    "q'()' AS X, 'f' AS Y", "Q'(a)' AS X", "q'(it's)' AS X, ')' AS Y", "q'(a'')' AS X, 'g' AS Y",
    "q'x'ax' AS X, 'h'", "q'#,#' AS X, 1 AS Y",
    // Several literals of one mark.
    "q'!a!' AS X, q'!b!' AS Y", "q'(a)' AS X, 'q''(' AS Y, q'(b))' AS Z",
    // x'..': an even count of hexadecimal digits; introducers.
    "x'4142' AS X, 'c' AS Y", "X'6162', 'd'", "x'' AS X, 'e' AS Y", "_ISO8859_1'ab' AS X, 1 AS Y",
    "_ISO8859_1 'ab', 'c'", "_ISO8859_1 x'41', 2", "_ISO8859_1 q'(a))' AS X, 'b)' AS Y",
    "_OCTETS'a,b' AS X", "_ISO8859_1'a'''",
    // Quoted names, a doubled quote inside.
    "1 AS \"A\"\"B\", 2 AS \"C,D\"", "1 AS \"q'(\", ')' AS \"')\"",
    // Comments: to a carriage return, a line feed or both; /* .. */.
    "1 /* , 2 */, 3", "1 -- , 2\r, 3", "1 -- , 2\n, 3", "1 -- , 2\r\n, 3", "'a' /* ' */, 'b'",
    "'--', '/*', 2 /* ' */", "1 /*/ , 2 */ AS X", "1 /**/, 2", "1--, 2\n, 3", "1/* */, 2",
    "'-- ,' AS X, '/* ,' AS Y", "q'(--)' AS X, q'(/*)' AS Y, 3 AS Z",
    // Words glued to quotes, parentheses and operators.
    "CASE'a'WHEN'a'THEN'b'END AS X, 1 AS Y", "'a'AS X, 'b'AS Y", "1AS X, 2AS Y",
    "CASE WHEN 1=1AND'x'='x'THEN'y'END AS X", "CASE WHEN'x'LIKE'x'THEN'y'END AS X",
    "CASE'a'WHEN'b'THEN'c'ELSE'd'END", "COALESCE(NULL,'a')AS X, 2 AS Y", "'a'||'b'AS X",
    "TRIM('a')AS X, UPPER('b')AS Y", "CAST('1'AS INTEGER)AS X", "(('a'))AS X",
    "q'(a)'AS X, 'b'AS Y", "x'41'AS X, 'b'AS Y", "1.5e1AS X, .5AS Y", "0x1F AS X, 2 AS Y",
    "CASE'a'WHEN'a'THEN q'(b))'END AS X, 'c)' AS Y",
    // A q or an x inside a longer word, or after a number, is no literal's mark.
    "1 AS xq, 'a' AS Y", "1 AS q, 'a' AS Y", "1 AS x, 'b' AS Y",
    // Letters: the braces; bytes from 128 up in literals and quoted names.
    "1 AS {A}, 2 AS A{", "'\xE9(', ')'", "1 AS \"\xE9q'(\", ')' AS Y",
    // Marks of parameters inside literals stay text.
    "q'?' :X' || 'a' ?' AS X, 1 AS Y", "q'(it's :A ?)' AS X, ':B' AS Y", "'?', '::A'",
};
// clang-format on

class SqlTokensInTheDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        m_params.database = (m_folder.path() / "TOKENS.FDB").string();
        server::db::Attachment::create(m_params).detach();
        m_attachment.emplace(server::db::Attachment::open(m_params));
    }
    void TearDown() override { m_attachment->detach(); }

    // The columns of the query as the database reads them, or a failure.
    std::vector<Column> databaseColumns(const std::string& text, std::string& failure) {
        std::vector<Column> columns;
        try {
            server::db::Attachment attachment = server::db::Attachment::open(m_params);
            {
                server::db::DbTransaction tx(attachment);
                server::db::TInterfaseDataset statement(tx, text);
                statement.Open();
                for (int i = 0; i < statement.FieldCount(); ++i)
                    columns.push_back(
                        {statement.FieldName(i), trimmedRight(statement.FieldAsString(i)), false});
                statement.Close();
                tx.rollback();
            }
            attachment.detach();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        return columns;
    }

    server::core::testing::TempFolder m_folder;
    server::db::ConnectionParams m_params;
    std::optional<server::db::Attachment> m_attachment;
};

// Every spelling of the table, and the same with a column of the deepest
// kind after it: the database and the reader agree on the columns, on the
// literals' values and on the names; the measure counts that last column
// (no literal or comment swallowed it).
TEST_F(SqlTokensInTheDatabase, EverySpellingIsReadAsTheDatabaseReadsIt) {
    const size_t isCost = measureFreeSql("IS").stackBytes;
    ASSERT_GT(isCost, 0u);
    for (const std::string& spelling : kSpellings) {
        for (const std::string& list : {spelling, spelling + ", (1=1) IS TRUE AS LAST_ONE"}) {
            const std::string text = "SELECT " + list + " FROM RDB$DATABASE";
            SCOPED_TRACE(text);
            // The text the engine is given is the text measured.
            const server::db::ParsedSql parsed = server::db::rewriteNamedParams(text);
            EXPECT_EQ(parsed.sql, text);
            EXPECT_TRUE(parsed.paramNames.empty());
            std::string failure;
            const std::vector<Column> database = databaseColumns(text, failure);
            ASSERT_EQ(failure, "");
            const std::vector<Column> reader = readerColumns(text);
            ASSERT_EQ(reader.size(), database.size());
            for (size_t i = 0; i < reader.size(); ++i) {
                if (reader[i].literal) {
                    EXPECT_EQ(reader[i].value, database[i].value) << i;
                }
                if (!reader[i].name.empty()) {
                    EXPECT_EQ(reader[i].name, database[i].name) << i;
                }
            }
            if (list != spelling) {
                EXPECT_EQ(database.back().name, "LAST_ONE");
                EXPECT_GE(measureFreeSql(text).stackBytes,
                          measureFreeSql("SELECT " + spelling + " FROM RDB$DATABASE").stackBytes +
                              isCost);
            }
        }
    }
}

// Words glued to quotes, parentheses and operators are counted as the same
// words with blanks; nested, they are as deep as written. Each text runs
// in the database with the same answer glued and spaced.
TEST_F(SqlTokensInTheDatabase, AGluedWordCountsAsWithBlanks) {
    struct Case {
        std::string glued;
        std::string spaced;
        size_t depth;
    };
    const auto nestedCase = [](const std::string& open, const std::string& close, size_t n) {
        return repeated(open, n) + "'z'" + repeated(close, n);
    };
    const Case cases[] = {
        {nestedCase("CASE'a'WHEN'a'THEN ", "END ", 3),
         nestedCase("CASE 'a' WHEN 'a' THEN ", " END", 3), 3},
        {nestedCase("CASE WHEN'a'='a'THEN ", "ELSE'y'END ", 3),
         nestedCase("CASE WHEN 'a' = 'a' THEN ", " ELSE 'y' END", 3), 3},
        {"CASE WHEN 1=1AND'x'='x'AND'y'LIKE'y'OR'a'STARTING'a'THEN'v'END",
         "CASE WHEN 1 = 1 AND 'x' = 'x' AND 'y' LIKE 'y' OR 'a' STARTING 'a' THEN 'v' END", 1},
        {"CASE WHEN'x'NOT LIKE'y'AND'x'CONTAINING'x'AND'x'IN('x')THEN'v'END",
         "CASE WHEN 'x' NOT LIKE 'y' AND 'x' CONTAINING 'x' AND 'x' IN ( 'x' ) THEN 'v' END", 2},
        {"CASE WHEN'x'BETWEEN'a'AND'z'AND'x'IS NOT NULL THEN'v'END",
         "CASE WHEN 'x' BETWEEN 'a' AND 'z' AND 'x' IS NOT NULL THEN 'v' END", 1},
        {nestedCase("CASE q'(a))'WHEN q'(a))'THEN ", "END ", 3),
         nestedCase("CASE 'a)' WHEN 'a)' THEN ", " END", 3), 3},
        {nestedCase("CASE x'41'WHEN x'41'THEN ", "END ", 3),
         nestedCase("CASE x'41' WHEN x'41' THEN ", " END", 3), 3},
        {"UPPER('a')||LOWER('B')||TRIM('c')", "UPPER ( 'a' ) || LOWER ( 'B' ) || TRIM ( 'c' )", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glued);
        const FreeSqlShape glued = measureFreeSql("SELECT " + c.glued + " FROM RDB$DATABASE");
        const FreeSqlShape spaced = measureFreeSql("SELECT " + c.spaced + " FROM RDB$DATABASE");
        EXPECT_EQ(glued.maxDepth, c.depth);
        EXPECT_EQ(glued.maxDepth, spaced.maxDepth);
        EXPECT_EQ(glued.terms, spaced.terms);
        EXPECT_EQ(glued.stackBytes, spaced.stackBytes);
        EXPECT_EQ(glued.copiedTerms, spaced.copiedTerms);
        std::string failure;
        const auto a = databaseColumns("SELECT " + c.glued + " AS V FROM RDB$DATABASE", failure);
        ASSERT_EQ(failure, "");
        const auto b = databaseColumns("SELECT " + c.spaced + " AS V FROM RDB$DATABASE", failure);
        ASSERT_EQ(failure, "");
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(a[0].value, b[0].value);
    }
}

}  // namespace
}  // namespace server::staff
