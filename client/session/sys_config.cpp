/*
 * Holds one connection's session data, answers permission questions from a table the server
 * pushes, and turns the server's stored settings into TSysConfigCache objects. Both loaders take
 * the same path: prepare the connection's request message, query synchronously, walk the reply's
 * rows, store each value under its key, then take snapshots so that later edits can be told from
 * loaded values. The request and reply messages belong to the connection and are reused, so
 * whatever is needed from a reply is taken out before it is cleared.
 */
#include "client/session/sys_config.h"

#include "client/net/base_client.h"
#include "client/net/message_tools.h"
#include "client/net/notifiable.h"
#include "client/session/sys_config_cache.h"
#include "protocol/ascii.h"

namespace client {
namespace {

// A missing column and a null cell both read as empty text. The index test comes first so that a
// negative index never reaches isNull or asString.
std::string fieldText(const protocol::MemTable& table, const char* name) {
    const int f = table.fieldIndex(name);
    return f < 0 || table.isNull(f) ? std::string() : table.asString(f);
}

// Splits "path/name" at its last "/".
void splitKey(const std::string& full, std::string& path, std::string& name) {
    // "GRID/COLS/Width" gives path "GRID/COLS" and name "Width"; "/Width" and "Width" both give an
    // empty path.
    const size_t slash = full.rfind('/');
    if (slash == std::string::npos) {
        path.clear();
        name = full;
    } else {
        path = full.substr(0, slash);
        name = full.substr(slash + 1);
    }
}

// Dataset 1 holds the filters and dataset 2 their items, joined by the filter's UUID. Without
// dataset 1 the cache's filters stay as they were; without dataset 2 the filters are added but no
// items are read.
void loadFilters(TSysConfigCache& cache, protocol::TClientServerMessage& reply) {
    if (reply.DatasetCount() < 2 || !reply.Dataset(1).active()) return;
    protocol::MemTable& filters = reply.Dataset(1);
    TControlObjectFilters& set = cache.Filters();
    for (filters.first(); !filters.eof(); filters.next()) {
        set.AddFilter(fieldText(filters, "UUID"), fieldText(filters, "NAME"));
    }
    if (reply.DatasetCount() < 3 || !reply.Dataset(2).active()) return;
    protocol::MemTable& detail = reply.Dataset(2);
    for (int i = 0; i < set.Count(); ++i) {
        TControlObjectFilter& filter = set.Filter(i);
        detail.first();
        // Each filter searches the item rows again from the top and then takes the run of matching
        // rows. A filter's items therefore have to be adjacent: with rows A, A, B, A, filter A
        // gets just the first two.
        while (!detail.eof() && fieldText(detail, "SYSTEM_FILTER_UUID") != filter.UUID) {
            detail.next();
        }
        for (; !detail.eof() && fieldText(detail, "SYSTEM_FILTER_UUID") == filter.UUID;
             detail.next()) {
            TControlObjectFilterItem& item =
                filter.AddItem(fieldText(detail, "ITEM_KIND"), fieldText(detail, "ITEM_FIELD"),
                               fieldText(detail, "FIELD_KIND"), fieldText(detail, "ITEM_VALUES"));
            item.Value = fieldText(detail, "LAST_VALUE");
        }
    }
}

}  // namespace

// SYSCONFIG_LOAD and SYSCONFIG_POST send these words as their Command, so a changed spelling
// changes what the server receives. A value outside the enum gives an empty string.
std::string ScopeName(TSysConfigScope scope) {
    switch (scope) {
        case TSysConfigScope::System:
            return "SYSTEM";
        case TSysConfigScope::CurrentUser:
            return "CURRENT_USER";
        case TSysConfigScope::CurrentComputer:
            return "CURRENT_COMPUTER";
        case TSysConfigScope::Users:
            return "USERS";
        case TSysConfigScope::Computers:
            return "COMPUTERS";
    }
    return {};
}

TSysConfig::TSysConfig(TBaseClient* client) : QObject(client), m_client(client) {
    if (!m_client) return;
    m_client->AddMessageHandler("SECURITY_UPDATE_CLIENT", this,
                                [this](protocol::TClientServerMessage& message) {
                                    // A push with a nonzero Code leaves the current permissions in
                                    // force. Otherwise the table is replaced before the targets
                                    // are told, so HasAccess already answers from the new table
                                    // inside SecurityChanged.
                                    if (message.Code != 0) return;
                                    SetPermissions(DetachDataset(message, 0));
                                    // Only the control objects present when the push arrived, and
                                    // only while they live (a handler may close a window).
                                    const std::vector<TNotifiable*> targets = ControlObjectList();
                                    for (TNotifiable* target : targets) {
                                        if (IsLiveControlObject(target)) target->SecurityChanged();
                                    }
                                });
}

TSysConfig::~TSysConfig() {
    if (m_client) m_client->RemoveMessageHandler("SECURITY_UPDATE_CLIENT", this);
}

// The constructor makes the client the parent, so the next call finds the object among the
// client's direct children. That parent also owns what new returns here.
TSysConfig& SysConfigOf(TBaseClient& client) {
    if (auto* existing = client.findChild<TSysConfig*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new TSysConfig(&client);
}

// The reference points into a vector: another AddDefaultValue may move the elements, and clearing
// the defaults destroys them. Duplicates are accepted, but FindDefaultValue keeps returning the
// earlier one.
TDefaultValue& TSysConfig::AddDefaultValue(const std::string& entity, const std::string& uuid,
                                           const std::string& description) {
    m_defaults.push_back({entity, uuid, description});
    return m_defaults.back();
}

const TDefaultValue* TSysConfig::FindDefaultValue(const std::string& entity) const {
    for (const auto& d : m_defaults) {
        if (d.EntityName == entity) return &d;
    }
    return nullptr;
}

// Whitespace around PersonID is ignored. After ClearSession it is empty, so the answer is false.
bool TSysConfig::IsAdministrator() const {
    return protocol::trimWhitespace(PersonID) == kAdministratorPersonId;
}

bool TSysConfig::HasAccess(const std::string& itemKey, const std::string& accessName) const {
    if (IsAdministrator()) return true;
    // Trimming serves this test alone; the row comparison below uses itemKey as passed.
    if (protocol::trimWhitespace(itemKey).empty()) return true;
    // From here on doubt means refusal: no table, an inactive one or one without either column
    // denies access.
    if (!m_permissions || !m_permissions->active()) return false;
    const int task = m_permissions->fieldIndex("TASK_UUID");
    const int rights = m_permissions->fieldIndex("PERMISSIONS");
    if (task < 0 || rights < 0) return false;
    for (size_t row = 0; row < m_permissions->rowCount(); ++row) {
        if (m_permissions->cellAsString(row, task) == itemKey) {
            // The first row with this key decides, even when its list lacks the name; later rows
            // with the same key are not read.
            return AccessListContains(m_permissions->cellAsString(row, rights), accessName);
        }
    }
    return false;
}

void TSysConfig::SetPermissions(std::unique_ptr<protocol::MemTable> table) {
    m_permissions = std::move(table);
}

std::unique_ptr<TSysConfigCache> TSysConfig::LoadCache(TSysConfigScope scope,
                                                       const std::string& path) {
    auto cache = std::make_unique<TSysConfigCache>(m_client);
    cache->SetScope(scope);
    // System, Users and Computers are loaded for the administrator alone. Anyone else gets an
    // empty cache and no query is sent.
    const bool otherOwners = scope == TSysConfigScope::System || scope == TSysConfigScope::Users ||
                             scope == TSysConfigScope::Computers;
    if (!m_client || (otherOwners && !IsAdministrator())) return cache;
    auto& request = m_client->RequestMessage();
    request.Clear();
    if (!path.empty()) request.SetAsString("Path", path);
    request.SetAsString("Command", ScopeName(scope));
    if (m_client->QueryServerSync("SYSCONFIG_LOAD", 10)) {
        auto& reply = m_client->ReplyMessage();
        if (reply.DatasetCount() > 0 && reply.Dataset(0).active()) {
            protocol::MemTable& rows = reply.Dataset(0);
            for (rows.first(); !rows.eof(); rows.next()) {
                std::string keyPath, name;
                // Column 0 is the full key and column 1 the typed value: "GRID/Width" with "I120"
                // becomes the value "Width" of the key "GRID".
                splitKey(rows.isNull(0) ? std::string() : rows.asString(0), keyPath, name);
                cache->SelectKey(keyPath);
                // SelectKey clears the selection on an empty path, so a row whose name has no path
                // before it is skipped.
                if (TSysConfigKey* key = cache->SelectedKey()) {
                    key->SetStored(
                        name, DecodeLineBreaks(rows.isNull(1) ? std::string() : rows.asString(1)));
                }
            }
        }
        loadFilters(*cache, reply);
    }
    // Makes the loaded values the baseline. Without it ChangeLines would report each of them as an
    // addition and Post would send them back.
    cache->TakeSnapshots();
    m_client->ReplyMessage().Clear();
    return cache;
}

// The tree's nodes hold raw pointers to keys owned by m_registryCache. Freeing that cache, here,
// in FreeRegistryCache or through ClearSession, invalidates the Key pointers of a tree built
// earlier, so the two have to be rebuilt or dropped together.
void TSysConfig::LoadRegistryTree(RegistryNode& root) {
    FreeRegistryCache();
    m_registryCache = std::make_unique<TSysConfigCache>(m_client);
    root.Children.clear();
    root.Text = "CONFIG";
    root.Key = nullptr;
    root.Child("SYSTEM").Root = "S";
    root.Child("USERS").Root = "U";
    root.Child("COMPUTERS").Root = "C";
    if (!m_client) return;
    m_client->RequestMessage().Clear();
    if (m_client->QueryServerSync("SYSCONFIG_ALL", 2)) {
        auto& reply = m_client->ReplyMessage();
        if (reply.DatasetCount() > 0 && reply.Dataset(0).active()) {
            protocol::MemTable& rows = reply.Dataset(0);
            for (rows.first(); !rows.eof(); rows.next()) {
                auto text = [&](int f) {
                    return rows.isNull(f) ? std::string() : protocol::trimSpaces(rows.asString(f));
                };
                const std::string rootLetter = text(0), owner = text(1);
                std::string keyPath, name;
                splitKey(text(2), keyPath, name);
                // The root and owner keep equal key paths of different owners apart. The key path
                // must bring its own leading "/": root "U", owner "USR1" and "/GRID/Width" give
                // "/U/USR1/GRID", and root "S" gives "/S/GRID".
                const std::string cachePath = rootLetter == "S"
                                                  ? "/" + rootLetter + keyPath
                                                  : "/" + rootLetter + "/" + owner + keyPath;
                m_registryCache->SelectKey(cachePath);
                // Not null, because cachePath starts with "/" and so is never the empty path that
                // clears the selection.
                TSysConfigKey* key = m_registryCache->SelectedKey();
                // Find succeeds because the three scope nodes were made above. A letter other than
                // "S" or "U" lands under COMPUTERS.
                RegistryNode* node = rootLetter == "S"   ? root.Find("SYSTEM")
                                     : rootLetter == "U" ? root.Find("USERS")
                                                         : root.Find("COMPUTERS");
                // The system scope's rows carry the owner "SYSTEM": its keys
                // hang from the scope itself.
                if (rootLetter != "S" && !owner.empty()) node = &node->Child(owner);
                std::string rest = keyPath, part;
                // Goes down one level per path part: "/GRID/COLS" visits GRID, then COLS. Nodes
                // passed on the way keep a null Key until a row of their own arrives. An empty
                // path stays at the scope or owner node.
                while (!rest.empty()) {
                    SplitConfigPath(rest, part);
                    node = &node->Child(part);
                }
                node->Key = key;
                node->Root = rootLetter == "S" || rootLetter == "U" ? rootLetter : "C";
                node->Owner = owner;
                node->KeyPath = keyPath;
                // Read without the trimming that text() does, so spaces at the ends of a value
                // survive.
                const std::string value = rows.isNull(3) ? std::string() : rows.asString(3);
                key->SetStored(name, DecodeLineBreaks(value));
            }
        }
    }
    m_registryCache->TakeSnapshots();
    m_client->ReplyMessage().Clear();
}

void TSysConfig::FreeRegistryCache() {
    m_registryCache.reset();
}

// SessionID, the currency and branch texts, the defaults and the permissions stay; ResetForLogin
// clears those too.
void TSysConfig::ClearSession() {
    PersonID.clear();
    UserName.clear();
    Computer.clear();
    Company = -1;
    Branch = -1;
    FreeRegistryCache();
}

void TSysConfig::ResetForLogin() {
    ClearSession();
    SessionID.clear();
    CurrencyUUID.clear();
    CurrencyMask.clear();
    BranchID.clear();
    BranchName.clear();
    m_defaults.clear();
    m_permissions.reset();
}

// Compares whole entries, so "EDIT" is found in "READ;EDIT" (start 0, then 5) but "ED" is not.
// Spaces around an entry count. After a trailing ";" start equals the list's size, which substr
// still accepts and returns as an empty entry.
bool AccessListContains(std::string_view list, std::string_view accessName) {
    size_t start = 0;
    for (;;) {
        const size_t end = list.find(';', start);
        if (list.substr(start, end == std::string_view::npos ? end : end - start) == accessName) {
            return true;
        }
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

}  // namespace client
