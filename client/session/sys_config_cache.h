#pragma once
// TSysConfigCache: the settings of one scope loaded from the server's
// configuration store (SYSCONFIG_LOAD), read and written by a window
// through its selected key, and posted back as change lines
// (SYSCONFIG_POST). It also holds the saved grid filters loaded with the
// table's settings. RegistryNode is the tree of every stored key that the
// configuration-registry editor shows.
//
// Owned by whoever asked for it (TSysConfig::LoadCache's caller, or
// TSysConfig for the registry cache). Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "client/session/control_object_filters.h"
#include "client/session/sys_config.h"
#include "client/session/sys_config_key.h"

namespace client {

class TSysConfigCache {
  public:
    explicit TSysConfigCache(TBaseClient* client);

    TSysConfigScope Scope() const { return m_scope; }
    void SetScope(TSysConfigScope scope);
    std::string ScopeName() const { return client::ScopeName(m_scope); }
    void Clear();

    int KeyCount() const { return static_cast<int>(m_keys.size()); }
    TSysConfigKey& Key(int index) { return *m_keys.at(index); }
    TSysConfigKey* FindKey(const std::string& path) const;
    // An empty path clears the selection; otherwise the key of that path is
    // selected, created when missing.
    void SelectKey(const std::string& path);
    TSysConfigKey* SelectedKey() const { return m_selected; }

    bool ReadBool(const std::string& name) const;
    int64_t ReadInteger(const std::string& name) const;
    std::string ReadString(const std::string& name) const;
    void WriteBool(const std::string& name, bool value);
    void WriteInteger(const std::string& name, int64_t value);
    void WriteString(const std::string& name, const std::string& value);

    TControlObjectFilters& Filters() { return *m_filters; }

    // The change lines of every key, in key order.
    std::vector<std::string> ChangeLines() const;
    // Sends the changes (synchronous SYSCONFIG_POST, 2 seconds) when there
    // are any; on success the keys take a new snapshot and the filters'
    // marks are cleared, so nothing goes twice and nothing is lost. True
    // when nothing needed sending or the post succeeded.
    bool Post();
    void TakeSnapshots();

  private:
    TBaseClient* m_client;
    TSysConfigScope m_scope = TSysConfigScope::CurrentUser;
    std::vector<std::unique_ptr<TSysConfigKey>> m_keys;
    TSysConfigKey* m_selected = nullptr;
    std::unique_ptr<TControlObjectFilters> m_filters;
};

// A node of the configuration-registry tree: its text, the key it shows
// (nullptr for nodes without values; owned by the registry cache), and the
// scope and owner a post of its key goes to.
struct RegistryNode {
    std::string Text;
    TSysConfigKey* Key = nullptr;
    std::string Root;     // "S", "U", "C" ("" above the keys)
    std::string Owner;    // the user or computer of "U"/"C"
    std::string KeyPath;  // the key path inside its root and owner
    std::vector<std::unique_ptr<RegistryNode>> Children;

    // The child of that text, created at the end when missing.
    RegistryNode& Child(const std::string& text);
    RegistryNode* Find(const std::string& text) const;
};

// Splits "/A/B/C" into "A" and "B/C" (one leading "/" dropped).
void SplitConfigPath(std::string& path, std::string& first);

}  // namespace client
