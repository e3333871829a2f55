#include "server/staff/gateway/free_sql_shape.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"
#include "server/core/db/sql_tokens.h"

namespace server::staff {

namespace {

using server::db::isSqlLiteral;
using server::db::SqlToken;
using server::db::sqlTokenAt;
using server::db::SqlTokenKind;
using server::db::sqlTokenValue;

// The engine's stack per level of each construct it recurses on, marked by
// the token that opens it: every rule of the engine's grammar that nests
// (an expression, a predicate, a query, a statement of a body) has a word
// or an operator of its own, and each is here. Measured on the embedded
// engine with tests/server/staff/gateway/engine_stack_probe.cpp: each
// construct nested N and 2N deep (N = 1,000, or 100 where the engine's own
// limit is lower: 256 contexts for FOR SELECT and sub-queries, 512 BEGIN
// blocks), in an EXECUTE BLOCK, a CREATE PROCEDURE, the procedure's first
// call from another attachment (its body read and compiled) and its second
// call, each on a thread of a fresh stack; the stack touched (the pages
// resident below its top) at 2N less that at N, divided by N; the most of
// the four, with an eighth more for another build and rounded up to 64
// bytes. The nesting walks the engine's parser, its compiler and its
// reading of a stored body; running it costs far less but for "||" and
// the functions at the table's end (the buffers of each level), and is
// counted the same. (The engine has no AT TIME ZONE.)
struct ConstructStack {
    std::string_view token;  // a word, or the characters of an operator
    size_t bytes;            // stack per level
};
// clang-format off
constexpr ConstructStack kConstructStack[] = {
    // Parentheses (0), a call (ABS 655, COALESCE 1,040, IIF 753, CAST 385, DECODE 655,
    // SUBSTRING 368, LEFT 655, LPAD 1,073, UPPER 737); with SELECT a sub-query (1,228).
    {"(",          1408},
    {"[",          1408},
    // A query in parentheses: a derived table (1,638 with its parenthesis),
    // EXISTS, SINGULAR (1,146); a UNION's next query (0).
    {"SELECT",      448},
    {"BEGIN",       576},  // a block (450; with its WHEN handler 491)
    {"CASE",        896},  // CASE WHEN .. THEN .. END (753), CASE X WHEN (655)
    {"WHILE",       960},  // WHILE (..) DO (802)
    {"FOR",         832},  // FOR SELECT, FOR EXECUTE STATEMENT, a cursor (696, 528, 696)
    {"IF",          256},  // IF (..) THEN .. ELSE (208)
    {"WHEN",        256},  // an exception handler, a CASE branch (41 beyond its block)
    {"AUTONOMOUS",  256},  // IN AUTONOMOUS TRANSACTION DO (208)
    {"JOIN",        512},  // a join (409)
    {"AND",         448},  // a chain of AND, OR (360)
    {"OR",          448},
    {"NOT",         448},  // (0: the parser folds it; as AND)
    {"IS",         1216},  // IS [NOT] TRUE, FALSE, UNKNOWN, NULL, DISTINCT FROM (720; NOT: 1,073)
    {"COLLATE",     448},  // (385)
    {"BETWEEN",     832},  // (720)
    {"LIKE",        832},  // (720)
    {"CONTAINING",  832},  // (720)
    {"STARTING",    832},  // STARTING WITH (720)
    {"SIMILAR",     832},  // SIMILAR TO (720; its pattern: kPatternLevelBytes a level)
    {"ESCAPE",      832},  // of LIKE and SIMILAR TO (0 beyond its predicate; as LIKE)
    {"IN",         2176},  // IN (..) (720), IN (SELECT ..) (3,153 with its parenthesis)
    {"ANY",        1344},  // = ANY (SELECT ..) (3,153 with its comparison and parenthesis)
    {"SOME",       1344},
    {"ALL",        1344},
    {"=",           832},  // a comparison (737)
    {"<",           832},
    {">",           832},
    {"!",           832},
    {"^",           832},
    {"~",           832},
    {"+",           448},  // arithmetic, unary minus (376; unary plus 0, folded)
    {"-",           448},
    {"*",           448},  // (368)
    {"/",           448},
    {"||",         1440},  // concatenation (1,245; 1,280 running on VARCHAR(32000))
    {",",           448},  // a list's item: IN lists become chains of OR (360)
    // The engine's functions whose level takes more than their parenthesis
    // (the buffers of their values): what they take beyond it.
    {"REPLACE",     832},  // (1,986)
    {"REVERSE",    1152},  // (2,273)
    {"OVERLAY",     704},  // (1,839)
    {"TRIM",        192},  // (1,409)
};
// clang-format on

// A call of a name the table does not know (a function of the engine's
// not measured, a stored or external function, a procedure) takes, beyond
// its parenthesis, the most a measured function took.
constexpr size_t kUnknownCallBytes = 1152;

// The most any word or operator was measured to take a level.
constexpr size_t largestLevelBytes() {
    size_t largest = 0;
    for (const ConstructStack& construct : kConstructStack)
        largest = std::max(largest, construct.bytes);
    return largest;
}
constexpr size_t kLargestLevelBytes = largestLevelBytes();

// A SIMILAR TO pattern is compiled by the engine each time the predicate
// is prepared or evaluated, recursing once per level of its parentheses
// (1,646 bytes measured, written as a literal, alternatives or not).
constexpr size_t kPatternLevelBytes = 1856;

// The words the engine reserves (no name may be one unquoted). Each that
// the table above does not give a cost to, nor kFlatWords clears, costs
// kLargestLevelBytes: the grammar knows it, nobody measured it.
constexpr std::string_view kReservedWords =
    "ADD ADMIN ALL ALTER AND ANY AS AT AVG BEGIN BETWEEN BIGINT BIT_LENGTH BLOB BOOLEAN BOTH BY "
    "CASE CAST CHAR CHAR_LENGTH CHARACTER CHARACTER_LENGTH CHECK CLOSE COLLATE COLUMN COMMIT "
    "CONNECT CONSTRAINT CORR COUNT COVAR_POP COVAR_SAMP CREATE CROSS CURRENT CURRENT_CONNECTION "
    "CURRENT_DATE CURRENT_ROLE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_TRANSACTION CURRENT_USER "
    "CURSOR DATE DAY DEC DECIMAL DECLARE DEFAULT DELETE DELETING DETERMINISTIC DISCONNECT "
    "DISTINCT DOUBLE DROP ELSE END ESCAPE EXECUTE EXISTS EXTERNAL EXTRACT FALSE FETCH FILTER "
    "FLOAT FOR FOREIGN FROM FULL FUNCTION GDSCODE GLOBAL GRANT GROUP HAVING HOUR IN INDEX INNER "
    "INSENSITIVE INSERT INSERTING INT INTEGER INTO IS JOIN LEADING LEFT LIKE LONG LOWER MAX "
    "LOCALTIME LOCALTIMESTAMP MERGE MIN MINUTE MONTH NATIONAL NATURAL NCHAR NO NOT NULL NUMERIC "
    "OCTET_LENGTH OF OFFSET ON ONLY OPEN OR ORDER OUTER OVER PARAMETER PLAN POSITION POST_EVENT "
    "PRECISION PRIMARY PROCEDURE RDB$DB_KEY RDB$RECORD_VERSION REAL RECORD_VERSION RECREATE "
    "RECURSIVE REFERENCES REGR_AVGX REGR_AVGY REGR_COUNT REGR_INTERCEPT REGR_R2 REGR_SLOPE "
    "REGR_SXX REGR_SXY REGR_SYY RELEASE RETURN RETURNING_VALUES RETURNS REVOKE RIGHT ROLLBACK "
    "ROW ROW_COUNT ROWS SAVEPOINT SCROLL SECOND SELECT SENSITIVE SET SIMILAR SMALLINT SOME "
    "SQLCODE SQLSTATE START STDDEV_POP STDDEV_SAMP SUM TABLE THEN TIME TIMESTAMP TO TRAILING "
    "TRIGGER TRIM TRUE UNION UNIQUE UNKNOWN UPDATE UPDATING UPPER USER USING VALUE VALUES "
    "VAR_POP VAR_SAMP VARCHAR VARIABLE VARYING VIEW WHEN WHERE WHILE WITH YEAR";

// The reserved words on which the grammar nests nothing beyond what the
// table counts: a statement's or a clause's word, a type, a value, an
// option, a function or an aggregate called with its parentheses (which
// pay its level), EXISTS and SINGULAR (their parenthesis and SELECT pay
// it), UNION and WITH (each query of theirs pays its own).
constexpr std::string_view kFlatWords =
    "ADD ADMIN ALTER AS AT AVG BIGINT BIT_LENGTH BLOB BOOLEAN BOTH BY CAST CHAR CHAR_LENGTH "
    "CHARACTER CHARACTER_LENGTH CHECK CLOSE COLUMN COMMIT CONNECT CONSTRAINT CORR COUNT "
    "COVAR_POP COVAR_SAMP CREATE CROSS CURRENT CURRENT_CONNECTION CURRENT_DATE CURRENT_ROLE "
    "CURRENT_TIME CURRENT_TIMESTAMP CURRENT_TRANSACTION CURRENT_USER CURSOR DATE DAY DEC "
    "DECIMAL DECLARE DEFAULT DELETE DELETING DETERMINISTIC DISCONNECT DISTINCT DOUBLE DROP ELSE "
    "END EXECUTE EXISTS EXTERNAL EXTRACT FALSE FETCH FILTER FLOAT FOREIGN FROM FULL FUNCTION "
    "GDSCODE GLOBAL GRANT GROUP HAVING HOUR INDEX INNER INSENSITIVE INSERT INSERTING INT "
    "INTEGER INTO LEADING LEFT LOCALTIME LOCALTIMESTAMP LONG LOWER MAX MERGE MIN MINUTE MONTH "
    "NATIONAL NATURAL NCHAR NO NULL NUMERIC OCTET_LENGTH OF OFFSET ON ONLY OPEN ORDER OUTER "
    "OVER PARAMETER PLAN POSITION POST_EVENT PRECISION PRIMARY PROCEDURE RDB$DB_KEY "
    "RDB$RECORD_VERSION REAL RECORD_VERSION RECREATE RECURSIVE REFERENCES REGR_AVGX REGR_AVGY "
    "REGR_COUNT REGR_INTERCEPT REGR_R2 REGR_SLOPE REGR_SXX REGR_SXY REGR_SYY RELEASE RETURN "
    "RETURNING_VALUES RETURNS REVOKE RIGHT ROLLBACK ROW ROW_COUNT ROWS SAVEPOINT SCROLL SECOND "
    "SENSITIVE SET SMALLINT SQLCODE SQLSTATE START STDDEV_POP STDDEV_SAMP SUM TABLE THEN TIME "
    "TIMESTAMP TO TRAILING TRIGGER TRUE UNION UNIQUE UNKNOWN UPDATE UPDATING UPPER USER USING "
    "VALUE VALUES VAR_POP VAR_SAMP VARCHAR VARIABLE VARYING VIEW WHERE WITH YEAR";

// The engine's functions that are no reserved words and take no more than
// their parenthesis (measured, or the pair of one measured), and the words
// that come before a parenthesis without calling anything.
constexpr std::string_view kFlatCallWords =
    "ABS COALESCE IIF NULLIF DECODE SUBSTRING MAXVALUE MINVALUE LPAD RPAD LEFT RIGHT FIRST SKIP "
    "BLOCK KEY STATEMENT";

// Each known word's and operator's stack per level (upper case): the
// table's; 0 for kFlatWords and kFlatCallWords; kLargestLevelBytes for a
// reserved word none of them names. Any other word is a name.
const std::unordered_map<std::string, size_t>& tokenStack() {
    static const std::unordered_map<std::string, size_t> stack = [] {
        std::unordered_map<std::string, size_t> costs;
        const auto words = [](std::string_view list) {
            std::vector<std::string> split;
            size_t at = 0;
            while (at < list.size()) {
                size_t end = list.find(' ', at);
                if (end == std::string_view::npos) end = list.size();
                split.emplace_back(list.substr(at, end - at));
                at = end + 1;
            }
            return split;
        };
        for (const std::string& reserved : words(kReservedWords))
            costs.emplace(reserved, kLargestLevelBytes);
        for (std::string_view list : {kFlatWords, kFlatCallWords}) {
            for (const std::string& flat : words(list)) costs[flat] = 0;
        }
        for (const ConstructStack& construct : kConstructStack)
            costs[std::string(construct.token)] = construct.bytes;
        return costs;
    }();
    return stack;
}

// Whether `word` is a name (no word of the grammar's that tokenStack() knows).
bool isName(std::string_view word) {
    return tokenStack().find(protocol::upperAscii(word)) == tokenStack().end();
}

size_t constructStack(std::string_view token) {
    const auto& stack = tokenStack();
    const auto found = stack.find(protocol::upperAscii(token));
    return found == stack.end() ? 0 : found->second;
}

// The deepest nesting of parentheses in a literal's characters (a SIMILAR
// TO pattern's levels; an escaped one counts too).
size_t patternLevels(std::string_view characters) {
    size_t depth = 0;
    size_t deepest = 0;
    for (char c : characters) {
        if (c == '(') deepest = std::max(deepest, ++depth);
        if (c == ')' && depth > 0) --depth;
    }
    return deepest;
}

// Whether the text names SIMILAR anywhere (outside a literal or not): its
// literals may then be patterns, assigned or joined on the way.
bool mentionsSimilar(std::string_view text) {
    constexpr std::string_view word = "SIMILAR";
    for (size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (protocol::equalsIgnoreCaseAscii(text.substr(at, word.size()), word)) return true;
    }
    return false;
}

// The engine copies some operands as it prepares them: NULLIF(a, b) holds
// a twice (CASE WHEN a = b THEN NULL ELSE a END), x IN (v1, .., vN) holds x
// N times (x = v1 OR .. OR x = vN, and NOT IN the same), x BETWEEN a AND b
// holds x twice where it is inverted (x < a OR x > b). Nested in the copied
// operand they multiply: 20 NULLIF nested in their first arguments took
// 33 s and 918 MB, 20 NOT BETWEEN 58 s and 1.7 GB, 20 IN lists of two 48 s
// and 1.7 GB; 10 of each, under 0.1 s. What an operand holds is counted
// from the last comma, comparison, AND, OR, WHEN, THEN, ELSE, SELECT,
// WHERE, ON, HAVING or DO of its group, with the groups it holds.
enum class CopyingWord { kNone, kNullif, kIn };
struct CopyingGroup {
    size_t operand = 0;                        // copied terms of the operand being read
    size_t whole = 0;                          // copied terms of the whole group
    CopyingWord copying = CopyingWord::kNone;  // NULLIF's first argument, an IN list
    size_t copiesBefore = 1;                   // the copies outside NULLIF's first argument
    size_t leftOperand = 0;                    // an IN list's: the operand it copies
    size_t items = 0;                          // commas read in the group
    bool query = false;                        // a sub-query, not a list
};
constexpr size_t kCopiesCap = size_t{1} << 40;

// One reading of the text, token by token, as the engine's lexer splits it.
class ShapeReader {
  public:
    ShapeReader(std::string_view text, bool view, bool routine)
        : m_text(text), m_view(view), m_routine(routine), m_similar(mentionsSimilar(text)) {}

