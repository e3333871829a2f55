/*
 * Loads the permission tree from a reply, lets an editor change rights on it, and writes the
 * differences back as insert, update and delete rows. Loading gives each stored value its row key
 * and a copy of the loaded value; saving compares the current value with that copy, so both must
 * stay untouched while editing. Entries link nodes to persons in both directions, and the person
 * must outlive the entry. A separate set of helpers resolves a person's own and group rights on
 * the items above a value, using the current, possibly unsaved, values.
 */
#include "client/session/security_nodes.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "protocol/ascii.h"
#include "protocol/identifiers.h"

namespace client {

namespace {

template <class T>
T* itemAt(const std::vector<std::unique_ptr<T>>& list, int index) {
    return index >= 0 && index < static_cast<int>(list.size()) ? list[index].get() : nullptr;
}

// The text of a dataset's cell on the current row ("" for NULL).
std::string cellText(const protocol::MemTable& rows, int field) {
    // The column count is tested before the cell, so a dataset with fewer columns than expected
    // reads as empty text.
    return field < rows.fieldCount() && !rows.isNull(field) ? rows.asString(field) : std::string();
}

// A key of the reply, kept as keys are compared (fixed-width key columns
// arrive blank-padded).
std::string cellKey(const protocol::MemTable& rows, int field) {
    return protocol::KeyOf(cellText(rows, field));
}

// The fields of the SECURITY_UPDATE request, in the order the server reads them.
enum DeltaField { kRowUuid = 0, kItem, kKindDetail, kUserKind, kUser, kAccessLevel, kAction };

// Writes one row operation on the given value. The level is passed in rather than taken from the
// value, because deletes send it empty and unassigned accesses send "I".
void appendChange(protocol::MemTable& rows, const TSSecurityNode& node, const TSSecurityUser& entry,
                  const TSSecurityAccess& value, const std::string& level, const char* action) {
    rows.append();
    rows.setString(kRowUuid, value.RowUUID);
    rows.setString(kItem, node.UUID);
    rows.setString(kKindDetail, value.KindDetailUUID);
    rows.setString(kUserKind, entry.Person && entry.Person->IsGroup ? "G" : "U");
    rows.setString(kUser, entry.Person ? entry.Person->UUID : std::string());
    rows.setString(kAccessLevel, level);
    rows.setString(kAction, action);
}

// The text a value is stored as: an unassigned access counts as inherited,
// so a fresh entry's untouched values are never stored as empty levels.
std::string storedText(const TSSecurityAccess& value) {
    std::string text = value.ValueText();
    if (text.empty() && value.AccessType == SecurityAccessType::Access) text = kAccessInherited;
    return text;
}

}  // namespace

// An unassigned value matches none of the three tests and ends as "".
std::string SecurityValueText(const SecurityValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<double>(&value))
        return protocol::formatGeneralFloat(*number);
    if (const auto* date = std::get_if<protocol::DateTime>(&value))
        return protocol::shortDateText(*date);
    return {};
}

// --- TSSecurityAccess

void TSSecurityAccess::AssignDefinition(const TSSecurityAccess& definition) {
    // The type is assigned directly, not through SetAccessType, so the copy's Value stays
    // unassigned. With an initial 0 in it, an untouched amount would look like a given value and
    // AppendChanges would insert it.
    AccessType = definition.AccessType;
    KindDetailUUID = definition.KindDetailUUID;
    BasicKindUUID = definition.BasicKindUUID;
    Description = definition.Description;
    BasicKindId = definition.BasicKindId;
}

void TSSecurityAccess::SetAccessType(SecurityAccessType type) {
    // Setting the type it already has keeps the current value; only a real change resets it.
    if (type == AccessType) return;
    AccessType = type;
    switch (type) {
        case SecurityAccessType::Access:
            Value = std::string(kAccessInherited);
            break;
        case SecurityAccessType::Amount:
        case SecurityAccessType::Percent:
            Value = 0.0;
            break;
        case SecurityAccessType::Date:
            Value = protocol::DateTime::today();
            break;
        case SecurityAccessType::Other:
            Value = std::monostate();
            break;
    }
}

