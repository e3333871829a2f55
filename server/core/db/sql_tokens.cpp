#include "server/core/db/sql_tokens.h"

namespace server::db {

namespace {

// The engine's classes of characters.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What may start a name: the braces count as letters (a byte from 128 up
// is none of the engine's classes: outside a literal or a quoted name it
// is a character of its own, which the engine refuses).
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '{' || c == '}';
}

bool isNameChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_' || c == '$';
}

size_t nameEnd(std::string_view text, size_t at) {
    while (at < text.size() && isNameChar(text[at])) ++at;
    return at;
}

// A literal or a quoted name from its opening quote at `at`: its end, past
// the closing quote (a doubled quote stands for one inside), or the text's.
size_t quotedEnd(std::string_view text, size_t at) {
    const char quote = text[at];
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] != quote) continue;
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return text.size();
}

// x'..' from the x at `at`: its end, or 0 when it is none (a digit that is
// not hexadecimal, an odd count, no closing quote).
size_t hexStringEnd(std::string_view text, size_t at) {
    size_t digits = 0;
    for (size_t i = at + 2; i < text.size(); ++i) {
        if (text[i] == '\'') return digits % 2 == 0 ? i + 1 : 0;
        if (!isHexDigit(text[i])) return 0;
        ++digits;
    }
    return 0;
}

// The closing mark of q'<d>..<d>' for the opening one.
char qClosing(char opening) {
    switch (opening) {
        case '(':
            return ')';
        case '[':
            return ']';
        case '{':
            return '}';
        case '<':
            return '>';
        default:
            return opening;
    }
}

// A hexadecimal number (0x and 1 to 16 digits): its end, or 0.
size_t hexNumberEnd(std::string_view text, size_t at) {
    size_t i = at + 2;
    while (i < text.size() && isHexDigit(text[i])) {
        ++i;
        if (i - (at + 2) > 16) return 0;
    }
    return i;
}

// A number from `at` (a digit, or a point before a digit): its end, or 0
// when the engine finds it malformed (it then refuses the text).
size_t numberEnd(std::string_view text, size_t at) {
    bool digit = false;
    bool point = false;
    bool exponent = false;
    bool exponentSign = false;
    bool exponentDigit = false;
    size_t i = at;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (exponentDigit && !isDigit(c)) break;
        if (exponentSign && !isDigit(c)) return 0;
        if (exponent) {
            if (c == '-' || c == '+') {
                exponentSign = true;
            } else if (isDigit(c)) {
                exponentDigit = exponentSign = true;
            } else {
                return 0;
            }
        } else if (c == '.') {
            if (point) return 0;
            point = true;
        } else if (isDigit(c)) {
            digit = true;
        } else if ((c == 'e' || c == 'E') && digit) {
            exponent = true;
        } else {
            break;
        }
    }
    return i;
}

// The engine's operators of two characters.
bool isTwoCharacterOperator(char a, char b) {
    static constexpr std::string_view kOperators[] = {"<>", "!=", "^=", "~=", "<=", ">=", "!<",
                                                      "^<", "~<", "!>", "^>", "~>", "||", ".."};
    for (std::string_view op : kOperators) {
        if (op[0] == a && op[1] == b) return true;
    }
    return false;
}

}  // namespace

size_t SqlTokenReader::closingPair(char close, size_t from) {
    Search& last = m_closing[static_cast<unsigned char>(close)];
    // Nothing from where the last search began, or the same as it found.
    if (last.from != std::string_view::npos && last.from <= from &&
        (last.found == std::string_view::npos || last.found >= from))
        return last.found;
    size_t found = std::string_view::npos;
    for (size_t i = from; i + 1 < m_text.size(); ++i) {
        if (m_text[i] == close && m_text[i + 1] == '\'') {
            found = i;
            break;
        }
    }
    last = {from, found};
    return found;
}

SqlToken sqlTokenAt(std::string_view text, size_t at) {
    return SqlTokenReader(text).at(at);
}