    FreeSqlShape read() {
        FreeSqlShape shape;
        if (m_text.find_first_not_of(" \t\r\n") == std::string_view::npos) return shape;
        shape.terms = 1;
        while (m_at < m_text.size()) {
            const SqlToken token = m_tokens.at(m_at);
            const char c = m_text[m_at];
            const char next = m_at + 1 < m_text.size() ? m_text[m_at + 1] : '\0';
            // A name right before a parenthesis (blanks and comments between)
            // calls something; ALL right after UNION or SELECT is a flag.
            const bool afterName = m_afterName;
            const CopyingWord copyingWord = m_copyingWordLast;
            m_afterQueryWord = m_queryWordLast;
            if (token.kind == SqlTokenKind::kBlank || token.kind == SqlTokenKind::kComment) {
                m_at = token.end;
                continue;
            }
            m_afterName = false;
            m_queryWordLast = false;
            m_copyingWordLast = CopyingWord::kNone;
            if (isSqlLiteral(token)) {
                m_at = token.end;
                literal(token);
            } else if (token.kind == SqlTokenKind::kQuotedName) {
                // A quoted name before a parenthesis calls something too.
                m_at = token.end;
                m_afterName = true;
            } else if (token.kind == SqlTokenKind::kIntroducer) {
                // A character set's name, before a literal.
                m_at = token.end;
            } else if (token.kind == SqlTokenKind::kWord) {
                word(shape, token);
            } else if (token.kind == SqlTokenKind::kNumber) {
                m_pendingExpression = false;
                m_at = token.end;
            } else if (c == '(' || c == '[') {
                if (m_pendingExpression && !m_inExpression) {
                    m_inExpression = true;
                    m_expressionDepth = m_depth;
                    m_expressionStartBytes = m_bytes;
                }
                m_pendingExpression = false;
                deeper(constructStack(std::string_view(&c, 1)) +
                       (afterName ? kUnknownCallBytes : 0));
                openCopying(copyingWord);
                ++m_at;
            } else if (c == ')' || c == ']') {
                m_pendingExpression = false;
                shallower();
                if (m_inExpression && m_depth == m_expressionDepth) endExpression(shape);
                ++m_at;
            } else if (c == '|' && next == '|') {
                m_pendingExpression = false;
                term(shape, false);
                add(constructStack("||"));
                m_at += 2;
            } else if (c == '<' || c == '>' || c == '=' || c == '!' || c == '^' || c == '~') {
                // One comparison, however many characters it takes (<=, <>, !=, ^=, ~=).
                m_pendingExpression = false;
                term(shape, true);
                add(constructStack(std::string_view(&c, 1)));
                while (m_at < m_text.size() && isComparisonChar(m_text[m_at])) ++m_at;
            } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == ',') {
                m_pendingExpression = false;
                if (c == ',') endFirstArgument();
                term(shape, c == ',');
                if (c == ',') ++m_groups.back().items;
                add(constructStack(std::string_view(&c, 1)));
                // The columns of a view's query (and its FROM, GROUP BY and
                // ORDER BY lists) are evaluated one after the other.
                if (c == ',' && m_inQuery && m_depth == 0) m_queryListBytes += constructStack(",");
                ++m_at;
            } else if (c == ';') {
                m_pendingExpression = false;
                m_groups.back().operand = 0;
                endStatement(shape);
                ++m_at;
            } else {
                m_pendingExpression = false;
                m_at = token.end;
            }
        }
        endStatement(shape);
        if (m_inExpression) endExpression(shape);
        if (m_inQuery) {
            shape.maxStoredExpressionBytes = std::max(
                shape.maxStoredExpressionBytes, m_bytes - m_queryStartBytes - m_queryListBytes);
        }
        shape.maxDepth = m_maxDepth;
        shape.stackBytes = m_bytes;
        shape.copiedTerms = m_copiedTerms;
        return shape;
    }

