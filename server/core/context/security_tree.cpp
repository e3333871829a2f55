// The permission tree: copies, lookups and the resolution of rights.

#include "server/core/context/security_tree.h"

#include <algorithm>

namespace server::core {

namespace {

// Group links come from a table anyone with the right may edit; a cycle
// must end in a denial, not in a stack overflow.
constexpr int kMaxGroupDepth = 64;

std::string withoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ') out.push_back(c);
    }
    return out;
}

int inheritedAccessAt(const TSecurityTask& node, int i, int depth);

}  // namespace

// Empty or all-blank text gives an empty key. Leading and inner blanks stay: "AB  " becomes "AB",
// but " AB" keeps its first blank.
std::string trimKey(std::string_view key) {
    size_t end = key.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(key.substr(0, end + 1));
}

TSecurityAccessKind::TSecurityAccessKind(std::string kindKey, std::string dataType,
                                         std::string description)
    : Description(std::move(description)),
      KindKey(trimKey(kindKey)),
      DataType(std::move(dataType)) {
    // Set in the body because IsNumber reads DataType, which is declared after Value and so is
    // initialised later.
    Value = IsNumber() ? "0" : std::string(kAccessInherited);
}

bool TSecurityAccessKind::IsNumber() const {
    return withoutBlanks(DataType) == "FLOAT";
}

TSecurityTask::TSecurityTask(std::string itemKey, TSecurityTask* parent, TSecurityAccount* owner,
                             std::string description, const std::vector<TSecurityAccessKind>& kinds)
    : m_itemKey(trimKey(itemKey)),
      m_description(std::move(description)),
      m_parent(parent),
      m_owner(owner) {
    m_kinds.reserve(kinds.size());
    for (const TSecurityAccessKind& kind : kinds) {
        m_kinds.emplace_back(kind.KindKey, kind.DataType, kind.Description);
    }
}

// The child gets this node's owner and kind list, with initial values. The reference survives
// later additions, because the list holds pointers and its growth doesn't move the nodes.
TSecurityTask& TSecurityTask::AddChild(std::string itemKey, std::string description) {
    m_children.push_back(std::make_unique<TSecurityTask>(std::move(itemKey), this, m_owner,
                                                         std::move(description), m_kinds));
    return *m_children.back();
}

TSecurityTask* TSecurityTask::Child(int i) const {
    if (i < 0 || i >= ChildCount()) return nullptr;
    return m_children[static_cast<size_t>(i)].get();
}

TSecurityAccessKind* TSecurityTask::AccessKind(int i) {
    if (i < 0 || i >= AccessKindCount()) return nullptr;
    return &m_kinds[static_cast<size_t>(i)];
}

const TSecurityAccessKind* TSecurityTask::AccessKind(int i) const {
    if (i < 0 || i >= AccessKindCount()) return nullptr;
    return &m_kinds[static_cast<size_t>(i)];
}

int TSecurityTask::KindIndex(std::string_view kindKey) const {
    std::string key = trimKey(kindKey);
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        if (m_kinds[i].KindKey == key) return static_cast<int>(i);
    }
    return -1;
}

// Appends to the children already here, so a second call would double them. New nodes take this
// node's owner, so their inherited rights resolve through this account's groups and not the
// source's. Granted flags are not copied and start false.
void TSecurityTask::CopyFrom(const TSecurityTask& source) {
    for (const auto& child : source.m_children) {
        AddChild(child->m_itemKey, child->m_description).CopyFrom(*child);
    }
    m_kinds.clear();
    for (const TSecurityAccessKind& kind : source.m_kinds) {
        m_kinds.emplace_back(kind.KindKey, kind.DataType, kind.Description);
        m_kinds.back().AssignValue(kind);
    }
}

// Compares the key as given, so the caller trims it first, as FindTask does.
TSecurityTask* TSecurityTask::Find(std::string_view itemKey) {
    if (m_itemKey == itemKey) return this;
    for (const auto& child : m_children) {
        if (TSecurityTask* hit = child->Find(itemKey)) return hit;
    }
    return nullptr;
}

namespace {

// 0 grant, 2 deny: the node's own G or D, else what its owner's parent
// groups say; one denying group outweighs any number of granting ones, and
// no grant at all denies.
int inheritedAccessAt(const TSecurityTask& node, int i, int depth) {
    const TSecurityAccessKind* own = node.AccessKind(i);
    if (own && own->Value == kAccessDenied) return 2;
    if (own && own->Value == kAccessGranted) return 0;
    const TSecurityAccount* owner = node.Owner();
    // A cycle of groups runs until depth 65 and returns 2 here; each caller turns that into a
    // denial, so the whole chain is denied.
    if (!owner || depth > kMaxGroupDepth) return 2;
    bool deny = false;
    bool grant = false;
    for (int g = 0; g < owner->GroupCount() && !deny; ++g) {
        const TGroup* group = owner->Group(g);
        const TSecurityTask* theirs = group ? group->FindTask(node.ItemKey()) : nullptr;
        const TSecurityAccessKind* kind = theirs ? theirs->AccessKind(i) : nullptr;
        // An item or kind missing from a group's tree counts as a denial, not as no opinion.
        if (!kind || kind->Value == kAccessDenied) {
            deny = true;
        } else if (kind->Value == kAccessGranted) {
            grant = true;
        } else if (group->GroupCount() > 0) {
            // Only a group that has parents itself is asked further. One that holds "I" and has no
            // parents adds neither grant nor denial: beside a group holding "G" the result is 0,
            // but alone it ends in 2.
            if (inheritedAccessAt(*theirs, i, depth + 1) == 0) {
                grant = true;
            } else {
                deny = true;
            }
        }
    }
    if (deny) return 2;
    return grant ? 0 : 2;
}

}  // namespace

