#pragma once
// SettingsStore: the server's keyed settings, in place of the registry
// values under "\Software\Varnolet\Quiltera\": the listener's `Port` and
// `ListenAddr` under the instance key (default instance "Server", another
// chosen with -REG=), the product key's `NODE_UUID`, and the subkey
// `Dependencies` whose value NAMES are the services to wait for.
// Keys, names and value kinds are those of SettingsTree (settings_tree.h).
//
// Every read looks at the current contents (another process may have written
// since); every write is applied as one atomic change of the whole store, so
// a failed write leaves the store as it was. Reads throw SettingsError for a
// malformed store and std::system_error when it cannot be read; writes throw
// the same, or std::invalid_argument for a refused name.
//
// Implementations: FileSettingsStore (file_settings_store.h) and the fake
// MemorySettingsStore (memory_settings_store.h).
// Threads: every member may be called from any thread (implementations
// serialise their own access).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_tree.h"

namespace platform {

// "\Software\Varnolet\Quiltera": holds NODE_UUID; parent of the instance keys.
inline constexpr std::string_view kProductSettingsKey = "\\Software\\Varnolet\\Quiltera";
// Its subkey whose value names are the units the server waits for at start.
inline constexpr std::string_view kDependenciesSettingsKey =
    "\\Software\\Varnolet\\Quiltera\\Dependencies";
inline constexpr std::string_view kDefaultSettingsInstance = "Server";
// "\Software\Varnolet\Quiltera\" + instance: holds Port and ListenAddr.
std::string instanceSettingsKey(std::string_view instance);

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;

    bool keyExists(std::string_view key) const;
    std::vector<std::string> subkeyNames(std::string_view key) const;
    // The names of the key's values, in order (the Dependencies list).
    std::vector<std::string> valueNames(std::string_view key) const;
    std::optional<SettingsValue> readValue(std::string_view key, std::string_view name) const;
    // A string value as it is, an integer value as its decimal text.
    std::optional<std::string> readString(std::string_view key, std::string_view name) const;
    // An integer value, or a string value whose whole text is a decimal
    // integer (an optional sign, digits, surrounding blanks); nullopt
    // otherwise.
    std::optional<std::int64_t> readInteger(std::string_view key, std::string_view name) const;

    void createKey(std::string_view key);
    void writeString(std::string_view key, std::string_view name, std::string_view text);
    void writeInteger(std::string_view key, std::string_view name, std::int64_t number);
    // Each answers whether something was removed.
    bool deleteValue(std::string_view key, std::string_view name);
    bool deleteKey(std::string_view key);

  protected:
    // The whole current contents.
    virtual SettingsTree snapshot() const = 0;
    // Applies `change` to the current contents as one atomic step; `change`
    // answers whether it changed anything (nothing is stored when not).
    // Answers what `change` answered.
    virtual bool modify(const std::function<bool(SettingsTree&)>& change) = 0;
};

}  // namespace platform
