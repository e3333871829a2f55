/*
 * Turns named placeholders into positional ones and recognises texts where that must not be done.
 * rewriteNamedParams walks the SQL token by token, copying each token except placeholders, and
 * keeps one entry in paramNames for each '?' it writes. For "A = :id OR B = ? OR C = :ID" it gives
 * "A = ? OR B = ? OR C = ?" with the names "ID", "" and "ID". isPsqlDefinition looks only at the
 * leading words and is a separate question: the rewriting does not ask it.
 */
#include "server/core/db/named_params.h"

#include <cctype>
#include <vector>

#include "server/core/db/sql_tokens.h"

namespace server::db {
namespace {

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string upperText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) out += upper(c);
    return out;
}

// The first words of the text, upper-cased, skipping blanks and comments.
std::vector<std::string> leadingWords(std::string_view sql, size_t count) {
    std::vector<std::string> words;
    // Stops at the first token that is not a word, blank or comment, so fewer than count words may
    // come back, and none for an empty text.
    for (size_t at = 0; at < sql.size() && words.size() < count;) {
        const SqlToken token = sqlTokenAt(sql, at);
        if (token.kind == SqlTokenKind::kWord)
            words.push_back(upperText(sql.substr(token.begin, token.end - token.begin)));
        else if (token.kind != SqlTokenKind::kBlank && token.kind != SqlTokenKind::kComment)
            break;
        at = token.end;
    }
    return words;
}

}  // namespace

// The text is read token by token as the engine reads it, so that a ':' or
// a '?' inside any of its literals (q'(..)' too), quoted names or comments
// stays as written.
ParsedSql rewriteNamedParams(std::string_view sql) {
    ParsedSql out;
    out.sql.reserve(sql.size());
    SqlTokenReader reader(sql);
    for (size_t at = 0; at < sql.size();) {
        const SqlToken token = reader.at(at);
        const std::string_view written = sql.substr(token.begin, token.end - token.begin);
        at = token.end;
        if (token.kind == SqlTokenKind::kPunctuation && written == "?") {
            out.sql += '?';
            // The empty name keeps paramNames in step with the '?' marks, so an index means the
            // same position in both.
            out.paramNames.emplace_back();
        } else if (token.kind == SqlTokenKind::kPunctuation && written == ":" && at < sql.size() &&
                   (std::isalpha(static_cast<unsigned char>(sql[at])) || sql[at] == '_')) {
            // A name glued to the ':' ('_' leads one too).
            size_t end = at + 1;
            while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) ||
                                        sql[end] == '_' || sql[end] == '$'))
                ++end;
            out.sql += '?';
            out.paramNames.push_back(upperText(sql.substr(at, end - at)));
            // The name was measured here, past the ':' token, so the scan must resume after it or
            // the name would be copied behind the '?'.
            at = end;
        } else {
            out.sql.append(written);
        }
    }
    return out;
}

bool isPsqlDefinition(std::string_view sql) {
    // Four words are enough for the longest form, CREATE OR ALTER PROCEDURE, whose kind is w[3].
    std::vector<std::string> w = leadingWords(sql, 4);
    if (w.size() >= 2 && w[0] == "EXECUTE" && w[1] == "BLOCK") return true;
    size_t k = 0;
    if (w.size() >= 3 && w[0] == "CREATE" && w[1] == "OR" && w[2] == "ALTER") {
        k = 3;
    } else if (!w.empty() && (w[0] == "CREATE" || w[0] == "ALTER" || w[0] == "RECREATE")) {
        k = 1;
    } else {
        return false;
    }
    // A text that ends before its kind, such as a bare "CREATE OR ALTER" (k = 3, three words), is
    // no definition.
    if (k >= w.size()) return false;
    const std::string& kind = w[k];
    return kind == "PROCEDURE" || kind == "TRIGGER" || kind == "FUNCTION" || kind == "PACKAGE";
}

}  // namespace server::db