namespace {

// Limits how deep nested groups are followed. Loaded memberships can form a circle (A in B, B in
// A), and without a limit inheritedOn would recurse through it without end.
constexpr int kMaxGroupDepth = 32;

// The person's value of the basic access on the node as the server holds
// it: no entry (or a removed one), no such value or an empty one is "I".
std::string valueOn(const TSSecurityPerson* person, const TSSecurityNode* node,
                    const std::string& basicKind) {
    // Reads Value, not LoadedValue, so edits that are not saved yet already count in the
    // resolution.
    const TSSecurityUser* entry = node->FindUserOf(person);
    const TSSecurityAccess* value =
        entry && !entry->Removed ? entry->FindAccess(basicKind) : nullptr;
    const std::string text = value ? protocol::trimWhitespace(value->ValueText()) : std::string();
    // Only the first letter after trimming decides: " D " reads as "D".
    return text.empty() ? std::string(kAccessInherited) : text.substr(0, 1);
}

// 0 grant, 2 deny, 1 neither: what the person's groups give on the node.
int inheritedOn(const TSSecurityPerson* person, const TSSecurityNode* node,
                const std::string& basicKind, int depth) {
    // Past the limit the answer is deny, so a circle of groups that settles nothing never ends as
    // a grant.
    if (depth > kMaxGroupDepth) return 2;
    bool deny = false;
    bool grant = false;
    // A group's own "G" or "D" counts directly; a group holding neither is resolved through its
    // own groups, if it has some. Example: group A holds "G", group B holds "I" and belongs to C,
    // which holds "I" and has no groups. C gives no grant, so B counts as a deny and the person is
    // denied despite A.
    for (const TSSecurityPerson* group : person->ParentGroups) {
        // One deny settles the result, whatever the remaining groups hold.
        if (deny) break;
        const std::string theirs = valueOn(group, node, basicKind);
        if (theirs == kAccessDenied) {
            deny = true;
        } else if (theirs == kAccessGranted) {
            grant = true;
        } else if (!group->ParentGroups.empty()) {
            (inheritedOn(group, node, basicKind, depth + 1) == 0 ? grant : deny) = true;
        }
    }
    // No grant ends as deny too: a person without groups, or whose groups all hold "I" and have no
    // groups themselves, gets 2.
    return deny ? 2 : grant ? 0 : 2;
}

// The person's own letter comes first: an own "G" is a grant even if a group denies, and groups
// are asked only for an own "I".
bool grantedOn(const TSSecurityPerson* person, const TSSecurityNode* node,
               const std::string& basicKind) {
    const std::string own = valueOn(person, node, basicKind);
    if (own == kAccessGranted) return true;
    return own == kAccessInherited && inheritedOn(person, node, basicKind, 0) == 0;
}

}  // namespace

const TSSecurityNode* TSSecurityAccess::OverrulingNode() const {
    if (AccessType != SecurityAccessType::Access || !Owner || !Owner->Node || !Owner->Person)
        return nullptr;
    // Starts at the parent, since the value's own item cannot overrule itself. Example: with the
    // root granted and the folder below it holding "I" for a person without groups, a value on an
    // item in that folder returns the folder. On a root item the loop does not run and nothing
    // overrules.
    for (const TSSecurityNode* node = Owner->Node->Parent; node; node = node->Parent) {
        if (!grantedOn(Owner->Person, node, BasicKindUUID)) return node;
    }
    return nullptr;
}

std::vector<std::pair<const TSSecurityPerson*, const TSSecurityNode*>>
TSSecurityAccess::OverruledMembers() const {
    std::vector<std::pair<const TSSecurityPerson*, const TSSecurityNode*>> overruled;
    if (AccessType != SecurityAccessType::Access || !Owner || !Owner->Node || !Owner->Person ||
        !Owner->Person->IsGroup)
        return overruled;
    // Seeding the set with the starting group keeps a circle of memberships from walking it again;
    // the set also keeps a user who belongs to two of the groups from being listed twice.
    std::set<const TSSecurityPerson*> seen{Owner->Person};
    // Held in a std::function because the lambda has to call itself for member groups.
    std::function<void(const TSSecurityPerson*, int)> walk = [&](const TSSecurityPerson* group,
                                                                 int depth) {
        if (depth > kMaxGroupDepth) return;
        for (const TSSecurityPerson* member : group->Members) {
            if (!seen.insert(member).second) continue;
            if (member->IsGroup) {
                walk(member, depth + 1);
                continue;
            }
            for (const TSSecurityNode* node = Owner->Node->Parent; node; node = node->Parent) {
                // Resolved for the user, not for the group: an own "G", or a grant through another
                // group when no group denies, keeps the user off the list at this item.
                if (grantedOn(member, node, BasicKindUUID)) continue;
                overruled.emplace_back(member, node);
                break;
            }
        }
    };
    walk(Owner->Person, 0);
    return overruled;
}

