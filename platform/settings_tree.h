#pragma once
// SettingsTree: the contents of the keyed settings file that stands in for
// the registry, as a value in memory, with its text form.
//
// A key is a path of names, written "\Software\Varnolet\Quiltera\Server";
// '\' and '/' both separate names, empty names (leading, trailing, doubled
// separators) are dropped, so "Software/Varnolet/Quiltera/" names the same
// key. Key names and value names compare without regard to ASCII case and
// keep the case they were first written with. A key exists when it was
// created, holds values, or has a subkey; creating a key creates its
// parents. Values are strings (bytes, not converted) or 64-bit integers.
//
// Text form, one line each, lines ended by LF (CR LF read too):
//   ; comment            (also '#'; blank lines ignored)
//   [\Software\Varnolet\Quiltera\Server]
//   "Port"="7000"         string value
//   "Retries"=int:3       integer value
//   ListenAddr=0.0.0.0    hand-written form: bare name and bare text
// Quoted names and strings take the escapes \\ \" \n \r \t and \xHH; a bare
// name runs to the '=' and a bare value to the end of the line, both trimmed
// of blanks. A later line for the same value replaces an earlier one, and a
// section repeated later adds to the same key. serialize() writes every key
// in canonical form (quoted names and strings), keys in the order they were
// first seen; comments of a parsed text are not kept.
// Malformed text (a value line before any section, an unterminated quote, a
// bad escape, an integer out of range, a line that is none of the above)
// throws SettingsError naming the source and the line.
//
// Value type; not thread-safe (one thread uses an object at a time).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class SettingsValueType { String, Integer };

struct SettingsValue {
    std::string name;
    SettingsValueType type = SettingsValueType::String;
    std::string text;         // String values
    std::int64_t number = 0;  // Integer values

    static SettingsValue string(std::string name, std::string text);
    static SettingsValue integer(std::string name, std::int64_t number);
    friend bool operator==(const SettingsValue&, const SettingsValue&) = default;
};

// Splits a key path into its names. Throws std::invalid_argument for a name
// holding a control character (below 32, or 127).
std::vector<std::string> splitSettingsKey(std::string_view key);
// The canonical text of a key path: "\" + names joined by "\" ("\" for the root).
std::string joinSettingsKey(const std::vector<std::string>& names);

class SettingsTree {
  public:
    // Throws SettingsError for malformed text; `source` names the text in the
    // message (the file path).
    static SettingsTree parse(std::string_view text, std::string_view source);
    std::string serialize() const;

    bool keyExists(std::string_view key) const;
    // Names of the key's direct subkeys, in first-seen order.
    std::vector<std::string> subkeyNames(std::string_view key) const;
    // The key's values in order; empty when the key does not exist.
    std::vector<SettingsValue> values(std::string_view key) const;
    std::optional<SettingsValue> value(std::string_view key, std::string_view name) const;

    // Editing. Each answers whether the tree changed. setValue creates the
    // key; a value name holding a line break or the empty name is refused
    // with std::invalid_argument.
    bool createKey(std::string_view key);
    bool setValue(std::string_view key, SettingsValue value);
    bool deleteValue(std::string_view key, std::string_view name);
    // Removes the key with its values and every key below it.
    bool deleteKey(std::string_view key);

    friend bool operator==(const SettingsTree&, const SettingsTree&) = default;

  private:
    struct Key {
        std::vector<std::string> path;
        std::vector<SettingsValue> values;
        friend bool operator==(const Key&, const Key&) = default;
    };
    Key* findKey(const std::vector<std::string>& path);
    const Key* findKey(const std::vector<std::string>& path) const;
    Key& obtainKey(std::vector<std::string> path);

    std::vector<Key> m_keys;  // every created key, in first-seen order
};

}  // namespace platform
