#include "server/staff/gateway/free_sql_shape.h"

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"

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
            } else {
                ++m_at;
            }
        }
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

    void deeper() {
        ++m_depth;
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
};

}  // namespace

FreeSqlShape measureFreeSql(std::string_view text) {
    return ShapeReader(text).read();
}

std::string freeSqlShapeRefusal(std::string_view text) {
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
    return {};
}

void refuseOversizedFreeSql(std::string_view text) {
    std::string refusal = freeSqlShapeRefusal(text);
    if (!refusal.empty())
        throw server::core::EServerProcessException(server::core::reply::kFailed,
                                                    std::move(refusal));
}

}  // namespace server::staff