// --- TSSecurityUser

TSSecurityUser::~TSSecurityUser() {
    // Takes this entry out of the person's Entries, which would otherwise keep a dangling pointer.
    // The person must therefore still exist when an entry is destroyed.
    SetPerson(nullptr);
}

// Values are held by pointer, so the returned pointer survives later additions; ClearAccesses ends
// it.
TSSecurityAccess* TSSecurityUser::AddAccess() {
    m_accesses.push_back(std::make_unique<TSSecurityAccess>());
    m_accesses.back()->Owner = this;
    return m_accesses.back().get();
}

TSSecurityAccess* TSSecurityUser::Accesses(int index) const {
    return itemAt(m_accesses, index);
}

// Matches the definition's own key, by which stored rights rows name their value.
TSSecurityAccess* TSSecurityUser::FindAccessByKind(const std::string& kindDetailUUID) const {
    for (const auto& a : m_accesses)
        if (protocol::SameKey(a->KindDetailUUID, kindDetailUUID)) return a.get();
    return nullptr;
}

// Matches the basic access, which is how a value is paired with its counterpart on another item,
// whose kind has its own definitions.
TSSecurityAccess* TSSecurityUser::FindAccess(const std::string& basicKindUUID) const {
    for (const auto& a : m_accesses)
        if (protocol::SameKey(a->BasicKindUUID, basicKindUUID)) return a.get();
    return nullptr;
}

// Keeps both directions of the link in step: the entry leaves the old person's Entries before it
// joins the new one's. Assigning Person directly would leave Entries wrong. Null only detaches.
void TSSecurityUser::SetPerson(TSSecurityPerson* person) {
    if (person == Person) return;
    if (Person) std::erase(Person->Entries, this);
    Person = person;
    if (Person &&
        std::find(Person->Entries.begin(), Person->Entries.end(), this) == Person->Entries.end())
        Person->Entries.push_back(this);
}

void TSSecurityUser::PropagateDown() {
    if (!Node) return;
    for (int i = 0; i < Node->ChildCount(); ++i) {
        TSSecurityNode* child = Node->Children(i);
        TSSecurityUser* target = child->FindUserOf(Person);
        if (!target)
            target = child->AddUserWithDefinitions(Person);
        else
            target->Removed = false;
        // Only Value is copied. The counterpart keeps its RowUUID and LoadedValue, so saving still
        // knows whether to insert or to update it. A basic access that the child's kind lacks is
        // passed over.
        for (const auto& value : m_accesses)
            if (TSSecurityAccess* counterpart = target->FindAccess(value->BasicKindUUID))
                counterpart->Value = value->Value;
        // The next level copies from the child's entry, which by now holds the values just given
        // to it.
        target->PropagateDown();
    }
}

// The entry stays in the node with its values, because AppendChanges needs their row keys to write
// the deletes. PropagateDown from above can bring it back.
void TSSecurityUser::MarkRemoved(bool recursive) {
    Removed = true;
    if (!recursive || !Node) return;
    for (int i = 0; i < Node->ChildCount(); ++i)
        if (TSSecurityUser* below = Node->Children(i)->FindUserOf(Person)) below->MarkRemoved(true);
}

// --- TSSecurityNodeKind

TSSecurityAccess* TSSecurityNodeKind::AddAccessDef() {
    // Owner stays null here, which is what makes OverrulingNode and OverruledMembers return
    // nothing for a definition.
    m_defs.push_back(std::make_unique<TSSecurityAccess>());
    return m_defs.back().get();
}

TSSecurityAccess* TSSecurityNodeKind::AccessDefs(int index) const {
    return itemAt(m_defs, index);
}

// --- TSSecurityNode

TSSecurityNode::~TSSecurityNode() {
    Clear();
}

// Nodes are held by pointer, so Parent links and returned pointers stay valid as the tree grows.
TSSecurityNode* TSSecurityNode::AddChild() {
    m_children.push_back(std::make_unique<TSSecurityNode>());
    m_children.back()->Parent = this;
    return m_children.back().get();
}

