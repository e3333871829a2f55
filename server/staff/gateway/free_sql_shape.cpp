#include "server/staff/gateway/free_sql_shape.h"

#include <algorithm>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"
#include "server/core/db/engine_thread.h"

namespace server::staff {

namespace {

// The engine's classes of characters: a name starts with a letter (braces
// count as letters) and goes on with letters, digits, '$' and '_'; '_'
// starts a character set's name.
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '{' || c == '}';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isNameChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '$';
}

// One reading of the text, token by token, as the engine's lexer splits it.
class ShapeReader {
  public:
    explicit ShapeReader(std::string_view text) : m_text(text) {}

    FreeSqlShape read() {
        FreeSqlShape shape;
        if (m_text.find_first_not_of(" \t\r\n") == std::string_view::npos) return shape;
        shape.terms = 1;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            const char next = m_at + 1 < m_text.size() ? m_text[m_at + 1] : '\0';
            if (c == '-' && next == '-') {
                skipLineComment();
            } else if (c == '/' && next == '*') {
                skipPast("*/", m_at + 2);
            } else if (c == '\'') {
                skipQuoted('\'');
            } else if (c == '"') {
                skipQuoted('"');
            } else if (c == '(' || c == '[') {
                deeper();
                ++m_at;
            } else if (c == ')' || c == ']') {
                shallower();
                ++m_at;
            } else if (isLetter(c) || c == '_') {
                word(shape);
            } else if (c == '0' && (next == 'x' || next == 'X') && m_at + 2 < m_text.size() &&
                       isHexDigit(m_text[m_at + 2])) {
                m_at += 2;
                while (m_at < m_text.size() && isHexDigit(m_text[m_at])) ++m_at;
            } else if (isDigit(c) || (c == '.' && isDigit(next))) {
                number();
            } else if (c == '|' && next == '|') {
                ++shape.terms;
                m_at += 2;
            } else if (c == '<' || c == '>' || c == '=' || c == '!' || c == '^' || c == '~') {
                // One comparison, however many characters it takes (<=, <>, !=, ^=, ~=).
                ++shape.terms;
                while (m_at < m_text.size() && isComparisonChar(m_text[m_at])) ++m_at;
            } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == ',') {
                ++shape.terms;
                ++m_at;
            } else if (c == ';') {
                endStatement(shape);
                ++m_at;
            } else {
                ++m_at;
            }
        }
        endStatement(shape);
        shape.maxDepth = m_maxDepth;
        return shape;
    }

  private:
    static bool isComparisonChar(char c) {
        return c == '<' || c == '>' || c == '=' || c == '!' || c == '^' || c == '~';
    }

    static bool isHexDigit(char c) {
        return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    }

    // A statement of a routine's body ends at ';' (or the text's end): its
    // terms, and the nesting it reached, are those of one level's road.
    void endStatement(FreeSqlShape& shape) {
        const size_t terms = shape.terms - m_statementStartTerms + 1;
        shape.maxStatementCost = std::max(shape.maxStatementCost, terms + m_statementDepth);
        m_statementStartTerms = shape.terms;
        m_statementDepth = m_depth;
    }

    void deeper() {
        ++m_depth;
        m_statementDepth = std::max(m_statementDepth, m_depth);
        if (m_depth > m_maxDepth) m_maxDepth = m_depth;
    }

    // A closing mark without its opening one: the engine refuses the text.
    void shallower() {
        if (m_depth > 0) --m_depth;
    }

    // The engine ends a line's comment at a carriage return or a line feed.
    void skipLineComment() {
        const size_t found = m_text.find_first_of("\r\n", m_at + 2);
        m_at = found == std::string_view::npos ? m_text.size() : found + 1;
    }

    // To the end of `end` found from `from`, or to the end of the text (an
    // unclosed comment: the engine refuses the statement).
    void skipPast(std::string_view end, size_t from) {
        const size_t found = m_text.find(end, from);
        m_at = found == std::string_view::npos ? m_text.size() : found + end.size();
    }

    // A literal or quoted name from its opening quote; a doubled quote
    // stands for one inside it.
    void skipQuoted(char quote) {
        size_t at = m_at + 1;
        while (at < m_text.size()) {
            if (m_text[at] == quote) {
                if (at + 1 < m_text.size() && m_text[at + 1] == quote) {
                    at += 2;
                    continue;
                }
                m_at = at + 1;
                return;
            }
            ++at;
        }
        m_at = m_text.size();
    }

    // q'<d> .. <d>'; the closing mark of ( [ { < is its pair. m_at is on the
    // quote. Read as the engine reads it: it needs three characters after
    // the quote, takes the character after a closing mark that is not
    // followed by a quote as read, and when it finds no end the q is a
    // name and the quote opens a plain literal.
    void skipAlternativeQuoted() {
        if (m_at + 3 < m_text.size()) {
            char close = m_text[m_at + 1];
            switch (close) {
                case '(':
                    close = ')';
                    break;
                case '[':
                    close = ']';
                    break;
                case '{':
                    close = '}';
                    break;
                case '<':
                    close = '>';
                    break;
                default:
                    break;
            }
            size_t at = m_at + 1;
            while (++at + 1 < m_text.size()) {
                if (m_text[at] == close && m_text[++at] == '\'') {
                    m_at = at + 1;
                    return;
                }
            }
        }
        skipQuoted('\'');
    }

    void word(FreeSqlShape& shape) {
        const size_t begin = m_at;
        while (m_at < m_text.size() && isNameChar(m_text[m_at])) ++m_at;
        const std::string_view name = m_text.substr(begin, m_at - begin);
        if (m_at < m_text.size() && m_text[m_at] == '\'') {
            // q'..' is a literal of its own kind; x'..' and a character set
            // introducer (_ISO8859_1'..') lead a plain one.
            if (protocol::equalsIgnoreCaseAscii(name, "Q"))
                skipAlternativeQuoted();
            else
                skipQuoted('\'');
            return;
        }
        using protocol::equalsIgnoreCaseAscii;
        for (std::string_view joining : {"AND", "OR", "NOT", "WHEN", "IF"}) {
            if (equalsIgnoreCaseAscii(name, joining)) {
                ++shape.terms;
                return;
            }
        }
        if (equalsIgnoreCaseAscii(name, "CASE") || equalsIgnoreCaseAscii(name, "BEGIN"))
            deeper();
        else if (equalsIgnoreCaseAscii(name, "END"))
            shallower();
    }

    // Digits with at most one decimal point, then an exponent: e or E, a
    // sign, digits. Whatever follows starts a token of its own.
    void number() {
        bool point = false;
        while (m_at < m_text.size() && (isDigit(m_text[m_at]) || (m_text[m_at] == '.' && !point))) {
            point = point || m_text[m_at] == '.';
            ++m_at;
        }
        if (m_at + 1 < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            size_t at = m_at + 1;
            if (m_text[at] == '+' || m_text[at] == '-') ++at;
            if (at < m_text.size() && isDigit(m_text[at])) {
                while (at < m_text.size() && isDigit(m_text[at])) ++at;
                m_at = at;
            }
        }
    }

    std::string_view m_text;
    size_t m_at = 0;
    size_t m_depth = 0;
    size_t m_maxDepth = 0;
    size_t m_statementStartTerms = 1;
    size_t m_statementDepth = 0;  // the deepest nesting of the statement read
};

