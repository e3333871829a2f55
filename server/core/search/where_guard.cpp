/*
 * Checks a condition text sent by a client and rewrites it as SQL with bound parameters. The lexer
 * cuts the text into tokens, and the parser walks them by a small fixed grammar while writing
 * fresh SQL, so no stretch of the input is copied through unchecked. Names must be found in the
 * given QueryColumns and literals become parameters; whatever the grammar lacks is refused with an
 * exception. The caller places the resulting SQL in a statement and then calls bindGuarded, which
 * supplies the values under the names the parser generated.
 */
#include "server/core/search/where_guard.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "protocol/ascii.h"
#include "server/core/base/server_exception.h"
#include "server/core/db/interfase_dataset.h"

namespace server::core {
namespace {

// Bounds the parser's recursion, and with it the stack a request can use. Level 64 is still
// accepted and 65 is refused.
constexpr int kMaxDepth = 64;

// It always throws, so the callers need no return after it, and a half-built condition never
// leaves the parser.
[[noreturn]] void refuse(const std::string& why) {
    throw EServerProcessException(reply::kFailed, "Condicion de filtro no permitida: " + why);
}

enum class Tok { End, Word, QuotedName, String, Number, Symbol };

// A default token is End. Numbers and symbols keep their text, except that "^=" becomes "<>".
struct Token {
    Tok kind = Tok::End;
    std::string text;  // Word: upper-cased; QuotedName/String: unquoted content
};

class Lexer {
  public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    // The list always closes with exactly one End token, even for empty text. Parser::peek relies
    // on that last element.
    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            const bool end = t.kind == Tok::End;
            out.push_back(std::move(t));
            if (end) return out;
        }
    }

