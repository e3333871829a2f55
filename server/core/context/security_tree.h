#pragma once
// The permission tree: one node (TSecurityTask) per security item, each
// holding one value (TSecurityAccessKind) per basic access kind. Every
// security account (a user or a user group) carries its own copy of the
// company's template tree with its own values; a right is resolved from the
// node's own value and, when that says "inherited", from the account's
// parent groups (see InheritedAccess).
//
// Values: "G" granted, "D" denied, "I" inherited; a kind whose data type is
// "FLOAT" holds a number as text ("0" initially). Keys are the 22-character
// UUID keys without Firebird's trailing pad blanks.
//
// Ownership: a node owns its children and its kinds; an account owns its
// roots; the parent-group list of an account refers to groups owned by the
// company's security cache (TCompanySecurity).
// Threads: none of these classes locks. The company's security cache guards
// every tree with its lock (TCompanySecurity::Lock).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/mem_table.h"

namespace server::core {

class TSecurityAccount;
class TGroup;

// Key text as compared here: trailing blanks removed.
std::string trimKey(std::string_view key);

inline constexpr std::string_view kAccessGranted = "G";
inline constexpr std::string_view kAccessDenied = "D";
inline constexpr std::string_view kAccessInherited = "I";
// PermissionTable's PERMISSIONS field size.
inline constexpr size_t kPermissionsFieldSize = 100;

struct TSecurityAccessKind {
    TSecurityAccessKind(std::string kindKey, std::string dataType, std::string description);

    std::string Description;
    std::string KindKey;
    std::string Value;  // "I", or "0" for a FLOAT kind, until loaded
    bool Granted = false;
    std::string DataType;

    // The data type, blanks removed, is "FLOAT".
    bool IsNumber() const;
    // Copies the value only.
    void AssignValue(const TSecurityAccessKind& other) { Value = other.Value; }
};

class TSecurityTask {
  public:
    // One kind per entry of `kinds`, copied with its initial value.
    TSecurityTask(std::string itemKey, TSecurityTask* parent, TSecurityAccount* owner,
                  std::string description, const std::vector<TSecurityAccessKind>& kinds);
    TSecurityTask(const TSecurityTask&) = delete;
    TSecurityTask& operator=(const TSecurityTask&) = delete;

    const std::string& ItemKey() const { return m_itemKey; }
    const std::string& Description() const { return m_description; }
    TSecurityTask* Parent() const { return m_parent; }
    TSecurityAccount* Owner() const { return m_owner; }

    TSecurityTask& AddChild(std::string itemKey, std::string description);
    int ChildCount() const { return static_cast<int>(m_children.size()); }
    TSecurityTask* Child(int i) const;  // none outside the list
    int AccessKindCount() const { return static_cast<int>(m_kinds.size()); }
    TSecurityAccessKind* AccessKind(int i);  // none outside the list
    const TSecurityAccessKind* AccessKind(int i) const;
    // Index of the kind with that key, or -1.
    int KindIndex(std::string_view kindKey) const;

    // Children (recursively) and values of the source, which must have the
    // same kind list.
    void CopyFrom(const TSecurityTask& source);
    // This node or the first hit among the children in order, depth first.
    TSecurityTask* Find(std::string_view itemKey);

    // 0 granted, 2 denied (see the .cpp). Never throws.
    int InheritedAccess(int i) const;
    bool IsGranted(int i) const;
    // Granted flags of the right-kinds: granted here and on every ancestor
    // (whose flags must already be computed).
    void ResolveGranted();
    // Appends this node's row (when it has a grant) and its children's, in
    // pre-order, to a table defined by DefinePermissionTable.
    void ExportRights(protocol::MemTable& table);
    // The PERMISSIONS text of this node from its current granted flags.
    std::string PermissionsText() const;

  private:
    std::string m_itemKey;
    std::string m_description;
    std::vector<std::unique_ptr<TSecurityTask>> m_children;
    TSecurityTask* m_parent;
    TSecurityAccount* m_owner;
    std::vector<TSecurityAccessKind> m_kinds;
};

// Base of users and groups: parent groups and the account's own tree.
class TSecurityAccount {
  public:
    TSecurityAccount() = default;
    virtual ~TSecurityAccount() = default;
    TSecurityAccount(const TSecurityAccount&) = delete;
    TSecurityAccount& operator=(const TSecurityAccount&) = delete;

    void AddGroup(TGroup* group);
    void ClearGroups() { m_groups.clear(); }
    int GroupCount() const { return static_cast<int>(m_groups.size()); }
    TGroup* Group(int i) const;  // none outside the list

    // Rebuilds the tree as a copy of the template (initial values).
    void ResetTree(const std::vector<std::unique_ptr<TSecurityTask>>& templateRoots,
                   const std::vector<TSecurityAccessKind>& kinds);
    // The node of that item: the first root whose subtree holds it.
    TSecurityTask* FindTask(std::string_view itemKey) const;
    // Sets the value of (item, kind); false when either is not in the tree.
    bool SetValue(std::string_view itemKey, std::string_view kindKey, std::string_view value);
    const std::vector<std::unique_ptr<TSecurityTask>>& Roots() const { return m_roots; }

  private:
    std::vector<TGroup*> m_groups;
    std::vector<std::unique_ptr<TSecurityTask>> m_roots;
};

class TGroup final : public TSecurityAccount {
  public:
    TGroup(std::string groupKey, std::string description)
        : m_groupKey(trimKey(groupKey)), m_description(std::move(description)) {}
    const std::string& GroupKey() const { return m_groupKey; }
    const std::string& Description() const { return m_description; }

  private:
    const std::string m_groupKey;
    const std::string m_description;
};

// Defines TASK_UUID (string 22) and PERMISSIONS (string 100) on the table
// and opens it empty.
void definePermissionTable(protocol::MemTable& table);
// Defines the table and appends the account's rows (resolving every node).
void exportAccountRights(const TSecurityAccount& account, protocol::MemTable& table);

}  // namespace server::core
