#pragma once
// The permission editor's in-memory model of the permission tree: the kinds
// of security items with their access definitions, the tree of items, the
// users and groups that can hold rights, and per item and person one rights
// entry with one value per access definition of the item's kind.
//
// TSSecurityNodes::LoadFromMessage builds it from the datasets of the
// SECURITY_INFO reply; SaveToMessage writes only what changed since that
// load into the request of SECURITY_UPDATE, as one dataset of row
// operations (I insert, U update, D delete) read by the server by position.
// The client's own check uses the session's permission table
// (TSysConfig::HasAccess); the model only tells the editor which values an
// item above overrules, resolved as the server resolves a login's rights.
//
// Ownership: the container owns kinds, root nodes and persons; a kind owns
// its definitions, a node its children and its entries, an entry its
// values. Every other pointer (Parent, Kind, Person, Node, Owner, a person's
// Entries) refers into the same container. Lookups return nullptr when
// nothing matches; index accessors return nullptr out of range. Keys are
// kept as protocol::KeyOf gives them and looked up by protocol::SameKey, so
// a key handed back blank-padded (the select window's choice of a built-in
// "GRP_ADMINS") finds the same person, item or kind as the loaded one.
//
// Main thread only; no locking.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"
#include "protocol/mem_table.h"

namespace client {

// The value of an access: unassigned, a text (every value read from the
// server), a number (AMOUNT, PERCENT) or a date (DATE).
using SecurityValue = std::variant<std::monostate, std::string, double, protocol::DateTime>;

// The value's text as it is stored: letters as they are, numbers with "."
// as decimal point, dates "dd/mm/yyyy", unassigned as "".
std::string SecurityValueText(const SecurityValue& value);

// AccessType values.
enum class SecurityAccessType : uint8_t {
    Other = 0,
    Access = 1,
    Amount = 2,
    Date = 3,
    Percent = 4
};

inline constexpr char kAccessGranted[] = "G";
inline constexpr char kAccessDenied[] = "D";
inline constexpr char kAccessInherited[] = "I";

class TSSecurityPerson;
class TSSecurityUser;
class TSSecurityNode;

// An access definition (in a kind's AccessDefs, Owner null) or an access
// value (in an entry's Accesses).
class TSSecurityAccess {
  public:
    SecurityAccessType AccessType = SecurityAccessType::Other;
    SecurityValue Value;
    SecurityValue LoadedValue;
    std::string KindDetailUUID;  // travels as SECURITY_KIND_UUID
    std::string Description;
    int BasicKindId = 0;
    std::string RowUUID;  // empty while never stored
    std::string BasicKindUUID;
    TSSecurityUser* Owner = nullptr;

    // Copies the definition's type, keys, description and number; not the value.
    void AssignDefinition(const TSSecurityAccess& definition);
    // A new type resets the value to the type's initial one: ACCESS "I",
    // AMOUNT and PERCENT 0, DATE today, any other type unassigned.
    void SetAccessType(SecurityAccessType type);
    // The item above that overrules this ACCESS value as denied, or none:
    // walking from the item's parent to the root, the first item on which
    // the same person is not granted the same basic access as the server
    // resolves it for a login (its own "G"; its own "I", no entry or an
    // empty value, through its groups: one of them denying, or none
    // granting, denies). A right is only effective when every item above
    // grants it too.
    // For a group this is only what the group itself holds: the server
    // never resolves a group's rights, only its members' (see below).
    const TSSecurityNode* OverrulingNode() const;
    bool DeniedAbove() const { return OverrulingNode() != nullptr; }
    // For an ACCESS value of a group: the users it reaches (its members and
    // those of its member groups, as loaded) whom an item above does not
    // grant the same basic access as the server resolves it for their login
    // (their own values and all their groups count), each with the first
    // such item walking up; in membership order, each user once. The server
    // applies a group's value per member, so the value holds for the users
    // not listed here. Empty for a user's value and for other types.
    std::vector<std::pair<const TSSecurityPerson*, const TSSecurityNode*>> OverruledMembers() const;
    std::string ValueText() const { return SecurityValueText(Value); }
};

class TSSecurityPerson {
  public:
    std::string UUID;
    bool IsGroup = false;
    std::string Name;
    // The entries that refer to this person (not owned); kept by SetPerson.
    std::vector<TSSecurityUser*> Entries;
    // The groups this user or group is a member of (not owned), as loaded.
    std::vector<TSSecurityPerson*> ParentGroups;
    // A group's members, users and groups (not owned), as loaded.
    std::vector<TSSecurityPerson*> Members;
};

// The rights entry of one person on one node.
class TSSecurityUser {
  public:
    explicit TSSecurityUser(TSSecurityNode* node) : Node(node) {}
    ~TSSecurityUser();
    TSSecurityUser(const TSSecurityUser&) = delete;
    TSSecurityUser& operator=(const TSSecurityUser&) = delete;

