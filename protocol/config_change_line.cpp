/*
 * Turns a configuration change into one line of text and back, and splits an owner off a key;
 * formatting and parsing share the operation codes below, so both sides stay in step.
 */
#include "protocol/config_change_line.h"

namespace protocol {

namespace {

// Each code must stay three characters long, because the parser cuts at fixed positions.
constexpr std::string_view kDelete = "DEL";
constexpr std::string_view kAdd = "ADD";
constexpr std::string_view kModify = "MOD";

std::string_view operationText(ConfigOperation operation) {
    switch (operation) {
        case ConfigOperation::Delete:
            return kDelete;
        case ConfigOperation::Add:
            return kAdd;
        case ConfigOperation::Modify:
            break;
    }
    return kModify;
}

}  // namespace

std::string formatConfigChangeLine(ConfigOperation operation, std::string_view key,
                                   std::string_view value) {
    std::string line(operationText(operation));
    line += ':';
    line += key;
    line += '=';
    // Only the value is converted; a CR, LF or "=" in the key would go out as it is.
    for (char c : value) line += c == '\r' ? '\x01' : c == '\n' ? '\x02' : c;
    return line;
}

std::optional<ConfigChange> parseConfigChangeLine(std::string_view line) {
    // Five is code, colon and one more character, so "DEL:" is refused and the fixed positions
    // below exist.
    if (line.size() < 5 || line[3] != ':') return std::nullopt;
    ConfigChange change;
    const std::string_view operation = line.substr(0, 3);
    if (operation == kDelete)
        change.operation = ConfigOperation::Delete;
    else if (operation == kAdd)
        change.operation = ConfigOperation::Add;
    else if (operation == kModify)
        change.operation = ConfigOperation::Modify;
    else
        return std::nullopt;
    const std::string_view rest = line.substr(4);
    const size_t equals = rest.find('=');
    // Without "=", equals is npos and the whole rest becomes the key: "DEL:/A" gives "/A" and an
    // empty value.
    change.key = std::string(rest.substr(0, equals));
    if (equals != std::string_view::npos) change.value = std::string(rest.substr(equals + 1));
    // Catches "ADD:=x", which passes the length test.
    if (change.key.empty()) return std::nullopt;
    return change;
}

std::optional<OwnedConfigKey> splitOwnedConfigKey(std::string_view ownedKey) {
    const size_t slash = ownedKey.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    return OwnedConfigKey{std::string(ownedKey.substr(0, slash)),
                          std::string(ownedKey.substr(slash))};
}

}  // namespace protocol