  private:
    static bool isComparisonChar(char c) {
        return c == '<' || c == '>' || c == '=' || c == '!' || c == '^' || c == '~';
    }

    // A term (see terms) in as many copies as the engine makes of where it
    // stands; one that may end an operand (a comma, a comparison, AND, OR,
    // WHEN, IF) starts the next operand's count.
    void term(FreeSqlShape& shape, bool endsOperand) {
        ++shape.terms;
        if (endsOperand) m_groups.back().operand = 0;
        copied(m_copies);
    }

    // Terms counted in the group being read (and, unless already counted
    // in a group it held, in the text's).
    void copied(size_t terms, bool counted = false) {
        if (!counted) m_copiedTerms = saturatingSum(m_copiedTerms, terms);
        m_groups.back().operand = saturatingSum(m_groups.back().operand, terms);
        m_groups.back().whole = saturatingSum(m_groups.back().whole, terms);
    }

    static size_t saturatingSum(size_t a, size_t b) {
        return a > kCopiesCap - b ? kCopiesCap : a + b;
    }
    static size_t saturatingProduct(size_t a, size_t b) {
        return b != 0 && a > kCopiesCap / b ? kCopiesCap : a * b;
    }

    // A parenthesis just opened: after NULLIF its first argument is copied
    // once more; after IN, the list's items are counted when it closes.
    void openCopying(CopyingWord word) {
        CopyingGroup& group = m_groups.back();
        group.copying = word;
        group.copiesBefore = m_copies;
        if (word == CopyingWord::kIn) group.leftOperand = m_groups[m_groups.size() - 2].operand;
        if (word == CopyingWord::kNullif) m_copies = saturatingProduct(m_copies, 2);
    }