// Does not look for an existing entry of the person: LoadFromMessage and PropagateDown search
// first, and a caller that doesn't would create a second one.
TSSecurityUser* TSSecurityNode::AddUserWithDefinitions(TSSecurityPerson* person) {
    // In the persons' order whatever road the entry came by (loaded in the
    // order of the stored rows, added, copied down): by name as the server
    // lists them, then by key; an entry without a person last.
    const auto listedAfter = [person](const std::unique_ptr<TSSecurityUser>& other) {
        const TSSecurityPerson* p = other->Person;
        if (!p) return true;
        if (!person) return false;
        return std::tie(person->Name, person->UUID) < std::tie(p->Name, p->UUID);
    };
    // The new entry goes before the first one that sorts after it: with entries "A" and "C",
    // adding "B" puts it before "C". With equal names the key decides, and without such an entry
    // it goes last.
    const auto at = std::find_if(m_users.begin(), m_users.end(), listedAfter);
    TSSecurityUser* entry = m_users.insert(at, std::make_unique<TSSecurityUser>(this))->get();
    entry->SetPerson(person);
    // Without a kind the entry gets no values, and so nothing of it can be saved.
    if (Kind)
        for (int i = 0; i < Kind->AccessDefCount(); ++i)
            entry->AddAccess()->AssignDefinition(*Kind->AccessDefs(i));
    return entry;
}

void TSSecurityNode::Clear() {
    m_users.clear();
    m_children.clear();
}

TSSecurityNode* TSSecurityNode::FindNode(const std::string& uuid) const {
    for (const auto& child : m_children) {
        if (protocol::SameKey(child->UUID, uuid)) return child.get();
        if (TSSecurityNode* found = child->FindNode(uuid)) return found;
    }
    return nullptr;
}

TSSecurityNode* TSSecurityNode::Children(int index) const {
    return itemAt(m_children, index);
}

TSSecurityUser* TSSecurityNode::Users(int index) const {
    return itemAt(m_users, index);
}

// Compares addresses, so the person must come from the same container. A removed entry is found as
// well; valueOn tests Removed itself, and PropagateDown clears it.
TSSecurityUser* TSSecurityNode::FindUserOf(const TSSecurityPerson* person) const {
    for (const auto& u : m_users)
        if (u->Person == person) return u.get();
    return nullptr;
}

TSSecurityUser* TSSecurityNode::FindUserByUUID(const std::string& personUUID) const {
    for (const auto& u : m_users)
        if (u->Person && protocol::SameKey(u->Person->UUID, personUUID)) return u.get();
    return nullptr;
}

// Decides per value between insert, update, delete and nothing, by whether it has a stored row,
// whether it is inherited, and whether its text differs from the loaded one.
void TSSecurityNode::AppendChanges(protocol::MemTable& rows) const {
    for (const auto& entry : m_users) {
        if (entry->Removed) {
            for (int i = 0; i < entry->AccessCount(); ++i) {
                const TSSecurityAccess& value = *entry->Accesses(i);
                // A value without a row key was never stored, so there is nothing to delete: an
                // entry added and removed before saving writes no rows.
                if (!value.RowUUID.empty()) appendChange(rows, *this, *entry, value, "", "D");
            }
            continue;
        }
        // Counts the inserts and updates of this entry. It tells whether a stored "I" row may go
        // and whether the entry still needs a row to be listed.
        int written = 0;
        for (int i = 0; i < entry->AccessCount(); ++i) {
            const TSSecurityAccess& value = *entry->Accesses(i);
            const std::string text = storedText(value);
            const bool inherited =
                value.AccessType == SecurityAccessType::Access && text == kAccessInherited;
            if (value.RowUUID.empty()) {
                // Never stored: inherited or never given a value, nothing to store.
                if (inherited || std::holds_alternative<std::monostate>(value.Value)) continue;
                appendChange(rows, *this, *entry, value, text, "I");
                ++written;
            } else if (inherited) {
                // A stored "G" set back to "I" is updated, not deleted. A row loaded as "I" is
                // deleted only when an earlier value of the entry was written. Example: new "G",
                // then stored "I" gives an insert and a delete; stored "I", then new "G" gives
                // just the insert, and the first row stays.
                if (SecurityValueText(value.LoadedValue) != kAccessInherited) {
                    appendChange(rows, *this, *entry, value, kAccessInherited, "U");
                    ++written;
                } else if (written > 0) {
                    appendChange(rows, *this, *entry, value, "", "D");
                }
            } else if (text != SecurityValueText(value.LoadedValue)) {
                // The comparison is by text because loaded values are strings while an edited one
                // may hold a number or a date.
                appendChange(rows, *this, *entry, value, text, "U");
                ++written;
            }
        }
        // A person placed on an item with nothing but inherited values is
        // stored once, so that the next load lists it there.
        const TSSecurityAccess* first = entry->Accesses(0);
        // An entry without values has no first one, so the null test must stay.
        if (written == 0 && first && first->RowUUID.empty())
            appendChange(rows, *this, *entry, *first, storedText(*first), "I");
    }
    // A node's rows come before those of its descendants.
    for (const auto& child : m_children) child->AppendChanges(rows);
}

