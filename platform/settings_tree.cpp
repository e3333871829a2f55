/*
 * Turns the text form of the settings into a list of keys and back, and answers lookups and edits
 * on that list. Parsing trims each line and hands value lines to a LineParser, whose failures
 * become SettingsError with source and line number. Key arguments pass through splitSettingsKey,
 * so lookups compare lists of names and not raw strings. The list is flat: a parent that was never
 * named itself has no entry and is known only from the longer paths below it. New entries come
 * from obtainKey alone, which keeps one spelling for a shared prefix.
 */
#include "platform/settings_tree.h"

#include <algorithm>
#include <charconv>

#include "protocol/ascii.h"

namespace platform {
namespace {

using protocol::equalsIgnoreCaseAscii;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, count
// as below 32, and be refused in key names and escaped in values.
bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127;
}

std::string_view trimBlanks(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool samePath(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!equalsIgnoreCaseAscii(a[i], b[i])) return false;
    return true;
}

// True when `path` lies strictly below `parent`.
bool isBelow(const std::vector<std::string>& path, const std::vector<std::string>& parent) {
    if (path.size() <= parent.size()) return false;
    for (size_t i = 0; i < parent.size(); ++i)
        if (!equalsIgnoreCaseAscii(path[i], parent[i])) return false;
    return true;
}

// Writes the form that LineParser::quoted() reads back byte for byte. Line breaks have to be
// escaped because parse() cuts the text at each LF before it looks at quotes.
void appendQuoted(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (isControl(c)) {
                    const auto u = static_cast<unsigned char>(c);
                    out += "\\x";
                    // Always two digits, as the reader takes exactly two: byte 31 gives 31 >> 4 =
                    // 1 and 31 & 15 = 15, so \x1F.
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads one line of the text form; every failure throws with the line number.
class LineParser {
  public:
    LineParser(std::string_view line, std::string_view source, size_t lineNo)
        : m_line(line), m_source(source), m_lineNo(lineNo) {}

    [[noreturn]] void fail(std::string_view why) const {
        throw SettingsError(std::string(m_source) + ":" + std::to_string(m_lineNo) + ": " +
                            std::string(why));
    }

    // A quoted text starting at m_pos (which holds the opening quote).
    std::string quoted() {
        std::string out;
        ++m_pos;
        while (m_pos < m_line.size()) {
            const char c = m_line[m_pos++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_line.size()) break;
            const char e = m_line[m_pos++];
            switch (e) {
                case '\\':
                    out += '\\';
                    break;
                case '"':
                    out += '"';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'x': {
                    // Each digit is bounds-checked by itself, so a line that ends after \x4 gives
                    // lo = -1 and fails instead of reading past the end.
                    const int hi = m_pos < m_line.size() ? hexDigit(m_line[m_pos]) : -1;
                    const int lo = m_pos + 1 < m_line.size() ? hexDigit(m_line[m_pos + 1]) : -1;
                    if (hi < 0 || lo < 0) fail("bad \\x escape");
                    out += static_cast<char>(hi * 16 + lo);
                    m_pos += 2;
                    break;
                }
                default:
                    fail("unknown escape");
            }
        }
        fail("unterminated quote");
    }

    void skipBlanks() {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
    }

    // Needs a non-empty line with no blanks at its start, since it looks at m_line[m_pos] at once;
    // parse() trims the line and skips empty ones first.
    SettingsValue value() {
        SettingsValue v;
        if (m_line[m_pos] == '"') {
            v.name = quoted();
            skipBlanks();
            if (m_pos >= m_line.size() || m_line[m_pos] != '=') fail("'=' expected");
        } else {
            // The first '=' ends a bare name, so a=b=c has the name a and the text b=c; a name
            // holding '=' must be quoted.
            const size_t eq = m_line.find('=', m_pos);
            if (eq == std::string_view::npos) fail("neither a section nor a value");
            v.name = std::string(trimBlanks(m_line.substr(m_pos, eq - m_pos)));
            m_pos = eq;
        }
        if (v.name.empty()) fail("empty value name");
        ++m_pos;  // '='
        skipBlanks();
        const std::string_view rest = m_line.substr(m_pos);
        if (!rest.empty() && rest[0] == '"') {
            // Quoted text is a string even when it reads int:3, which is how serialize() keeps
            // such a string from coming back as an integer.
            v.text = quoted();
            skipBlanks();
            if (m_pos != m_line.size()) fail("text after the closing quote");
        } else if (rest.substr(0, 4) == "int:") {
            const std::string_view digits = trimBlanks(rest.substr(4));
            v.type = SettingsValueType::Integer;
            const char* first = digits.data();
            const char* last = digits.data() + digits.size();
            // from_chars takes a minus but no plus sign and stops at the first character that does
            // not fit, so comparing end with last turns down 3x; a number beyond 64 bits is
            // reported in ec.
            const auto [end, ec] = std::from_chars(first, last, v.number);
            if (digits.empty() || ec != std::errc() || end != last) fail("bad integer");
        } else {
            v.text = std::string(trimBlanks(rest));
        }
        return v;
    }

  private:
    std::string_view m_line;
    std::string_view m_source;
    size_t m_lineNo;
    size_t m_pos = 0;
};

void checkValueName(std::string_view name) {
    if (name.empty()) throw std::invalid_argument("empty settings value name");
    if (name.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("settings value name holds a line break");
}

}  // namespace

SettingsValue SettingsValue::string(std::string name, std::string text) {
    SettingsValue v;
    v.name = std::move(name);
    v.text = std::move(text);
    return v;
}

SettingsValue SettingsValue::integer(std::string name, std::int64_t number) {
    SettingsValue v;
    v.name = std::move(name);
    v.type = SettingsValueType::Integer;
    v.number = number;
    return v;
}

std::vector<std::string> splitSettingsKey(std::string_view key) {
    std::vector<std::string> names;
    size_t start = 0;
    // The bound is <= because start may equal the size after a trailing separator; the empty name
    // found there is dropped. For \A//B the pieces are empty, A, empty and B, and only A and B are
    // kept. A key of nothing but separators gives no names, which means the root.
    while (start <= key.size()) {
        size_t end = key.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = key.size();
        const std::string_view name = key.substr(start, end - start);
        if (std::any_of(name.begin(), name.end(), isControl))
            throw std::invalid_argument("settings key name holds a control character");
        if (!name.empty()) names.emplace_back(name);
        start = end + 1;
    }
    return names;
}

std::string joinSettingsKey(const std::vector<std::string>& names) {
    if (names.empty()) return "\\";
    std::string out;
    for (const std::string& n : names) {
        out += '\\';
        out += n;
    }
    return out;
}

SettingsTree SettingsTree::parse(std::string_view text, std::string_view source) {
    SettingsTree tree;
    // Points into tree.m_keys, which grows only in obtainKey(); each section line sets it anew, so
    // it does not outlive a reallocation.
    Key* current = nullptr;
    size_t lineNo = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string_view line = trimBlanks(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        LineParser parser(line, source, lineNo);
        if (line[0] == '[') {
            // Searching from the end lets a key name hold ']': [\A]B] names the key A]B. Requiring
            // it as the last character turns down a comment after the header.
            const size_t close = line.rfind(']');
            if (close == 0 || close != line.size() - 1) parser.fail("bad section header");
            std::vector<std::string> path;
            // splitSettingsKey knows no line number, so its exception is turned into a fail() to
            // give callers one error type with a place.
            try {
                path = splitSettingsKey(line.substr(1, close - 1));
            } catch (const std::invalid_argument& e) {
                parser.fail(e.what());
            }
            current = &tree.obtainKey(std::move(path));
            continue;
        }
        if (!current) parser.fail("value before any section");
        SettingsValue v = parser.value();
        auto it = std::find_if(
            current->values.begin(), current->values.end(),
            [&](const SettingsValue& o) { return equalsIgnoreCaseAscii(o.name, v.name); });
        if (it == current->values.end()) {
            current->values.push_back(std::move(v));
        } else {
            v.name = it->name;
            *it = std::move(v);
        }
    }
    return tree;
}

std::string SettingsTree::serialize() const {
    std::string out;
    for (const Key& key : m_keys) {
        out += '[';
        out += joinSettingsKey(key.path);
        out += "]\n";
        for (const SettingsValue& v : key.values) {
            appendQuoted(out, v.name);
            out += '=';
            if (v.type == SettingsValueType::Integer) {
                out += "int:";
                out += std::to_string(v.number);
            } else {
                appendQuoted(out, v.text);
            }
            out += '\n';
        }
    }
    return out;
}

SettingsTree::Key* SettingsTree::findKey(const std::vector<std::string>& path) {
    for (Key& k : m_keys)
        if (samePath(k.path, path)) return &k;
    return nullptr;
}

const SettingsTree::Key* SettingsTree::findKey(const std::vector<std::string>& path) const {
    for (const Key& k : m_keys)
        if (samePath(k.path, path)) return &k;
    return nullptr;
}

SettingsTree::Key& SettingsTree::obtainKey(std::vector<std::string> path) {
    if (Key* k = findKey(path)) return *k;
    // Keep the spelling of names already in use by parents or siblings.
    for (const Key& k : m_keys) {
        for (size_t i = 0; i < std::min(k.path.size(), path.size()); ++i) {
            // With \Software\Varnolet stored, a request for \software\VARNOLET\X is stored as
            // \Software\Varnolet\X. The loop stops at the first name that differs, since names
            // below different parents are unrelated.
            if (!equalsIgnoreCaseAscii(k.path[i], path[i])) break;
            path[i] = k.path[i];
        }
    }
    m_keys.push_back(Key{std::move(path), {}});
    // The reference is good until the next key is added or removed, as m_keys may then move its
    // elements.
    return m_keys.back();
}

bool SettingsTree::keyExists(std::string_view key) const {
    const auto path = splitSettingsKey(key);
    if (path.empty()) return true;
    return std::any_of(m_keys.begin(), m_keys.end(), [&](const Key& k) {
        return samePath(k.path, path) || isBelow(k.path, path);
    });
}

std::vector<std::string> SettingsTree::subkeyNames(std::string_view key) const {
    const auto path = splitSettingsKey(key);
    std::vector<std::string> names;
    for (const Key& k : m_keys) {
        if (!isBelow(k.path, path)) continue;
        const std::string& child = k.path[path.size()];
        const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return equalsIgnoreCaseAscii(n, child);
        });
        if (!seen) names.push_back(child);
    }
    return names;
}

std::vector<SettingsValue> SettingsTree::values(std::string_view key) const {
    const Key* k = findKey(splitSettingsKey(key));
    return k ? k->values : std::vector<SettingsValue>{};
}

std::optional<SettingsValue> SettingsTree::value(std::string_view key,
                                                 std::string_view name) const {
    const Key* k = findKey(splitSettingsKey(key));
    if (!k) return std::nullopt;
    for (const SettingsValue& v : k->values)
        if (equalsIgnoreCaseAscii(v.name, name)) return v;
    return std::nullopt;
}

bool SettingsTree::createKey(std::string_view key) {
    auto path = splitSettingsKey(key);
    // findKey() sees stored entries only, so creating a key that exists just as the parent of
    // others adds an entry and answers true, though keyExists() was already true.
    if (path.empty() || findKey(path)) return false;
    obtainKey(std::move(path));
    return true;
}

bool SettingsTree::setValue(std::string_view key, SettingsValue value) {
    // Checked before obtainKey(), so a refused name leaves no new empty key behind.
    checkValueName(value.name);
    // The field that the type does not use is reset, so that the comparison below does not report
    // a change for leftover content.
    if (value.type == SettingsValueType::Integer)
        value.text.clear();
    else
        value.number = 0;
    Key& k = obtainKey(splitSettingsKey(key));
    for (SettingsValue& v : k.values) {
        if (!equalsIgnoreCaseAscii(v.name, value.name)) continue;
        value.name = v.name;
        // Writing the same content again answers false; the stored spelling was put in first, so a
        // difference in the case of the name alone is no change.
        if (v == value) return false;
        v = std::move(value);
        return true;
    }
    k.values.push_back(std::move(value));
    return true;
}

bool SettingsTree::deleteValue(std::string_view key, std::string_view name) {
    Key* k = findKey(splitSettingsKey(key));
    if (!k) return false;
    const auto it = std::find_if(k->values.begin(), k->values.end(), [&](const SettingsValue& v) {
        return equalsIgnoreCaseAscii(v.name, name);
    });
    if (it == k->values.end()) return false;
    // The key itself stays, even when this was its last value.
    k->values.erase(it);
    return true;
}

bool SettingsTree::deleteKey(std::string_view key) {
    const auto path = splitSettingsKey(key);
    const size_t before = m_keys.size();
    // For the root each stored key matches, so the tree ends up empty. A key known only as a
    // parent has no entry, but its subkeys go and the answer is still true.
    std::erase_if(m_keys,
                  [&](const Key& k) { return samePath(k.path, path) || isBelow(k.path, path); });
    return m_keys.size() != before;
}

}  // namespace platform