    void endFirstArgument() {
        CopyingGroup& group = m_groups.back();
        if (group.copying == CopyingWord::kNullif) {
            m_copies = group.copiesBefore;
            group.copying = CopyingWord::kNone;
        }
    }

    // A group closes: what it holds counts in the operand around it, and an
    // IN list of N values copies the operand before it N - 1 times more.
    void closeCopying() {
        if (m_groups.size() < 2) return;
        endFirstArgument();
        const CopyingGroup group = m_groups.back();
        m_groups.pop_back();
        copied(group.whole, true);
        if (group.copying == CopyingWord::kIn && !group.query)
            copied(saturatingProduct(group.leftOperand, group.items));
    }

    // Adds a construct's stack to the text's and to the statement's.
    void add(size_t bytes) { m_bytes += bytes; }

    // A literal read: in a text that names SIMILAR, a pattern's levels.
    void literal(const SqlToken& token) {
        if (m_similar) add(patternLevels(sqlTokenValue(m_text, token)) * kPatternLevelBytes);
    }

    // A statement of a routine's body ends at ';' (or the text's end): its
    // constructs, and the blocks, parentheses and CASEs it sits in, are one
    // level's road.
    void endStatement(FreeSqlShape& shape) {
        shape.maxStatementBytes = std::max(shape.maxStatementBytes,
                                           m_bytes - m_statementStartBytes + m_statementOpenBytes);
        m_statementStartBytes = m_bytes;
        m_statementOpenBytes = m_openBytes;
    }