// --- TSSecurityNodes

TSSecurityNode* TSSecurityNodes::AddRootNode() {
    // A root's Parent stays null, which ends the upward walks of OverrulingNode and
    // OverruledMembers.
    m_roots.push_back(std::make_unique<TSSecurityNode>());
    return m_roots.back().get();
}

TSSecurityNodeKind* TSSecurityNodes::AddNodeKind() {
    m_kinds.push_back(std::make_unique<TSSecurityNodeKind>());
    return m_kinds.back().get();
}

TSSecurityPerson* TSSecurityNodes::AddPerson() {
    m_persons.push_back(std::make_unique<TSSecurityPerson>());
    return m_persons.back().get();
}

// Nodes must go before persons, because each entry's destructor removes itself from its person's
// Entries. Kinds may go first, since destroying a node does not touch its Kind.
void TSSecurityNodes::Clear() {
    m_kinds.clear();
    m_roots.clear();
    m_persons.clear();
}

TSSecurityNode* TSSecurityNodes::Nodes(int index) const {
    return itemAt(m_roots, index);
}

TSSecurityPerson* TSSecurityNodes::Persons(int index) const {
    return itemAt(m_persons, index);
}

TSSecurityNodeKind* TSSecurityNodes::NodeKinds(int index) const {
    return itemAt(m_kinds, index);
}

TSSecurityNode* TSSecurityNodes::FindNode(const std::string& uuid) const {
    for (const auto& root : m_roots) {
        if (protocol::SameKey(root->UUID, uuid)) return root.get();
        if (TSSecurityNode* found = root->FindNode(uuid)) return found;
    }
    return nullptr;
}

TSSecurityNodeKind* TSSecurityNodes::FindNodeKind(const std::string& uuid) const {
    for (const auto& k : m_kinds)
        if (protocol::SameKey(k->UUID, uuid)) return k.get();
    return nullptr;
}

TSSecurityPerson* TSSecurityNodes::FindPerson(const std::string& uuid) const {
    for (const auto& p : m_persons)
        if (protocol::SameKey(p->UUID, uuid)) return p.get();
    return nullptr;
}

SecurityAccessType TSSecurityNodes::AccessTypeOf(std::string_view dataType) {
    if (dataType == "ACCESS") return SecurityAccessType::Access;
    if (dataType == "AMOUNT") return SecurityAccessType::Amount;
    if (dataType == "DATE") return SecurityAccessType::Date;
    if (dataType == "PERCENT") return SecurityAccessType::Percent;
    return SecurityAccessType::Other;
}

