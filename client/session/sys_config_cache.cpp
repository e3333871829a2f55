/*
 * Keeps a scope's settings as a list of keys, with one selected key that the read and write calls
 * work on. A caller selects a path, reads or writes values by name, and calls Post, which gathers
 * the keys' differences from their snapshots and sends them with the filter changes. The tree
 * helpers at the end build the nodes that point to such keys.
 */
#include "client/session/sys_config_cache.h"

#include "client/net/base_client.h"
#include "protocol/shared_routines.h"

namespace client {

TSysConfigCache::TSysConfigCache(TBaseClient* client)
    : m_client(client), m_filters(std::make_unique<TControlObjectFilters>()) {}

// Drops the loaded keys, so the scope has to be set before loading. The filters are not touched.
void TSysConfigCache::SetScope(TSysConfigScope scope) {
    Clear();
    m_scope = scope;
}

void TSysConfigCache::Clear() {
    // The selection points into m_keys, so it is reset before the keys are destroyed. Other
    // pointers to keys become invalid here as well.
    m_selected = nullptr;
    m_keys.clear();
}

TSysConfigKey* TSysConfigCache::FindKey(const std::string& path) const {
    for (const auto& key : m_keys) {
        if (key->Path == path) return key.get();
    }
    return nullptr;
}

void TSysConfigCache::SelectKey(const std::string& path) {
    if (path.empty()) {
        m_selected = nullptr;
        return;
    }
    // Spares the linear search when consecutive rows of a load belong to the same key.
    if (m_selected && m_selected->Path == path) return;
    m_selected = FindKey(path);
    if (!m_selected) {
        // Keys are held by pointer, so those handed out earlier stay valid when the vector grows.
        // A key created here and never written yields no change lines.
        m_keys.push_back(std::make_unique<TSysConfigKey>(path));
        m_selected = m_keys.back().get();
    }
}

// With no key selected, these reads give false, 0 or empty text, and the writes below are dropped
// silently.
bool TSysConfigCache::ReadBool(const std::string& name) const {
    return m_selected && m_selected->ReadBool(name);
}
int64_t TSysConfigCache::ReadInteger(const std::string& name) const {
    return m_selected ? m_selected->ReadInteger(name) : 0;
}
std::string TSysConfigCache::ReadString(const std::string& name) const {
    return m_selected ? m_selected->ReadText(name) : std::string();
}
void TSysConfigCache::WriteBool(const std::string& name, bool value) {
    if (m_selected) m_selected->WriteBool(name, value);
}
void TSysConfigCache::WriteInteger(const std::string& name, int64_t value) {
    if (m_selected) m_selected->WriteInteger(name, value);
}
void TSysConfigCache::WriteString(const std::string& name, const std::string& value) {
    if (m_selected) m_selected->WriteString(name, value);
}

std::vector<std::string> TSysConfigCache::ChangeLines() const {
    std::vector<std::string> lines;
    for (const auto& key : m_keys) key->AppendChanges(lines);
    return lines;
}

void TSysConfigCache::TakeSnapshots() {
    for (const auto& key : m_keys) key->TakeSnapshot();
}

bool TSysConfigCache::Post() {
    const std::vector<std::string> lines = ChangeLines();
    // Tested before the client, so a cache without a connection still succeeds when nothing
    // changed.
    if (lines.empty() && !m_filters->HasChanges()) return true;
    if (!m_client) return false;
    auto& request = m_client->RequestMessage();
    request.Clear();
    std::string text;
    // Each change takes one line. Values arrive with their own line breaks already encoded by
    // AppendChanges, so they cannot split a line.
    for (const auto& line : lines) text += line + "\r\n";
    request.Stream(0).write(text.data(), text.size());
    request.Stream(0).seek(0);
    request.SetAsString("Command", ScopeName());
    const std::string filterLines = m_filters->ChangeLines();
    request.Stream(1).write(filterLines.data(), filterLines.size());
    request.Stream(1).seek(0);
    // On failure the snapshots and filter marks stay as they are, so the next Post sends the same
    // changes again.
    if (!m_client->QueryServerSync("SYSCONFIG_POST", 2)) return false;
    TakeSnapshots();
    m_filters->MarkSaved();
    return true;
}

// Children are held by pointer, so the returned reference survives later additions beside it.
RegistryNode& RegistryNode::Child(const std::string& text) {
    if (RegistryNode* found = Find(text)) return *found;
    Children.push_back(std::make_unique<RegistryNode>());
    Children.back()->Text = text;
    return *Children.back();
}

RegistryNode* RegistryNode::Find(const std::string& text) const {
    for (const auto& child : Children) {
        if (child->Text == text) return child.get();
    }
    return nullptr;
}

// Shortens path in place, so callers can loop until it is empty: "B/C" gives "B" and leaves "C",
// then "C" leaves nothing. With "//A" the first part is empty and "A" remains.
void SplitConfigPath(std::string& path, std::string& first) {
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    const size_t slash = path.find('/');
    if (slash == std::string::npos) {
        first = path;
        path.clear();
    } else {
        first = path.substr(0, slash);
        path.erase(0, slash + 1);
    }
}

}  // namespace client