    // A stored expression read whole (to the parenthesis that closes the
    // one it opened with): its constructs, that parenthesis included.
    void endExpression(FreeSqlShape& shape) {
        shape.maxStoredExpressionBytes =
            std::max(shape.maxStoredExpressionBytes, m_bytes - m_expressionStartBytes);
        m_inExpression = false;
    }

    // A construct with a closing mark ("(", "[", BEGIN, CASE) opens.
    void deeper(size_t bytes) {
        add(bytes);
        m_groups.emplace_back();
        m_open.push_back(bytes);
        m_openBytes += bytes;
        ++m_depth;
        if (m_depth > m_maxDepth) m_maxDepth = m_depth;
    }

    // A closing mark without its opening one: the engine refuses the text.
    void shallower() {
        if (m_depth > 0) --m_depth;
        closeCopying();
        if (!m_open.empty()) {
            m_openBytes -= m_open.back();
            m_open.pop_back();
        }
    }

    // A word (a name or a keyword), however it is glued to what is around
    // it: CASE'a' is the keyword CASE and a literal.
    void word(FreeSqlShape& shape, const SqlToken& token) {
        const std::string_view name = m_text.substr(token.begin, token.end - token.begin);
        m_at = token.end;
        using protocol::equalsIgnoreCaseAscii;
        // COMPUTED [BY] (..), GENERATED ALWAYS AS (..) and CHECK (..): the
        // expression in the parentheses that follow is stored and evaluated
        // later, on every row read or written.
        if (equalsIgnoreCaseAscii(name, "COMPUTED") || equalsIgnoreCaseAscii(name, "CHECK") ||
            equalsIgnoreCaseAscii(name, "ALWAYS")) {
            m_pendingExpression = true;
            return;
        }
        if (!(m_pendingExpression &&
              (equalsIgnoreCaseAscii(name, "BY") || equalsIgnoreCaseAscii(name, "AS"))))
            m_pendingExpression = false;
        // A routine's body starts at its first AS outside parentheses: what
        // comes before (its name, its parameters' lists, RETURNS, its
        // trigger's events) is evaluated on no level.
        if (m_routine && !m_inBody && m_depth == 0 && equalsIgnoreCaseAscii(name, "AS")) {
            m_inBody = true;
            m_statementStartBytes = m_bytes;
            m_statementOpenBytes = 0;
            return;
        }
        // A view's query starts at its first AS outside parentheses.
        if (m_view && !m_inQuery && m_depth == 0 && equalsIgnoreCaseAscii(name, "AS")) {
            m_inQuery = true;
            m_queryStartBytes = m_bytes;
            return;
        }
        // DECLARE PROCEDURE or DECLARE FUNCTION: a sub-routine, which may call
        // itself.
        if (m_afterDeclare &&
            (equalsIgnoreCaseAscii(name, "PROCEDURE") || equalsIgnoreCaseAscii(name, "FUNCTION")))
            shape.declaresSubroutine = true;
        m_afterDeclare = equalsIgnoreCaseAscii(name, "DECLARE");
        for (std::string_view joining : {"AND", "OR", "NOT", "WHEN", "IF"}) {
            // (NOT may stand inside an operand: x NOT IN, x NOT BETWEEN.)
            if (equalsIgnoreCaseAscii(name, joining)) term(shape, joining != "NOT");
        }
        for (std::string_view clause : {"THEN", "ELSE", "SELECT", "WHERE", "ON", "HAVING", "DO"}) {
            if (equalsIgnoreCaseAscii(name, clause)) m_groups.back().operand = 0;
        }
        if (equalsIgnoreCaseAscii(name, "SELECT")) m_groups.back().query = true;
        // x BETWEEN a AND b holds x twice where the engine inverts it (NOT
        // BETWEEN, and a NOT over it): x < a OR x > b.
        if (equalsIgnoreCaseAscii(name, "BETWEEN")) copied(m_groups.back().operand);
        if (equalsIgnoreCaseAscii(name, "NULLIF")) m_copyingWordLast = CopyingWord::kNullif;
        if (equalsIgnoreCaseAscii(name, "IN")) m_copyingWordLast = CopyingWord::kIn;
        m_afterName = isName(name);
        m_queryWordLast =
            equalsIgnoreCaseAscii(name, "UNION") || equalsIgnoreCaseAscii(name, "SELECT");
        if (equalsIgnoreCaseAscii(name, "CASE") || equalsIgnoreCaseAscii(name, "BEGIN"))
            deeper(constructStack(name));
        else if (equalsIgnoreCaseAscii(name, "END"))
            shallower();
        else if (!(m_afterQueryWord && equalsIgnoreCaseAscii(name, "ALL")))
            add(constructStack(name));
    }