// The words that open the text, comments and blanks skipped (up to four).
std::vector<std::string_view> openingWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size() && words.size() < 4) {
        const char c = text[at];
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (c == '-' && next == '-') {
            const size_t end = text.find_first_of("\r\n", at + 2);
            at = end == std::string_view::npos ? text.size() : end + 1;
        } else if (c == '/' && next == '*') {
            const size_t end = text.find("*/", at + 2);
            at = end == std::string_view::npos ? text.size() : end + 2;
        } else if (isLetter(c)) {
            const size_t begin = at;
            while (at < text.size() && isNameChar(text[at])) ++at;
            words.push_back(text.substr(begin, at - begin));
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++at;
        } else {
            break;
        }
    }
    return words;
}

}  // namespace

bool definesRoutine(std::string_view text) {
    using protocol::equalsIgnoreCaseAscii;
    const std::vector<std::string_view> words = openingWords(text);
    if (words.size() < 2) return false;
    if (equalsIgnoreCaseAscii(words[0], "EXECUTE")) return equalsIgnoreCaseAscii(words[1], "BLOCK");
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

size_t routineStatementLimit(size_t stackBytes) {
    const size_t limit = stackBytes / 4 * 3 / (kRoutineLevels * kWorstStackPerTermLevel);
    return std::clamp<size_t>(limit, 1, kMaxFreeSqlTerms);
}

namespace {}  // namespace

FreeSqlShape measureFreeSql(std::string_view text) {
    return ShapeReader(text).read();
}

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
    if (definesRoutine(text)) {
        const size_t limit = routineStatementLimit(stackBytes);
        if (shape.maxStatementCost > limit)
            return protocol::utf8ToLatin1(
                "Una sentencia del cuerpo del procedimiento, disparador o función tiene más de " +
                std::to_string(limit) +
                " términos y niveles (operadores, comas, paréntesis): con " +
                std::to_string(kRoutineLevels) +
                " llamadas anidadas no cabría en la pila de los hilos del servidor (" +
                std::to_string(stackBytes >> 20) +
                " MiB); el servidor no lo crea. Divídala en sentencias más cortas.");
    }
    return {};
}

void refuseOversizedFreeSql(std::string_view text) {
    std::string refusal = freeSqlShapeRefusal(text, server::db::engineThreadStackBytes());
    if (!refusal.empty())
        throw server::core::EServerProcessException(server::core::reply::kFailed,
                                                    std::move(refusal));
}

}  // namespace server::staff
