/*
 * Implements the settings operations on top of two primitives. Reads ask snapshot() for a tree and
 * query it; writes hand modify() a callback that changes the tree. Each read asks for its own
 * snapshot, so values that must belong together should be taken from a single one. The callbacks
 * refer to arguments and locals of their caller, so modify() must run them before it returns.
 */
#include "platform/settings_store.h"

#include <charconv>

namespace platform {

std::string instanceSettingsKey(std::string_view instance) {
    std::string key(kProductSettingsKey);
    key += '\\';
    key += instance;
    return key;
}

bool SettingsStore::keyExists(std::string_view key) const {
    return snapshot().keyExists(key);
}

std::vector<std::string> SettingsStore::subkeyNames(std::string_view key) const {
    return snapshot().subkeyNames(key);
}

std::vector<std::string> SettingsStore::valueNames(std::string_view key) const {
    std::vector<std::string> names;
    for (SettingsValue& v : snapshot().values(key)) names.push_back(std::move(v.name));
    return names;
}

std::optional<SettingsValue> SettingsStore::readValue(std::string_view key,
                                                      std::string_view name) const {
    return snapshot().value(key, name);
}

std::optional<std::string> SettingsStore::readString(std::string_view key,
                                                     std::string_view name) const {
    auto v = readValue(key, name);
    if (!v) return std::nullopt;
    // An integer is given as decimal text, so 42 reads as "42".
    if (v->type == SettingsValueType::Integer) return std::to_string(v->number);
    // Moving is explicit because a member of a local object is not moved on return by itself.
    return std::move(v->text);
}

std::optional<std::int64_t> SettingsStore::readInteger(std::string_view key,
                                                       std::string_view name) const {
    const auto v = readValue(key, name);
    if (!v) return std::nullopt;
    if (v->type == SettingsValueType::Integer) return v->number;
    std::string_view text = v->text;
    const size_t first = text.find_first_not_of(" \t");
    // Text that is empty or all blanks stops here; substr would throw on npos.
    if (first == std::string_view::npos) return std::nullopt;
    // For "  +42 " first is 2 and the last non-blank is at 4, so 3 characters, "+42", remain.
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // from_chars accepts '-' but not '+', so one plus is dropped. "+-5" keeps its plus and is
    // therefore refused, as is "++5".
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number within 64 bits: "12a" and an overflowing value both give no
    // result, not a partial one.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

void SettingsStore::createKey(std::string_view key) {
    modify([&](SettingsTree& tree) { return tree.createKey(key); });
}

void SettingsStore::writeString(std::string_view key, std::string_view name,
                                std::string_view text) {
    // The value is stored as text even when it looks like a number; readInteger still parses it.
    SettingsValue v = SettingsValue::string(std::string(name), std::string(text));
    modify([&](SettingsTree& tree) { return tree.setValue(key, v); });
}

void SettingsStore::writeInteger(std::string_view key, std::string_view name, std::int64_t number) {
    SettingsValue v = SettingsValue::integer(std::string(name), number);
    modify([&](SettingsTree& tree) { return tree.setValue(key, v); });
}

bool SettingsStore::deleteValue(std::string_view key, std::string_view name) {
    // The tree's answer goes to modify(), and the caller gets whatever modify() returns.
    return modify([&](SettingsTree& tree) { return tree.deleteValue(key, name); });
}

bool SettingsStore::deleteKey(std::string_view key) {
    return modify([&](SettingsTree& tree) { return tree.deleteKey(key); });
}

}  // namespace platform