    std::string_view m_text;
    server::db::SqlTokenReader m_tokens{m_text};
    // The copies the engine makes: of the terms where the reading stands,
    // of all the text's terms; and of each group open (the text's own
    // first).
    size_t m_copies = 1;
    size_t m_copiedTerms = 0;
    CopyingWord m_copyingWordLast = CopyingWord::kNone;  // NULLIF or IN read last
    std::vector<CopyingGroup> m_groups = std::vector<CopyingGroup>(1);
    bool m_view = false;            // the text defines a view: its query is stored
    bool m_routine = false;         // the text defines a routine
    bool m_similar = false;         // the text names SIMILAR
    bool m_afterName = false;       // the token read last is a name
    bool m_queryWordLast = false;   // the token read last is UNION or SELECT
    bool m_afterQueryWord = false;  // m_queryWordLast before the token being read
    bool m_inBody = false;          // its body has begun
    size_t m_at = 0;
    size_t m_depth = 0;
    size_t m_maxDepth = 0;
    size_t m_bytes = 0;                // the stack of every construct read
    std::vector<size_t> m_open;        // the stack of each construct open
    size_t m_openBytes = 0;            // their sum
    size_t m_statementStartBytes = 0;  // m_bytes where the statement began
    size_t m_statementOpenBytes = 0;   // m_openBytes where it began
    // A stored expression announced (COMPUTED, CHECK, ALWAYS AS) whose
    // parenthesis has not come yet, and the one being read.
    bool m_pendingExpression = false;
    bool m_afterDeclare = false;  // the word read last was DECLARE
    bool m_inExpression = false;
    size_t m_expressionDepth = 0;  // the nesting outside its parentheses
    size_t m_expressionStartBytes = 0;
    // A view's query being read.
    bool m_inQuery = false;
    size_t m_queryStartBytes = 0;
    size_t m_queryListBytes = 0;  // of the commas of its lists
};

// The words that open the text, comments and blanks skipped (up to four).
std::vector<std::string_view> openingWords(std::string_view text) {
    std::vector<std::string_view> words;
    for (size_t at = 0; at < text.size() && words.size() < 4;) {
        const SqlToken token = sqlTokenAt(text, at);
        if (token.kind == SqlTokenKind::kWord)
            words.push_back(text.substr(token.begin, token.end - token.begin));
        else if (token.kind != SqlTokenKind::kBlank && token.kind != SqlTokenKind::kComment)
            break;
        at = token.end;
    }
    return words;
}

}  // namespace

