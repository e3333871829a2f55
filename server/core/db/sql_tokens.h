#pragma once
// A statement's text split into tokens exactly as the database engine's
// lexer splits it (Firebird 3, dialect 3), so that what the gateway
// measures is what the engine will read: a name or a keyword is a letter
// (A-Z, a-z, '{' or '}') followed by letters,
// digits, '$' and '_', and a word glued to a quote, a parenthesis or an
// operator ends there (CASE'a' is the keyword CASE and a literal); '_'
// and such characters lead a character set's introducer; x'..' (an even
// count of hexadecimal digits) and q'<d>..<d>' are literals only where the
// x or the q is the token's whole first word; '..' and ".." stand for a
// doubled quote inside; -- runs to a carriage return or a line feed, and
// /* .. */ to its first */. Where the engine finds no end (a literal, a
// quoted name, a comment) it refuses the text; the token then runs to the
// text's end.
// Pure functions; any thread.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace server::db {

enum class SqlTokenKind {
    kBlank,        // blanks (space, tab, carriage return, line feed)
    kComment,      // -- .. and /* .. */
    kWord,         // a name or a keyword
    kIntroducer,   // _CHARSET, before a literal
    kString,       // '..'
    kHexString,    // x'..'
    kQString,      // q'<d>..<d>'
    kQuotedName,   // ".."
    kNumber,       // 12, 1.5, .5, 1e-3, 0x1F
    kPunctuation,  // any other character, or two of them (<=, ||, ..)
};

struct SqlToken {
    SqlTokenKind kind = SqlTokenKind::kBlank;
    size_t begin = 0;
    size_t end = 0;  // one past the last character
};

// Reads one text token by token, in time linear in its length: where it
// looked for the end of a q'..' it does not look again (a q' without its
// end would otherwise be looked for to the text's end at every q').
class SqlTokenReader {
  public:
    explicit SqlTokenReader(std::string_view text) : m_text(text) {}

    // The token that starts at `at` (< the text's size).
    SqlToken at(size_t at);

  private:
    // The first `close` followed by a quote from `from` on, or npos.
    size_t closingPair(char close, size_t from);

    struct Search {
        size_t from = std::string_view::npos;   // where it began
        size_t found = std::string_view::npos;  // what it found
    };
    std::string_view m_text;
    std::array<Search, 256> m_closing{};
};

// The token that starts at `at` (< text.size()).
SqlToken sqlTokenAt(std::string_view text, size_t at);

// The text's tokens, blanks and comments left out.
std::vector<SqlToken> sqlTokens(std::string_view text);

// Whether the token is a literal ('..', x'..', q'..').
bool isSqlLiteral(const SqlToken& token);

// The characters a literal or a quoted name stands for, as the engine
// reads them (a doubled quote as one; hexadecimal digits as the bytes
// they give); other tokens as written.
std::string sqlTokenValue(std::string_view text, const SqlToken& token);

}  // namespace server::db