SqlToken SqlTokenReader::at(size_t at) {
    const std::string_view text = m_text;
    const char c = text[at];
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    const auto token = [&](SqlTokenKind kind, size_t end) { return SqlToken{kind, at, end}; };
    if (isBlank(c)) {
        size_t end = at + 1;
        while (end < text.size() && isBlank(text[end])) ++end;
        return token(SqlTokenKind::kBlank, end);
    }
    if (c == '-' && next == '-') {
        size_t end = at + 2;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        if (end < text.size()) {
            ++end;
            if (text[end - 1] == '\r' && end < text.size() && text[end] == '\n') ++end;
        }
        return token(SqlTokenKind::kComment, end);
    }
    if (c == '/' && next == '*') {
        const size_t found = text.find("*/", at + 2);
        return token(SqlTokenKind::kComment,
                     found == std::string_view::npos ? text.size() : found + 2);
    }
    if (c == '_') return token(SqlTokenKind::kIntroducer, nameEnd(text, at + 1));
    if (c == '\'') return token(SqlTokenKind::kString, quotedEnd(text, at));
    if (c == '"') return token(SqlTokenKind::kQuotedName, quotedEnd(text, at));
    if ((c == 'x' || c == 'X') && next == '\'') {
        if (const size_t end = hexStringEnd(text, at)) return token(SqlTokenKind::kHexString, end);
    }
    // q'<d>..<d>': the engine wants three characters past the quote, and
    // ends the literal at the first closing mark followed by a quote from
    // the one after the opening mark on.
    if ((c == 'q' || c == 'Q') && next == '\'' && at + 4 < text.size()) {
        const size_t found = closingPair(qClosing(text[at + 2]), at + 3);
        if (found != std::string_view::npos) return token(SqlTokenKind::kQString, found + 2);
    }
    if (c == '0' && (next == 'x' || next == 'X') && at + 2 < text.size() &&
        isHexDigit(text[at + 2])) {
        if (const size_t end = hexNumberEnd(text, at)) return token(SqlTokenKind::kNumber, end);
    }
    if (isDigit(c) || (c == '.' && isDigit(next))) {
        if (const size_t end = numberEnd(text, at)) return token(SqlTokenKind::kNumber, end);
        return token(SqlTokenKind::kPunctuation, at + 1);  // malformed: the engine refuses it
    }
    if (isLetter(c)) return token(SqlTokenKind::kWord, nameEnd(text, at + 1));
    if (at + 1 < text.size() && isTwoCharacterOperator(c, next))
        return token(SqlTokenKind::kPunctuation, at + 2);
    return token(SqlTokenKind::kPunctuation, at + 1);
}

std::vector<SqlToken> sqlTokens(std::string_view text) {
    std::vector<SqlToken> tokens;
    SqlTokenReader reader(text);
    for (size_t at = 0; at < text.size();) {
        const SqlToken token = reader.at(at);
        if (token.kind != SqlTokenKind::kBlank && token.kind != SqlTokenKind::kComment)
            tokens.push_back(token);
        at = token.end;
    }
    return tokens;
}

bool isSqlLiteral(const SqlToken& token) {
    return token.kind == SqlTokenKind::kString || token.kind == SqlTokenKind::kHexString ||
           token.kind == SqlTokenKind::kQString;
}

std::string sqlTokenValue(std::string_view text, const SqlToken& token) {
    const std::string_view written = text.substr(token.begin, token.end - token.begin);
    switch (token.kind) {
        case SqlTokenKind::kString:
        case SqlTokenKind::kQuotedName: {
            const char quote = written[0];
            std::string value;
            for (size_t i = 1; i < written.size(); ++i) {
                if (written[i] == quote) {
                    if (i + 1 < written.size() && written[i + 1] == quote)
                        ++i;
                    else
                        break;
                }
                value += written[i];
            }
            return value;
        }
        case SqlTokenKind::kQString:
            return std::string(written.substr(3, written.size() - 5));
        case SqlTokenKind::kHexString: {
            const auto nibble = [](char c) {
                return isDigit(c) ? c - '0' : (c >= 'a' ? c - 'a' : c - 'A') + 10;
            };
            std::string value;
            for (size_t i = 2; i + 2 < written.size(); i += 2)
                value += static_cast<char>(nibble(written[i]) * 16 + nibble(written[i + 1]));
            return value;
        }
        default:
            return std::string(written);
    }
}

}  // namespace server::db