bool executesBlock(std::string_view text) {
    const std::vector<std::string_view> words = openingWords(text);
    return words.size() >= 2 && protocol::equalsIgnoreCaseAscii(words[0], "EXECUTE") &&
           protocol::equalsIgnoreCaseAscii(words[1], "BLOCK");
}

bool definesRoutine(std::string_view text) {
    using protocol::equalsIgnoreCaseAscii;
    const std::vector<std::string_view> words = openingWords(text);
    if (words.size() < 2) return false;
    if (!equalsIgnoreCaseAscii(words[0], "CREATE") && !equalsIgnoreCaseAscii(words[0], "ALTER") &&
        !equalsIgnoreCaseAscii(words[0], "RECREATE"))
        return false;
    for (size_t i = 1; i < words.size(); ++i) {
        for (std::string_view kind : {"PROCEDURE", "TRIGGER", "FUNCTION", "PACKAGE"}) {
            if (equalsIgnoreCaseAscii(words[i], kind)) return true;
        }
    }
    return false;
}

bool storesExpressions(std::string_view text) {
    using protocol::equalsIgnoreCaseAscii;
    const std::vector<std::string_view> words = openingWords(text);
    return !words.empty() && !definesRoutine(text) &&
           (equalsIgnoreCaseAscii(words[0], "CREATE") || equalsIgnoreCaseAscii(words[0], "ALTER") ||
            equalsIgnoreCaseAscii(words[0], "RECREATE"));
}

size_t freeSqlStackLimit(size_t stackBytes) {
    return stackBytes / 4;
}

size_t routineStatementLimit(size_t stackBytes) {
    const size_t level = stackBytes / 4 * 3 / kRoutineLevels;
    return level > kRoutineCallStackBytes ? level - kRoutineCallStackBytes : 0;
}