// The datasets are taken in order of dependence: kinds before the items that refer to them,
// persons before memberships and rights. The reading order differs from the numbering, as dataset
// 4 (memberships) is read before dataset 3 (rights).
void TSSecurityNodes::LoadFromMessage(protocol::TClientServerMessage& reply) {
    // Clearing comes before the count test, so a reply with too few datasets leaves an empty model
    // rather than the previous one. Pointers taken from the model earlier are invalid from here
    // on.
    Clear();
    if (reply.DatasetCount() < 4) return;

    protocol::MemTable& defs = reply.Dataset(0);
    TSSecurityNodeKind* kind = nullptr;
    for (; !defs.eof(); defs.next()) {
        const std::string kindUuid = cellKey(defs, 0);
        // A new kind starts where the key changes, so the rows of one kind must be adjacent: A, A,
        // B gives two kinds with two and one definitions. If A came back later it would become a
        // second kind, and FindNodeKind would return the first.
        if (!kind || kind->UUID != kindUuid) {
            kind = AddNodeKind();
            kind->UUID = kindUuid;
            kind->Description = cellText(defs, 1);
        }
        TSSecurityAccess* def = kind->AddAccessDef();
        def->KindDetailUUID = cellKey(defs, 2);
        def->Description = cellText(defs, 3);
        // This gives the definition an initial value as well, but AssignDefinition does not pass
        // it on to entries.
        def->SetAccessType(AccessTypeOf(protocol::trimWhitespace(cellText(defs, 4))));
        int64_t id = 0;
        protocol::parseIntegerText(cellText(defs, 5), id);
        def->BasicKindId = static_cast<int>(id);
        def->BasicKindUUID = cellKey(defs, 6);
    }

    protocol::MemTable& items = reply.Dataset(1);
    for (; !items.eof(); items.next()) {
        const std::string parentUuid = cellKey(items, 2);
        TSSecurityNode* node = nullptr;
        if (parentUuid.empty()) {
            node = AddRootNode();
        } else if (TSSecurityNode* parent = FindNode(parentUuid)) {
            node = parent->AddChild();
        } else {
            continue;  // a parent must come first
        }
        node->UUID = cellKey(items, 0);
        node->Description = cellText(items, 1);
        // Null when the kind is unknown; the node still joins the tree.
        node->Kind = FindNodeKind(cellKey(items, 3));
    }

    protocol::MemTable& persons = reply.Dataset(2);
    for (; !persons.eof(); persons.next()) {
        TSSecurityPerson* person = AddPerson();
        person->UUID = cellKey(persons, 0);
        person->Name = cellText(persons, 1);
        // Only "U" makes a user; another letter or an empty cell makes a group.
        person->IsGroup = cellKey(persons, 2) != "U";
    }
    if (reply.DatasetCount() > 4) {
        protocol::MemTable& links = reply.Dataset(4);
        for (; !links.eof(); links.next()) {
            TSSecurityPerson* group = FindPerson(cellKey(links, 0));
            TSSecurityPerson* member = FindPerson(cellKey(links, 1));
            // A group linked to itself is dropped here, but longer circles are kept, so code that
            // follows these links needs its own stop.
            if (group && member && group != member) {
                // Both directions are stored: ParentGroups serves the resolving of rights, Members
                // the search for the users a group reaches.
                member->ParentGroups.push_back(group);
                group->Members.push_back(member);
            }
        }
    }

    protocol::MemTable& rights = reply.Dataset(3);
    TSSecurityNode* node = nullptr;
    std::string nodeUuid;
    for (; !rights.eof(); rights.next()) {
        const std::string itemUuid = cellKey(rights, 1);
        // Successive rows of the same item reuse the node instead of searching the tree again.
        // Rows in another order still load correctly, only with more searches.
        if (!node || itemUuid != nodeUuid) {
            node = FindNode(itemUuid);
            nodeUuid = itemUuid;
        }
        // An item of an unknown kind has no definitions to hold a value:
        // its rows are skipped like those of unknown items.
        if (!node || !node->Kind) continue;
        const std::string personUuid = cellKey(rights, 2);
        // The person's first row on an item creates the entry with one value per definition;
        // further rows fill in theirs. Values without a row stay unassigned and without a row key.
        TSSecurityUser* entry = node->FindUserByUUID(personUuid);
        if (!entry) {
            TSSecurityPerson* person = FindPerson(personUuid);
            if (!person) continue;
            entry = node->AddUserWithDefinitions(person);
        }
        if (TSSecurityAccess* value = entry->FindAccessByKind(cellKey(rights, 3))) {
            // Kept as text for amounts and dates too, so saving an untouched value compares equal
            // strings.
            value->Value = cellText(rights, 4);
            value->LoadedValue = value->Value;
            value->RowUUID = cellKey(rights, 0);
        }
    }
}

// The model itself is not updated: row keys and loaded values stay as they were. Saving twice
// without loading again would write the same operations twice, inserts included.
void TSSecurityNodes::SaveToMessage(protocol::TClientServerMessage& request) const {
    protocol::MemTable& rows = request.Dataset(0);
    rows.clearFieldDefs();
    // The order must match DeltaField, because appendChange fills the cells by position: kAction
    // is 6 and ACTION is the seventh field.
    const std::pair<const char*, int> fields[] = {
        {"UUID", 22},     {"SECURITY_ITEM_UUID", 22}, {"SECURITY_KIND_UUID", 22},
        {"USER_KIND", 1}, {"USER_UUID", 22},          {"ACCESS_LEVEL", 50},
        {"ACTION", 1}};
    for (const auto& [name, size] : fields)
        rows.addFieldDef({name, protocol::FieldType::String, size});
    rows.open();
    for (const auto& root : m_roots) root->AppendChanges(rows);
    // Returns to the first row, since appending leaves the table on the last one.
    rows.first();
}

}  // namespace client
