#include "server/core/db/named_params.h"

#include <cctype>
#include <vector>

namespace server::db {
namespace {

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Length of the quoted run starting at sql[i] (a quote), doubled quotes
// included; an unterminated run extends to the end.
size_t quotedLength(std::string_view sql, size_t i) {
    char quote = sql[i];
    size_t j = i + 1;
    while (j < sql.size()) {
        if (sql[j] == quote) {
            if (j + 1 < sql.size() && sql[j + 1] == quote) {
                j += 2;
                continue;
            }
            return j + 1 - i;
        }
        ++j;
    }
    return sql.size() - i;
}

// Length of the comment starting at sql[i], or 0 when none starts there.
size_t commentLength(std::string_view sql, size_t i) {
    if (sql.compare(i, 2, "--") == 0) {
        size_t end = sql.find('\n', i);
        return (end == std::string_view::npos ? sql.size() : end) - i;
    }
    if (sql.compare(i, 2, "/*") == 0) {
        size_t end = sql.find("*/", i + 2);
        return (end == std::string_view::npos ? sql.size() : end + 2) - i;
    }
    return 0;
}

// The first words of the text, upper-cased, skipping blanks and comments.
std::vector<std::string> leadingWords(std::string_view sql, size_t count) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < sql.size() && words.size() < count) {
        if (std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        } else if (size_t n = commentLength(sql, i)) {
            i += n;
        } else if (isNameChar(sql[i])) {
            std::string word;
            while (i < sql.size() && isNameChar(sql[i])) word += upper(sql[i++]);
            words.push_back(std::move(word));
        } else {
            break;
        }
    }
    return words;
}

}  // namespace

ParsedSql rewriteNamedParams(std::string_view sql) {
    ParsedSql out;
    out.sql.reserve(sql.size());
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            size_t n = quotedLength(sql, i);
            out.sql.append(sql.substr(i, n));
            i += n;
        } else if (size_t n = commentLength(sql, i)) {
            out.sql.append(sql.substr(i, n));
            i += n;
        } else if (c == '?') {
            out.sql += '?';
            out.paramNames.emplace_back();
            ++i;
        } else if (c == ':' && i + 1 < sql.size() && isNameStart(sql[i + 1])) {
            size_t j = i + 1;
            std::string name;
            while (j < sql.size() && isNameChar(sql[j])) name += upper(sql[j++]);
            out.sql += '?';
            out.paramNames.push_back(std::move(name));
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

bool isPsqlDefinition(std::string_view sql) {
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
    if (k >= w.size()) return false;
    const std::string& kind = w[k];
    return kind == "PROCEDURE" || kind == "TRIGGER" || kind == "FUNCTION" || kind == "PACKAGE";
}

}  // namespace server::db