FreeSqlShape measureFreeSql(std::string_view text) {
    bool view = false;
    if (storesExpressions(text)) {
        for (std::string_view word : openingWords(text))
            view = view || protocol::equalsIgnoreCaseAscii(word, "VIEW");
    }
    return ShapeReader(text, view, definesRoutine(text) || executesBlock(text)).read();
}

namespace {

// "... no cabría en la pila de los hilos del servidor (N MiB, ...)".
std::string stackOfEveryHost(size_t stackBytes) {
    return "la pila de los hilos del servidor (" + std::to_string(stackBytes >> 20) +
           " MiB, la que el servidor da a sus hilos en cualquier equipo)";
}

}  // namespace

std::string freeSqlShapeRefusal(std::string_view text, size_t stackBytes) {
    const FreeSqlShape shape = measureFreeSql(text);
    if (shape.maxDepth > kMaxFreeSqlDepth)
        return protocol::utf8ToLatin1("La sentencia SQL anida más de " +
                                      std::to_string(kMaxFreeSqlDepth) +
                                      " niveles (paréntesis, CASE o BEGIN); el servidor no la "
                                      "ejecuta.");
    if (shape.terms > kMaxFreeSqlTerms)
        return protocol::utf8ToLatin1("La sentencia SQL tiene más de " +
                                      std::to_string(kMaxFreeSqlTerms) +
                                      " términos (operadores, comas, AND, OR, WHEN); el servidor "
                                      "no la ejecuta. Divídala en sentencias más cortas.");
    if (shape.copiedTerms > kMaxFreeSqlCopiedTerms)
        return protocol::utf8ToLatin1(
            "La sentencia SQL tiene más de " + std::to_string(kMaxFreeSqlCopiedTerms) +
            " términos contando las copias que hace el motor de base de datos (NULLIF anidado en "
            "su primer argumento, IN (..) o BETWEEN sobre expresiones que los contienen); el "
            "servidor no la ejecuta. Divídala en sentencias más cortas.");
    if (shape.stackBytes > freeSqlStackLimit(stackBytes))
        return protocol::utf8ToLatin1(
            "La sentencia SQL necesita unos " + std::to_string(shape.stackBytes >> 10) +
            " KiB de pila del motor de base de datos (bloques, bucles, IF, cursores, "
            "subconsultas, CASE, llamadas y operadores, anidados o seguidos), más de " +
            std::to_string(freeSqlStackLimit(stackBytes) >> 10) + " KiB, la cuarta parte de " +
            stackOfEveryHost(stackBytes) +
            "; el servidor no la ejecuta. Divídala en sentencias más cortas.");
    if (definesRoutine(text) || (executesBlock(text) && shape.declaresSubroutine)) {
        const size_t limit = routineStatementLimit(stackBytes);
        if (shape.maxStatementBytes > limit)
            return protocol::utf8ToLatin1(
                "Una sentencia del cuerpo del procedimiento, disparador o función necesita unos " +
                std::to_string(shape.maxStatementBytes) +
                " bytes de pila (operadores, comas, paréntesis, llamadas, bloques), más de " +
                std::to_string(limit) + ": con " + std::to_string(kRoutineLevels) +
                " llamadas anidadas no cabría en " + stackOfEveryHost(stackBytes) +
                "; el servidor no lo crea. Divídala en sentencias más cortas.");
    }
    if (storesExpressions(text)) {
        const size_t limit = routineStatementLimit(stackBytes);
        if (shape.maxStoredExpressionBytes > limit)
            return protocol::utf8ToLatin1(
                "Una expresión que la base de datos guarda (columna calculada, vista, CHECK o "
                "índice por expresión) necesita unos " +
                std::to_string(shape.maxStoredExpressionBytes) +
                " bytes de pila (operadores, comas, paréntesis, llamadas), más de " +
                std::to_string(limit) + ": leída en cada una de " + std::to_string(kRoutineLevels) +
                " llamadas anidadas no cabría en " + stackOfEveryHost(stackBytes) +
                "; el servidor no la crea. Divídala en columnas o vistas más cortas.");
    }
    return {};
}

void refuseOversizedFreeSql(std::string_view text) {
    std::string refusal = freeSqlShapeRefusal(text, kBoundedStackBytes);
    if (!refusal.empty())
        throw server::core::EServerProcessException(server::core::reply::kFailed,
                                                    std::move(refusal));
}

}  // namespace server::staff