    TSSecurityPerson* Person = nullptr;
    bool Removed = false;
    TSSecurityNode* Node;

    TSSecurityAccess* AddAccess();
    void ClearAccesses() { m_accesses.clear(); }
    TSSecurityAccess* Accesses(int index) const;
    int AccessCount() const { return static_cast<int>(m_accesses.size()); }
    TSSecurityAccess* FindAccessByKind(const std::string& kindDetailUUID) const;
    TSSecurityAccess* FindAccess(const std::string& basicKindUUID) const;
    void SetPerson(TSSecurityPerson* person);
    // Gives every descendant node an entry of the same person (created, or
    // un-removed) carrying this entry's values, matched by basic access.
    void PropagateDown();
    void MarkRemoved(bool recursive);

  private:
    std::vector<std::unique_ptr<TSSecurityAccess>> m_accesses;
};

class TSSecurityNodeKind {
  public:
    std::string UUID;
    std::string Description;

    TSSecurityAccess* AddAccessDef();
    void Clear() { m_defs.clear(); }
    TSSecurityAccess* AccessDefs(int index) const;
    int AccessDefCount() const { return static_cast<int>(m_defs.size()); }

  private:
    std::vector<std::unique_ptr<TSSecurityAccess>> m_defs;
};

class TSSecurityNode {
  public:
    TSSecurityNode() = default;
    ~TSSecurityNode();
    TSSecurityNode(const TSSecurityNode&) = delete;
    TSSecurityNode& operator=(const TSSecurityNode&) = delete;

    std::string UUID;
    std::string Description;
    TSSecurityNode* Parent = nullptr;
    TSSecurityNodeKind* Kind = nullptr;

    TSSecurityNode* AddChild();
    // A new entry of the person with one value per definition of the kind,
    // in its place: a node's entries keep one order, the persons' (by name,
    // then key), however they came (loaded, added, copied down).
    TSSecurityUser* AddUserWithDefinitions(TSSecurityPerson* person);
    void Clear();
    // Descendants only, depth first, children in order; first match wins.
    TSSecurityNode* FindNode(const std::string& uuid) const;
    TSSecurityNode* Children(int index) const;
    int ChildCount() const { return static_cast<int>(m_children.size()); }
    TSSecurityUser* Users(int index) const;
    int UserCount() const { return static_cast<int>(m_users.size()); }
    TSSecurityUser* FindUserOf(const TSSecurityPerson* person) const;
    TSSecurityUser* FindUserByUUID(const std::string& personUUID) const;
    // Appends this node's changed values, then its children's, depth first.
    void AppendChanges(protocol::MemTable& rows) const;

  private:
    std::vector<std::unique_ptr<TSSecurityUser>> m_users;
    std::vector<std::unique_ptr<TSSecurityNode>> m_children;
};

class TSSecurityNodes {
  public:
    TSSecurityNodes() = default;
    ~TSSecurityNodes() { Clear(); }
    TSSecurityNodes(const TSSecurityNodes&) = delete;
    TSSecurityNodes& operator=(const TSSecurityNodes&) = delete;

    TSSecurityNode* AddRootNode();
    TSSecurityNodeKind* AddNodeKind();
    TSSecurityPerson* AddPerson();
    // Frees kinds, then root nodes, then persons.
    void Clear();

    TSSecurityNode* Nodes(int index) const;
    int NodeCount() const { return static_cast<int>(m_roots.size()); }
    TSSecurityPerson* Persons(int index) const;
    int PersonCount() const { return static_cast<int>(m_persons.size()); }
    TSSecurityNodeKind* NodeKinds(int index) const;
    int NodeKindCount() const { return static_cast<int>(m_kinds.size()); }

    // Anywhere in the tree: each root before its descendants.
    TSSecurityNode* FindNode(const std::string& uuid) const;
    TSSecurityNodeKind* FindNodeKind(const std::string& uuid) const;
    TSSecurityPerson* FindPerson(const std::string& uuid) const;

    // "ACCESS", "AMOUNT", "DATE", "PERCENT" exactly; anything else Other.
    static SecurityAccessType AccessTypeOf(std::string_view dataType);

    // Rebuilds the model from the datasets of a SECURITY_INFO reply (the
    // four of the vocabulary, and the memberships when a fifth is there),
    // each read from its current row to its end. An item whose parent is not
    // loaded before it is dropped with its descendants; rights rows of
    // items, persons or kind details not in the model change nothing, and
    // so do memberships of persons not in it.
    void LoadFromMessage(protocol::TClientServerMessage& reply);
    // Request dataset 0 := the changes since the load (see the header).
    void SaveToMessage(protocol::TClientServerMessage& request) const;

  private:
    std::vector<std::unique_ptr<TSSecurityNodeKind>> m_kinds;
    std::vector<std::unique_ptr<TSSecurityNode>> m_roots;
    std::vector<std::unique_ptr<TSSecurityPerson>> m_persons;
};

}  // namespace client