int TSecurityTask::InheritedAccess(int i) const {
    try {
        return inheritedAccessAt(*this, i, 0);
    } catch (...) {
        return 2;
    }
}

// A missing kind, or a value that is neither "G" nor "I", such as an empty one, is not granted,
// and the groups are not asked.
bool TSecurityTask::IsGranted(int i) const {
    const TSecurityAccessKind* kind = AccessKind(i);
    if (!kind) return false;
    if (kind->Value == kAccessGranted) return true;
    return kind->Value == kAccessInherited && InheritedAccess(i) == 0;
}

void TSecurityTask::ResolveGranted() {
    for (int i = 0; i < AccessKindCount(); ++i) {
        TSecurityAccessKind& kind = m_kinds[static_cast<size_t>(i)];
        // Numbers keep Granted false and are exported by their value, so a refusal on an ancestor
        // doesn't suppress them.
        if (kind.IsNumber()) continue;
        bool granted = IsGranted(i);
        // Ancestors are read by the same index, so the nodes on the path need the same kinds in
        // the same order. A task granted by itself is still refused when one above it is not.
        for (const TSecurityTask* up = m_parent; granted && up; up = up->m_parent) {
            granted = up->m_kinds[static_cast<size_t>(i)].Granted;
        }
        kind.Granted = granted;
    }
}

// The granted kinds joined by ";". A text that would not fit the field is
// cut after the last whole entry that fits, never inside a key.
std::string TSecurityTask::PermissionsText() const {
    std::string text;
    for (const TSecurityAccessKind& kind : m_kinds) {
        std::string entry;
        if (kind.IsNumber()) {
            if (withoutBlanks(kind.Value) != "0") {
                entry = withoutBlanks(kind.KindKey) + "=" + withoutBlanks(kind.Value);
            }
        } else if (kind.Granted) {
            entry = withoutBlanks(kind.KindKey);
        }
        if (entry.empty()) continue;
        size_t needed = text.size() + (text.empty() ? 0 : 1) + entry.size();
        // Four 22-character keys with three separators take 91 characters; a fifth would need 114,
        // over the 100, and ends the list. Shorter entries after it are not tried.
        if (needed > kPermissionsFieldSize) break;
        if (!text.empty()) text += ';';
        text += entry;
    }
    return text;
}

void TSecurityTask::ExportRights(protocol::MemTable& table) {
    // Must come before the children's calls, since they read this node's flags.
    ResolveGranted();
    std::string text = PermissionsText();
    // A node with nothing to report adds no row, but its children are still visited, as a number
    // below it may need one.
    if (!text.empty()) {
        table.append();
        table.setString(0, withoutBlanks(m_itemKey));
        table.setString(1, text);
    }
    for (const auto& child : m_children) child->ExportRights(table);
}

void TSecurityAccount::AddGroup(TGroup* group) {
    if (group) m_groups.push_back(group);
}

TGroup* TSecurityAccount::Group(int i) const {
    if (i < 0 || i >= GroupCount()) return nullptr;
    return m_groups[static_cast<size_t>(i)];
}

// Destroys the old nodes first, so pointers from FindTask go stale. Roots have no parent, which
// ends the climb in ResolveGranted. The account's groups stay as they are.
void TSecurityAccount::ResetTree(const std::vector<std::unique_ptr<TSecurityTask>>& templateRoots,
                                 const std::vector<TSecurityAccessKind>& kinds) {
    m_roots.clear();
    for (const auto& root : templateRoots) {
        m_roots.push_back(std::make_unique<TSecurityTask>(root->ItemKey(), nullptr, this,
                                                          root->Description(), kinds));
        m_roots.back()->CopyFrom(*root);
    }
}

TSecurityTask* TSecurityAccount::FindTask(std::string_view itemKey) const {
    std::string key = trimKey(itemKey);
    for (const auto& root : m_roots) {
        if (TSecurityTask* hit = root->Find(key)) return hit;
    }
    return nullptr;
}

// When the result is false nothing has changed. After a change the Granted flags keep their old
// state until ResolveGranted runs again.
bool TSecurityAccount::SetValue(std::string_view itemKey, std::string_view kindKey,
                                std::string_view value) {
    TSecurityTask* node = FindTask(itemKey);
    if (!node) return false;
    int index = node->KindIndex(kindKey);
    if (index < 0) return false;
    TSecurityAccessKind& kind = *node->AccessKind(index);
    // A numeric kind keeps its whole number; a right keeps its letter.
    if (kind.IsNumber()) {
        kind.Value = trimKey(value);
    } else {
        // Cuts "G  " to "G", so that it matches the one-letter constants; an empty value stays
        // empty.
        kind.Value = value.empty() ? std::string() : std::string(value.substr(0, 1));
    }
    return true;
}

void definePermissionTable(protocol::MemTable& table) {
    table.clearFieldDefs();
    table.addFieldDef({"TASK_UUID", protocol::FieldType::String, 22});
    table.addFieldDef(
        {"PERMISSIONS", protocol::FieldType::String, static_cast<int>(kPermissionsFieldSize)});
    table.open();
}

// The account is const but its nodes are not: the export rewrites their Granted flags, so it needs
// the cache's lock as a writer does.
void exportAccountRights(const TSecurityAccount& account, protocol::MemTable& table) {
    definePermissionTable(table);
    for (const auto& root : account.Roots()) root->ExportRights(table);
    table.first();
}

}  // namespace server::core