  private:
    Token next() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
        if (m_pos >= m_text.size()) return {};
        const char c = m_text[m_pos];
        const unsigned char uc = static_cast<unsigned char>(c);
        if (std::isalpha(uc) || c == '_') {
            size_t end = m_pos;
            while (end < m_text.size()) {
                const unsigned char d = static_cast<unsigned char>(m_text[end]);
                // A dollar sign is accepted inside a word but not as its first character.
                if (!std::isalnum(d) && d != '_' && d != '$') break;
                ++end;
            }
            Token t{Tok::Word, protocol::upperAscii(m_text.substr(m_pos, end - m_pos))};
            m_pos = end;
            return t;
        }
        if (std::isdigit(uc)) {
            size_t end = m_pos;
            bool dot = false;
            while (end < m_text.size()) {
                const char d = m_text[end];
                if (d == '.' && !dot) {
                    dot = true;
                } else if (!std::isdigit(static_cast<unsigned char>(d))) {
                    break;
                }
                ++end;
            }
            // A letter or underscore touching a number is refused, so "12AB" fails and so does the
            // exponent form "1E5". A second dot merely ends the token: "1.2.3" starts with 1.2,
            // and the parser refuses the rest.
            if (end < m_text.size() &&
                (std::isalpha(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_'))
                refuse("numero mal formado");
            Token t{Tok::Number, std::string(m_text.substr(m_pos, end - m_pos))};
            m_pos = end;
            return t;
        }
        if (c == '\'' || c == '"') return quoted(c);
        // Must come before the single symbols, where "-" is allowed; otherwise "--" would pass as
        // two minus signs.
        if (c == '-' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '-') refuse("comentario");
        if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '*') refuse("comentario");
        // Pairs are tried before single characters, or "<=" would be split into "<" and "=".
        for (std::string_view two : {"<>", "!=", "<=", ">=", "^="}) {
            if (m_text.substr(m_pos, 2) == two) {
                m_pos += 2;
                return {Tok::Symbol, std::string(two == "^=" ? "<>" : two)};
            }
        }
        if (c == '=' || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == '.' ||
            c == '-') {
            ++m_pos;
            return {Tok::Symbol, std::string(1, c)};
        }
        refuse(std::string("caracter '") + c + "'");
    }

    // Reads a string or a quoted name from its opening quote. A doubled quote stands for one quote
    // character, so 'O''K' yields O'K, and text that ends before the closing quote is refused.
    Token quoted(char quote) {
        std::string content;
        size_t i = m_pos + 1;
        for (;;) {
            if (i >= m_text.size()) refuse("texto sin cerrar");
            if (m_text[i] == quote) {
                if (i + 1 < m_text.size() && m_text[i + 1] == quote) {
                    content.push_back(quote);
                    i += 2;
                    continue;
                }
                break;
            }
            content.push_back(m_text[i++]);
        }
        // Moves past the closing quote; i still points at it here.
        m_pos = i + 1;
        return {quote == '\'' ? Tok::String : Tok::QuotedName, std::move(content)};
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// Expects an upper-cased word, as the lexer delivers it. column() asks this only for an unquoted
// first name, so a column with such a name can still be reached in double quotes.
bool isReserved(const std::string& word) {
    static const std::set<std::string> kWords = {
        "AND",    "OR",   "NOT",    "LIKE",  "IN",     "IS",    "NULL",    "BETWEEN",
        "ESCAPE", "FROM", "SELECT", "UNION", "EXISTS", "WHERE", "ORDER",   "GROUP",
        "HAVING", "JOIN", "INTO",   "ALL",   "ANY",    "SOME",  "SINGULAR"};
    return kWords.count(word) != 0;
}

// A recursive-descent parser in which orExpr, andExpr, notExpr, predicate and operand each call
// the next and write output as they go. With prefix P and both columns known, "a.x = 5 or b like
// 'q%'" becomes A."X" = CAST(:P1 AS BIGINT) OR "B" LIKE CAST(:P2 AS VARCHAR(2)). The column set is
// held by reference and must outlive the parser.
class Parser {
  public:
    Parser(std::vector<Token> tokens, const QueryColumns& columns, std::string_view prefix)
        : m_tokens(std::move(tokens)), m_columns(columns), m_prefix(prefix) {}

    // Good for one call, since the result is moved out. The End check refuses leftovers such as a
    // stray ")" or a second condition without a connector.
    GuardedCondition run() {
        orExpr(0);
        if (peek().kind != Tok::End) refuse("texto de mas despues de la condicion");
        m_out.terms = m_terms;
        return std::move(m_out);
    }

  private:
    // Looking past the end returns the final End token, so lookahead needs no bounds checks by its
    // callers.
    const Token& peek(size_t ahead = 0) const {
        const size_t i = m_pos + ahead;
        return i < m_tokens.size() ? m_tokens[i] : m_tokens.back();
    }
    bool isWord(std::string_view w, size_t ahead = 0) const {
        return peek(ahead).kind == Tok::Word && peek(ahead).text == w;
    }
    bool isSymbol(std::string_view s, size_t ahead = 0) const {
        return peek(ahead).kind == Tok::Symbol && peek(ahead).text == s;
    }
    void expectSymbol(std::string_view s) {
        if (!isSymbol(s)) refuse("se esperaba '" + std::string(s) + "'");
        ++m_pos;
    }
    void expectWord(std::string_view w) {
        if (!isWord(w)) refuse("se esperaba " + std::string(w));
        ++m_pos;
    }
    void emit(std::string_view text) { m_out.sql.append(text); }
    void depth(int d) const {
        if (d > kMaxDepth) refuse("anidamiento excesivo");
    }

    // AND binds tighter than OR because each side of an OR is a complete andExpr. Chains are loops
    // at the same depth, so a long list of ORs is limited by the term count and not by kMaxDepth.
    void orExpr(int d) {
        depth(d);
        andExpr(d);
        while (isWord("OR")) {
            ++m_pos;
            emit(" OR ");
            andExpr(d);
        }
    }
    void andExpr(int d) {
        notExpr(d);
        while (isWord("AND")) {
            ++m_pos;
            emit(" AND ");
            notExpr(d);
        }
    }
    void notExpr(int d) {
        depth(d);
        if (isWord("NOT")) {
            ++m_pos;
            emit("NOT ");
            // Each NOT costs a level, which keeps a long run of NOTs from recursing without limit.
            notExpr(d + 1);
            return;
        }
        if (isSymbol("(") && groupIsCondition()) {
            ++m_pos;
            emit("(");
            orExpr(d + 1);
            expectSymbol(")");
            emit(")");
            return;
        }
        predicate(d);
    }
    // Whether the parenthesis at the cursor opens a condition (rather than
    // an operand such as "(A.X) = 1"): it does unless a comparison operator
    // follows its matching close.
    bool groupIsCondition() const {
        // For "((A)) = 1" the level goes 1, 2, 1, 0, and the "=" after the last bracket makes it
        // an operand. For "(A = 1) AND B = 2" the word AND follows, so it is a condition.
        int level = 0;
        for (size_t i = m_pos; i < m_tokens.size(); ++i) {
            const Token& t = m_tokens[i];
            // An unclosed bracket counts as a condition here, and parsing it then ends in a
            // refusal.
            if (t.kind == Tok::End) return true;
            if (t.kind != Tok::Symbol) continue;
            if (t.text == "(") ++level;
            if (t.text == ")" && --level == 0) {
                const Token& after = i + 1 < m_tokens.size() ? m_tokens[i + 1] : m_tokens.back();
                if (after.kind == Tok::Symbol &&
                    (after.text == "=" || after.text == "<>" || after.text == "!=" ||
                     after.text == "<" || after.text == ">" || after.text == "<=" ||
                     after.text == ">="))
                    return false;
                // NOT alone doesn't decide it; the word after it must be LIKE, IN or BETWEEN, as
                // in "(A) NOT IN (1)".
                if (after.kind == Tok::Word &&
                    (after.text == "LIKE" || after.text == "IN" || after.text == "IS" ||
                     after.text == "BETWEEN" ||
                     (after.text == "NOT" && i + 2 < m_tokens.size() &&
                      m_tokens[i + 2].kind == Tok::Word &&
                      (m_tokens[i + 2].text == "LIKE" || m_tokens[i + 2].text == "IN" ||
                       m_tokens[i + 2].text == "BETWEEN"))))
                    return false;
                return true;
            }
        }
        return true;
    }

    // One more term of the condition; refused past the bound.
    void term() {
        // Exactly kMaxConditionTerms terms are accepted. A predicate counts as one, and each
        // further IN value or COALESCE argument as one more, so "A IN (1, 2, 3)" uses three.
        if (++m_terms > kMaxConditionTerms)
            refuse("demasiados terminos (mas de " + std::to_string(kMaxConditionTerms) + ")");
    }

    // Parses one comparison: an operand and then an operator with its right side. A lone operand
    // is refused, so a bare column or literal can't serve as a condition.
    void predicate(int d) {
        term();
        operand(d);
        const Token& t = peek();
        if (t.kind == Tok::Symbol &&
            (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == ">" ||
             t.text == "<=" || t.text == ">=")) {
            emit(" " + t.text + " ");
            ++m_pos;
            operand(d);
            return;
        }
        if (isWord("IS")) {
            ++m_pos;
            emit(" IS ");
            if (isWord("NOT")) {
                ++m_pos;
                emit("NOT ");
            }
            expectWord("NULL");
            emit("NULL");
            return;
        }
        if (isWord("NOT")) {
            ++m_pos;
            // No trailing space, because the LIKE, IN and BETWEEN branches below write their own
            // leading one. The check after it makes sure one of them follows.
            emit(" NOT");
            if (!isWord("LIKE") && !isWord("IN") && !isWord("BETWEEN"))
                refuse("NOT fuera de lugar");
        }
        if (isWord("LIKE")) {
            ++m_pos;
            emit(" LIKE ");
            operand(d);
            if (isWord("ESCAPE")) {
                ++m_pos;
                emit(" ESCAPE ");
                operand(d);
            }
            return;
        }
        if (isWord("IN")) {
            ++m_pos;
            emit(" IN (");
            expectSymbol("(");
            // At least one value is required, so "IN ()" is refused. A subquery fails too, since
            // SELECT reaches column() as a reserved word.
            operand(d);
            while (isSymbol(",")) {
                ++m_pos;
                emit(", ");
                term();
                operand(d);
            }
            expectSymbol(")");
            emit(")");
            return;
        }
        if (isWord("BETWEEN")) {
            ++m_pos;
            emit(" BETWEEN ");
            operand(d);
            // BETWEEN takes its own AND here, before andExpr can see it. In "A BETWEEN 1 AND 2 AND
            // B = 3" only the second AND joins two conditions.
            expectWord("AND");
            emit(" AND ");
            operand(d);
            return;
        }
        refuse("se esperaba una comparacion");
    }

    // The order of the tests matters: NULL is taken before names, where it is reserved, and a word
    // followed by "(" is a function before it can be a column.
    void operand(int d) {
        depth(d);
        const Token t = peek();
        if (t.kind == Tok::String) {
            ++m_pos;
            literalText(t.text);
            return;
        }
        if (t.kind == Tok::Number) {
            ++m_pos;
            literalNumber(t.text, false);
            return;
        }
        // A minus is accepted only in front of a number, so "-A" is refused. The sign goes along
        // to literalNumber, which needs it for the range check.
        if (t.kind == Tok::Symbol && t.text == "-" && peek(1).kind == Tok::Number) {
            const std::string digits = peek(1).text;
            m_pos += 2;
            literalNumber(digits, true);
            return;
        }
        if (t.kind == Tok::Symbol && t.text == "(") {
            ++m_pos;
            emit("(");
            operand(d + 1);
            expectSymbol(")");
            emit(")");
            return;
        }
        if (t.kind == Tok::Word && t.text == "NULL") {
            ++m_pos;
            emit("NULL");
            return;
        }
        if (t.kind == Tok::Word && isSymbol("(", 1)) {
            function(d, t.text);
            return;
        }
        if (t.kind == Tok::Word || t.kind == Tok::QuotedName) {
            column();
            return;
        }
        refuse("se esperaba una columna o un valor");
    }

    // The caller has already seen the name and its bracket, which is why both can be skipped
    // unchecked. Only EXTRACT and the names in kFunctions pass.
    void function(int d, const std::string& name) {
        m_pos += 2;  // name and "("
        if (name == "EXTRACT") {
            static const std::set<std::string> kParts = {"YEAR",   "MONTH",  "DAY",     "HOUR",
                                                         "MINUTE", "SECOND", "WEEKDAY", "YEARDAY"};
            if (peek().kind != Tok::Word || kParts.count(peek().text) == 0)
                refuse("parte de fecha desconocida");
            // The date part is written from the token itself, which is fine once it has matched
            // kParts, and must happen before the cursor moves on.
            emit("EXTRACT(" + peek().text + " FROM ");
            ++m_pos;
            expectWord("FROM");
            operand(d + 1);
            expectSymbol(")");
            emit(")");
            return;
        }
        static const std::set<std::string> kFunctions = {"UPPER", "LOWER", "TRIM", "COALESCE"};
        if (kFunctions.count(name) == 0) refuse("funcion no permitida " + name);
        emit(name + "(");
        operand(d + 1);
        // Only COALESCE may take several arguments; "UPPER(A, B)" stops at the comma, where a
        // closing bracket is expected.
        while (name == "COALESCE" && isSymbol(",")) {
            ++m_pos;
            emit(", ");
            term();  // each further argument, as each further value of an IN list
            operand(d + 1);
        }
        expectSymbol(")");
        emit(")");
    }

    // Resolves "name" or "alias.name" against the query's columns and writes it in upper case: a.x
    // becomes A."X" and x becomes "X". Quoted names are upper-cased as well, so matching ignores
    // ASCII case throughout.
    void column() {
        const Token first = peek();
        ++m_pos;
        if (first.kind == Tok::Word && isReserved(first.text))
            refuse("palabra no permitida " + first.text);
        const std::string& firstName = first.text;
        if (isSymbol(".")) {
            ++m_pos;
            const Token second = peek();
            if (second.kind != Tok::Word && second.kind != Tok::QuotedName)
                refuse("columna mal formada");
            ++m_pos;
            const std::string alias = protocol::upperAscii(firstName);
            if (!m_columns.contains(alias, second.text))
                refuse("columna desconocida " + firstName + "." + second.text);
            emit(alias + ".\"" + protocol::upperAscii(second.text) + "\"");
            return;
        }
        if (!m_columns.containsBare(firstName)) refuse("columna desconocida " + firstName);
        emit("\"" + protocol::upperAscii(firstName) + "\"");
    }

    // Numbers start at 1 and follow the parameters stored so far, so a name must be taken before
    // its value is pushed; otherwise SQL and parameter list would drift apart.
    std::string nextName() { return m_prefix + std::to_string(m_out.params.size() + 1); }

    void literalText(const std::string& value) {
        BoundValue v;
        v.name = nextName();
        v.kind = BoundValue::Kind::Text;
        v.text = value;
        // The type is as long as the value, so 'abc' gives VARCHAR(3). Empty text takes 1, since
        // zero isn't a valid VARCHAR length.
        const size_t length = value.empty() ? 1 : value.size();
        emit("CAST(:" + v.name + " AS VARCHAR(" + std::to_string(length) + "))");
        m_out.params.push_back(std::move(v));
    }

    void literalNumber(const std::string& digits, bool negative) {
        BoundValue v;
        v.name = nextName();
        // The sign is joined before parsing so that the lowest 64-bit value, -9223372036854775808,
        // is accepted although its digits alone would overflow. Integers out of range are refused.
        const std::string text = (negative ? "-" : "") + digits;
        if (digits.find('.') == std::string::npos) {
            int64_t value = 0;
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || ptr != text.data() + text.size())
                refuse("numero fuera de rango");
            v.kind = BoundValue::Kind::Integer;
            v.integer = value;
            emit("CAST(:" + v.name + " AS BIGINT)");
        } else {
            // The dot alone decides the type: "12" binds as an integer, while "12." and "12.0"
            // bind as floats.
            v.kind = BoundValue::Kind::Float;
            v.real = std::strtod(text.c_str(), nullptr);
            emit("CAST(:" + v.name + " AS DOUBLE PRECISION)");
        }
        m_out.params.push_back(std::move(v));
    }

    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    int m_terms = 0;
    const QueryColumns& m_columns;
    std::string m_prefix;
    GuardedCondition m_out;
};

}  // namespace

// Keeps each column in two forms, so add("a", "id") allows both "A.ID" and the bare "ID". The bare
// set doesn't record which alias a name came from.
void QueryColumns::add(std::string_view alias, std::string_view column) {
    const std::string a = protocol::upperAscii(alias);
    const std::string c = protocol::upperAscii(column);
    m_aliases.insert(a);
    m_qualified.insert(a + "." + c);
    m_bare.insert(c);
}

bool QueryColumns::hasAlias(std::string_view alias) const {
    return m_aliases.count(protocol::upperAscii(alias)) != 0;
}

bool QueryColumns::contains(std::string_view alias, std::string_view column) const {
    // A column added with an empty alias can therefore be reached only by its bare name.
    if (alias.empty()) return false;
    return m_qualified.count(protocol::upperAscii(alias) + "." + protocol::upperAscii(column)) != 0;
}

bool QueryColumns::containsBare(std::string_view column) const {
    return m_bare.count(protocol::upperAscii(column)) != 0;
}

// The length limit is checked before any token is built. Blank text is no error: it returns a
// default condition that holds no SQL or parameters.
GuardedCondition guardWhere(std::string_view text, const QueryColumns& columns,
                            std::string_view paramPrefix) {
    if (text.size() > kMaxConditionLength) refuse("condicion demasiado larga");
    bool blank = true;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) return {};
    Parser parser(Lexer(text).run(), columns, paramPrefix);
    GuardedCondition condition = parser.run();
    // Set only for text that went through the parser; bindGuarded reads it to mark the statement.
    condition.shapedByRequest = true;
    return condition;
}

// The brackets keep an OR inside the condition: " AND " with "A OR B" gives " AND (A OR B)". Check
// for an empty condition before calling, because it would come out as "()".
std::string joinedCondition(std::string_view joiner, std::string_view condition) {
    std::string text(joiner);
    text += '(';
    text += condition;
    text += ')';
    return text;
}

// The statement's SQL must already contain the condition's text, since the values are bound by the
// parameter names written into it. Each value goes through the setter of its kind, matching the
// cast chosen by the parser.
void bindGuarded(server::db::TInterfaseDataset& statement, const GuardedCondition& condition) {
    if (condition.shapedByRequest) statement.KeepAmongRequestShaped();
    for (const BoundValue& v : condition.params) {
        switch (v.kind) {
            case BoundValue::Kind::Text:
                statement.SetParamByNameAsString(v.name, v.text);
                break;
            case BoundValue::Kind::Integer:
                statement.SetParamByNameAsInt64(v.name, v.integer);
                break;
            case BoundValue::Kind::Float:
                statement.SetParamByNameAsDouble(v.name, v.real);
                break;
        }
    }
}

}  // namespace server::core
