#pragma once
// The change lines of SYSCONFIG_POST (stream 0 of the request), written by
// the client and read by the server:
//
//   OPR:KEY=VALUE
//
// OPR is "DEL", "ADD" or "MOD"; character 4 is ":"; the line splits at its
// first "=", so a key holds no "=" and a value may hold any number of them.
// A value carries CR and LF as the characters 1 and 2 (the form a typed
// value text keeps them in, client_server_message.h), so a value can never
// end its line or forge the next one; the store keeps the value in that
// form. For the other users' and computers' scopes the key part starts with
// the owner: "OWNER/KEY/PATH", the key keeping its leading "/".
// Free functions, value types.

#include <optional>
#include <string>
#include <string_view>

namespace protocol {

enum class ConfigOperation { Delete, Add, Modify };

struct ConfigChange {
    ConfigOperation operation = ConfigOperation::Modify;
    std::string key;
    std::string value;  // CR and LF as characters 1 and 2
};

// The line for one change (without its line ending); CR and LF of the value
// become characters 1 and 2.
std::string formatConfigChangeLine(ConfigOperation operation, std::string_view key,
                                   std::string_view value = {});

// Reads one line; none for an unknown operation, a missing ":" or an
// empty key.
std::optional<ConfigChange> parseConfigChangeLine(std::string_view line);

// "OWNER/KEY" -> owner "OWNER", key "/KEY"; none when there is no "/" or the
// owner is empty.
struct OwnedConfigKey {
    std::string owner;
    std::string key;
};
std::optional<OwnedConfigKey> splitOwnedConfigKey(std::string_view ownedKey);

}  // namespace protocol
