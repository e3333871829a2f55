// One company's security caches: loading from the main database, users and
// their sessions, the rights export and the reload after a change.

#include "server/core/context/company_security.h"

#include <algorithm>
#include <map>

#include "server/core/base/reply_texts.h"
#include "server/core/context/client.h"
#include "server/core/db/interfase_dataset.h"

namespace server::core {

using server::db::DbTransaction;
using server::db::TInterfaseDataset;

// --- TSecurityUser

TSecurityUser::TSecurityUser(std::string userKey, std::string userName, std::string personName)
    : TUser(trimKey(userKey.substr(0, std::min<size_t>(userKey.size(), 22))), std::move(userName)),
      m_personName(std::move(personName)) {}

// Holds the session weakly, so the user's list does not keep a closed session alive. Duplicates
// are not looked for here; AttachSession calls RemoveClient first, so that a session is listed
// once and gets a push once.
void TSecurityUser::AddClient(const std::shared_ptr<TClient>& session) {
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    m_clients.push_back(session);
}

// Entries whose session is already gone are swept out on the same pass but do not count as held.
// With one dead entry and one of another session, the list shrinks from 2 to 1 and the answer is
// false.
bool TSecurityUser::RemoveClient(const TClient* session) {
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    bool held = false;
    std::erase_if(m_clients, [&](const std::weak_ptr<TClient>& weak) {
        std::shared_ptr<TClient> live = weak.lock();
        bool match = !live || live.get() == session;
        if (live && live.get() == session) held = true;
        return match;
    });
    return held;
}

int TSecurityUser::ClientCount() const {
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    int count = 0;
    for (const auto& weak : m_clients) count += weak.expired() ? 0 : 1;
    return count;
}

std::vector<std::shared_ptr<TClient>> TSecurityUser::Clients() const {
    std::lock_guard<std::mutex> lock(m_clientsMutex);
    std::vector<std::shared_ptr<TClient>> out;
    for (const auto& weak : m_clients) {
        if (auto live = weak.lock()) out.push_back(std::move(live));
    }
    return out;
}

int TSecurityUser::SendToClients(const protocol::TClientServerMessage& message) const {
    int reached = 0;
    // Clients() copies the list and releases m_clientsMutex before the first send, so a slow
    // connection does not block AddClient or RemoveClient. The copied shared pointers keep the
    // sessions alive through the loop.
    for (const auto& session : Clients()) {
        try {
            auto lock = session->Lock();
            session->Send(message);
            ++reached;
        } catch (const std::exception&) {
            // A session whose connection went is skipped; its disconnect
            // logs it out.
        }
    }
    return reached;
}

// --- building blocks

void TCompanySecurity::AddAccessKind(std::string kindKey, std::string dataType,
                                     std::string description) {
    auto lock = Lock();
    m_kinds.emplace_back(std::move(kindKey), std::move(dataType), std::move(description));
}

// Rows are read whole and linked by parent key: a root for every row
// without parent, then each row under its parent's node, walking the rows in
// order as long as some row finds its parent, so the order of IDs does not
// matter. Rows whose parent never appears (missing, or a cycle) stay out.
void TCompanySecurity::BuildTemplate(const std::vector<SecurityItemRow>& rows) {
    auto lock = Lock();
    m_template.clear();
    std::map<std::string, TSecurityTask*> placed;
    std::vector<const SecurityItemRow*> pending;
    for (const SecurityItemRow& row : rows) {
        std::string key = trimKey(row.Key);
        // Rows without a key are dropped, and of two root rows with the same key the first one
        // wins.
        if (key.empty() || placed.count(key)) continue;
        if (trimKey(row.ParentKey).empty()) {
            m_template.push_back(
                std::make_unique<TSecurityTask>(key, nullptr, nullptr, row.Description, m_kinds));
            // The node's address stays good while m_template grows, because the vector holds
            // owning pointers and not the nodes themselves.
            placed[key] = m_template.back().get();
        } else {
            pending.push_back(&row);
        }
    }
    // Each pass places the rows whose parent is already in the tree. With root A and the pending
    // rows C under B, then B under A, the first pass keeps C back and places B, and the second
    // places C. X under Y and Y under X place nothing, so progress stays false and the loop ends.
    bool progress = true;
    while (progress && !pending.empty()) {
        progress = false;
        std::vector<const SecurityItemRow*> still;
        for (const SecurityItemRow* row : pending) {
            std::string key = trimKey(row->Key);
            // A repeated key is dropped without setting progress, since it gives no waiting row a
            // new parent.
            if (placed.count(key)) continue;
            auto parent = placed.find(trimKey(row->ParentKey));
            if (parent == placed.end()) {
                still.push_back(row);
                continue;
            }
            placed[key] = &parent->second->AddChild(key, row->Description);
            progress = true;
        }
        pending.swap(still);
    }
}

// The group copies the template as it is now, so the template must be built first. The returned
// reference survives further AddGroup calls, but not a load or reload, which replaces the groups.
TGroup& TCompanySecurity::AddGroup(std::string groupKey, std::string description) {
    auto lock = Lock();
    m_groups.push_back(std::make_unique<TGroup>(std::move(groupKey), std::move(description)));
    m_groups.back()->ResetTree(m_template, m_kinds);
    return *m_groups.back();
}

// The pointer is good only until the next load or reload, so a caller that uses it should hold
// Lock() from the lookup on.
TGroup* TCompanySecurity::FindGroup(std::string_view groupKey) const {
    auto lock = Lock();
    std::string key = trimKey(groupKey);
    for (const auto& group : m_groups) {
        if (group->GroupKey() == key) return group.get();
    }
    return nullptr;
}

int TCompanySecurity::GroupCount() const {
    auto lock = Lock();
    return static_cast<int>(m_groups.size());
}

TGroup* TCompanySecurity::Group(int i) const {
    auto lock = Lock();
    // An index outside the list answers null. Positions can change with a reload, so GroupCount
    // and Group belong under one Lock().
    if (i < 0 || i >= static_cast<int>(m_groups.size())) return nullptr;
    return m_groups[static_cast<size_t>(i)].get();
}

bool TCompanySecurity::LinkGroups(std::string_view parentKey, std::string_view childKey) {
    auto lock = Lock();
    // FindGroup takes the company lock again on the same thread, which works only because the
    // mutex is recursive.
    TGroup* parent = FindGroup(parentKey);
    TGroup* child = FindGroup(childKey);
    if (!parent || !child) return false;
    child->AddGroup(parent);
    return true;
}

// --- loading

namespace {

// One stored access value of an account.
struct ValueRow {
    std::string item;
    std::string kind;
    std::string value;
};

// The access values of one account ("U" user, "G" group), inherited ones
// left out.
std::vector<ValueRow> readValues(DbTransaction& transaction, std::string_view kind,
                                 const std::string& key) {
    // Null and empty levels are skipped along with the inherited ones, so such an item keeps what
    // the fresh tree gives it. The join swaps the stored detail kind for its basic kind, the key
    // that SetValue is given.
    TInterfaseDataset q(transaction,
                        "SELECT A.SECURITY_ITEM_UUID,B.BASIC_KIND_UUID,A.ACCESS_LEVEL "
                        "FROM SECURITY_ACCESS A INNER JOIN SECURITY_KINDS_DETAIL B "
                        "ON (A.SECURITY_KIND_UUID = B.UUID) "
                        "WHERE A.USER_UUID = :KEY AND A.USER_KIND = :KIND "
                        "AND A.ACCESS_LEVEL IS NOT NULL AND A.ACCESS_LEVEL <> '' "
                        "AND A.ACCESS_LEVEL <> 'I' ORDER BY A.SECURITY_ITEM_UUID");
    q.SetParamByNameAsString("KEY", key);
    q.SetParamByNameAsString("KIND", kind);
    std::vector<ValueRow> rows;
    for (q.Open(); !q.Eof(); q.Next()) {
        rows.push_back({q.FieldAsString(0), q.FieldAsString(1), q.FieldAsString(2)});
    }
    q.Close();
    return rows;
}

// Only sets the values it is given and removes none. The callers put it on a freshly built tree,
// since a value deleted from the database would otherwise stay in force.
void applyValues(TSecurityAccount& account, const std::vector<ValueRow>& rows) {
    for (const ValueRow& row : rows) account.SetValue(row.item, row.kind, row.value);
}

// The groups a user belongs to directly.
std::vector<std::string> readUserParents(DbTransaction& transaction, const std::string& userKey) {
    // The link table holds the parents of users and of groups alike; CHILD_KIND tells them apart.
    TInterfaseDataset q(transaction,
                        "SELECT PARENT_UUID FROM USER_GROUPS_LINKS WHERE CHILD_KIND='U' "
                        "AND CHILD_UUID = :KEY");
    q.SetParamByNameAsString("KEY", userKey);
    std::vector<std::string> parents;
    for (q.Open(); !q.Eof(); q.Next()) parents.push_back(q.FieldAsString(0));
    q.Close();
    return parents;
}

// The items of the common set F and of this system P, in ID order.
std::vector<SecurityItemRow> readItems(DbTransaction& transaction) {
    std::vector<SecurityItemRow> rows;
    // ON_SYSTEM is searched for a letter anywhere in it: a row marked 'XP' is taken, one marked
    // 'X' or null is not.
    TInterfaseDataset q(transaction,
                        "SELECT UUID,DESCRIPTION,DEPENDS_ON_ITEM_UUID,ID FROM SECURITY_ITEMS "
                        "WHERE ON_SYSTEM LIKE '%F%' OR ON_SYSTEM LIKE '%P%' ORDER BY ID");
    for (q.Open(); !q.Eof(); q.Next()) {
        rows.push_back({q.FieldAsString(0), q.FieldAsString(1), q.FieldAsString(2)});
    }
    q.Close();
    return rows;
}

// A group with its values as plain data, so that a reload can finish every query before it touches
// a tree.
struct GroupRow {
    std::string key;
    std::string description;
    std::vector<ValueRow> values;
};

std::vector<GroupRow> readActiveGroups(DbTransaction& transaction) {
    std::vector<GroupRow> groups;
    TInterfaseDataset q(transaction, "SELECT UUID,DESCRIPTION FROM USER_GROUPS WHERE STATUS = 'A'");
    for (q.Open(); !q.Eof(); q.Next())
        groups.push_back({q.FieldAsString(0), q.FieldAsString(1), {}});
    q.Close();
    // The values are read after the group query is closed, one query for each group.
    for (GroupRow& group : groups) group.values = readValues(transaction, "G", trimKey(group.key));
    return groups;
}

// Group-to-group links: (parent, child).
std::vector<std::pair<std::string, std::string>> readGroupLinks(DbTransaction& transaction) {
    std::vector<std::pair<std::string, std::string>> links;
    TInterfaseDataset q(transaction,
                        "SELECT PARENT_UUID,CHILD_UUID FROM USER_GROUPS_LINKS WHERE CHILD_KIND='G' "
                        "ORDER BY PARENT_UUID");
    for (q.Open(); !q.Eof(); q.Next()) links.emplace_back(q.FieldAsString(0), q.FieldAsString(1));
    q.Close();
    return links;
}

}  // namespace

void TCompanySecurity::LoadFromDatabase(DbTransaction& transaction) {
    auto lock = Lock();
    // The change count is taken before the first query, so a MarkChanged that comes during the
    // load leaves Stale() true.
    m_loadedChanges.store(m_changes.load());
    // The users go before the groups they point to.
    m_users.clear();
    m_groups.clear();
    m_template.clear();
    m_kinds.clear();

    // The kinds come first because the template and the group trees are built with m_kinds.
    TInterfaseDataset q(transaction,
                        "SELECT UUID,DESCRIPTION,DATA_TYPE FROM SECURITY_BASIC_KINDS ORDER BY ID");
    for (q.Open(); !q.Eof(); q.Next()) {
        AddAccessKind(q.FieldAsString(0), q.FieldAsString(2), q.FieldAsString(1));
    }
    q.Close();

    // Asks Firebird's system table whether the column exists. A COUNT gives a row even when
    // nothing matches, so no Eof check is needed.
    q.SetSQL(
        "SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME='SECURITY_ITEMS' "
        "AND RDB$FIELD_NAME='ON_SYSTEM'");
    q.Open();
    bool hasOnSystem = q.FieldAsInteger(0) > 0;
    q.Close();
    if (!hasOnSystem) {
        // An old database: the column is added, and no item is marked yet.
        q.SetSQL("ALTER TABLE SECURITY_ITEMS ADD ON_SYSTEM DESCRIPTION COLLATE ES_ES");
        q.ExecSQL();
    } else {
        BuildTemplate(readItems(transaction));
    }

    for (const GroupRow& row : readActiveGroups(transaction)) {
        applyValues(AddGroup(row.key, row.description), row.values);
    }
    // Links come after all groups because both ends are looked up in m_groups. A link to a group
    // that is not active finds nothing and is passed over, so the answer is ignored.
    for (const auto& [parent, child] : readGroupLinks(transaction)) LinkGroups(parent, child);
}

void TCompanySecurity::LoadGroupRights(TGroup& group, DbTransaction& transaction) {
    auto lock = Lock();
    // Read before the tree is reset, so a query that throws leaves the old rights in place.
    const std::vector<ValueRow> values = readValues(transaction, "G", group.GroupKey());
    group.ResetTree(m_template, m_kinds);
    applyValues(group, values);
}

void TCompanySecurity::LoadUserRights(TSecurityUser& user, DbTransaction& transaction) {
    auto lock = Lock();
    // Both queries finish before the tree or the parent groups change, so a database error leaves
    // the user as it was.
    const std::vector<ValueRow> values = readValues(transaction, "U", user.UserUUID());
    const std::vector<std::string> parents = readUserParents(transaction, user.UserUUID());
    user.ResetTree(m_template, m_kinds);
    applyValues(user, values);
    // Cleared first so that a membership deleted from the database does not linger. The parents
    // are looked up among the loaded groups, so those must be loaded before any user.
    user.ClearGroups();
    for (const std::string& key : parents) user.AddGroup(FindGroup(key));
}

void TCompanySecurity::LoadUserDefaults(TSecurityUser& user, DbTransaction& transaction) {
    TInterfaseDataset q(transaction, "SELECT \"VALUE\" FROM SYSCONFIG WHERE \"KEY\" = :KEY");
    // One dataset serves all three keys and is closed after each read so that it can be opened
    // with the next. A missing key gives an empty string.
    auto read = [&](std::string_view key) {
        q.SetParamByNameAsString("KEY", key);
        q.Open();
        std::string value = q.Eof() ? std::string() : q.FieldAsString(0);
        q.Close();
        return value;
    };
    user.DefaultCurrencyType = read("/DEFAULT_VALUES/DEFAULT_CURRENCY_TYPE");
    user.DefaultPriceList = read("/DEFAULT_VALUES/DEFAULT_PRICE_LIST");
    user.DefaultArticleConcept = read("/DEFAULT_VALUES/DEFAULT_ARTICLE_CONCEPT");
}

// --- users and sessions

std::shared_ptr<TSecurityUser> TCompanySecurity::MakeUser(const LoginAccount& account) {
    auto lock = Lock();
    auto user =
        std::make_shared<TSecurityUser>(account.UserKey, account.UserName, account.PersonName);
    // The template is copied under the lock because a reload may replace it. The new user is not
    // in m_users yet; AddUser or AttachSession puts it there.
    user->ResetTree(m_template, m_kinds);
    return user;
}

void TCompanySecurity::AddUser(std::shared_ptr<TSecurityUser> user) {
    auto lock = Lock();
    // A null user is ignored. Keys are not compared, and FindUser answers the first match.
    if (user) m_users.push_back(std::move(user));
}

std::shared_ptr<TSecurityUser> TCompanySecurity::FindUser(std::string_view userKey) const {
    auto lock = Lock();
    std::string key = trimKey(userKey);
    for (const auto& user : m_users) {
        if (user->UserUUID() == key) return user;
    }
    return nullptr;
}

std::vector<std::shared_ptr<TSecurityUser>> TCompanySecurity::Users() const {
    auto lock = Lock();
    // A copy, so the caller can walk it without the lock while users log in and out.
    return m_users;
}

std::shared_ptr<TSecurityUser> TCompanySecurity::AttachSession(
    const std::shared_ptr<TClient>& session, const LoginAccount& account,
    DbTransaction& transaction) {
    auto lock = Lock();
    // Lookup and insertion happen under one hold of the lock, so two logins of the same account at
    // once share one user.
    std::shared_ptr<TSecurityUser> user = FindUser(account.UserKey);
    if (!user) {
        user = MakeUser(account);
        LoadUserDefaults(*user, transaction);
        LoadUserRights(*user, transaction);
        // Listed only after both loads succeeded: if either throws, neither the list nor the
        // session has changed.
        m_users.push_back(user);
    }
    // A session never stays in the list of a user it no longer holds.
    if (std::dynamic_pointer_cast<TSecurityUser>(session->User()) != user) DetachSession(*session);
    // When the session already holds this user, for example on a second login, it is taken out
    // first so that it is not listed twice.
    user->RemoveClient(session.get());
    user->AddClient(session);
    session->SetUser(user);
    return user;
}

std::shared_ptr<TSecurityUser> TCompanySecurity::DetachSession(TClient& session) {
    auto lock = Lock();
    auto user = std::dynamic_pointer_cast<TSecurityUser>(session.User());
    if (!user) return nullptr;
    // A session may hold a user that is not in this company's list. Then nothing is changed and
    // the answer is null.
    auto it = std::find(m_users.begin(), m_users.end(), user);
    if (it == m_users.end()) return nullptr;
    user->RemoveClient(&session);
    // The iterator is still good because RemoveClient touches only the user's own list. The local
    // shared pointer keeps the user alive after the erase, so it can still be returned.
    if (user->ClientCount() == 0) m_users.erase(it);
    session.SetUser(nullptr);
    return user;
}

void TCompanySecurity::ExportRights(const TSecurityUser& user, protocol::MemTable& table) const {
    auto lock = Lock();
    exportAccountRights(user, table);
}

bool TCompanySecurity::HasRight(const TSecurityUser& user, std::string_view itemKey,
                                std::string_view kindKey) const {
    auto lock = Lock();
    const TSecurityTask* node = user.FindTask(itemKey);
    if (!node) return false;
    // The kind's index is found on the item and reused on every node above it, which relies on all
    // nodes of a tree having their kinds in the same order.
    const int kind = node->KindIndex(kindKey);
    if (kind < 0) return false;
    // Walks from the item up to the root and stops at the first refusal. With C under B under A, a
    // grant on C and A but not on B answers false.
    for (; node; node = node->Parent()) {
        if (!node->IsGranted(kind)) return false;
    }
    return true;
}

// Joins the first two columns of each row: rows (a, 1) and (b, 2) give the lines a=1 and b=2. Row
// order counts, so the same rows in another order give another text.
std::string rightsFingerprint(protocol::MemTable& table) {
    std::string text;
    for (table.first(); !table.eof(); table.next()) {
        text += table.asString(0);
        text += '=';
        text += table.asString(1);
        text += '\n';
    }
    // The walk moved the table's cursor to the end; it goes back to the first row for the next
    // reader.
    table.first();
    return text;
}

// Reads everything, rebuilds template, groups and users in that order, then pushes, all under one
// hold of the lock. The access kinds are not read again; those loaded at company start stay.
int TCompanySecurity::ReloadAndSendRights(DbTransaction& transaction, RightsSend send) {
    auto lock = Lock();
    // Remembered here but stored only after the trees are rebuilt. If it is 7 now and MarkChanged
    // makes it 8 during the reads, 7 is stored and Stale() stays true; if a query throws, nothing
    // is stored.
    const uint64_t changes = m_changes.load();
    // Everything is read before anything changes.
    const std::vector<SecurityItemRow> items = readItems(transaction);
    const std::vector<GroupRow> groupRows = readActiveGroups(transaction);
    const auto links = readGroupLinks(transaction);
    struct UserRows {
        std::vector<ValueRow> values;
        std::vector<std::string> parents;
    };
    // Matched to m_users by position, which holds because the lock keeps the list from changing
    // until the rows are applied.
    std::vector<UserRows> userRows;
    for (const auto& user : m_users) {
        userRows.push_back({readValues(transaction, "U", user->UserUUID()),
                            readUserParents(transaction, user->UserUUID())});
    }

    // The old groups stay alive until no user refers to them any more.
    std::vector<std::unique_ptr<TGroup>> oldGroups;
    // The swap also leaves m_groups empty for AddGroup to fill. The old groups are destroyed on
    // return, so a TGroup pointer taken before the reload must be looked up again.
    oldGroups.swap(m_groups);
    BuildTemplate(items);
    for (const GroupRow& row : groupRows)
        applyValues(AddGroup(row.key, row.description), row.values);
    for (const auto& [parent, child] : links) LinkGroups(parent, child);
    for (size_t i = 0; i < m_users.size(); ++i) {
        TSecurityUser& user = *m_users[i];
        user.ResetTree(m_template, m_kinds);
        applyValues(user, userRows[i].values);
        user.ClearGroups();
        for (const std::string& key : userRows[i].parents) user.AddGroup(FindGroup(key));
    }

    m_loadedChanges.store(changes);
    // The first reload is round 1, which leaves 0 free to mean that no reload has pushed to the
    // user. Adding and storing separately is enough because the round is written only under the
    // lock.
    const uint64_t round = m_round.load() + 1;
    m_round.store(round);
    int reached = 0;
    for (const auto& user : m_users) {
        protocol::TClientServerMessage push;
        push.Code = reply::kPush;
        push.SetAsString(field::kServer, "SECURITY_UPDATE_CLIENT");
        exportAccountRights(*user, push.Dataset(0));
        std::string sent = rightsFingerprint(push.Dataset(0));
        // A push is left out only when the rights are unchanged and send also skips the user's
        // last round. Changed rights are pushed whatever send says.
        if (sent == user->SentRights && send.Skips(user->SentRound)) continue;
        user->SentRights = std::move(sent);
        user->SentRound = round;
        // Counts users, not sessions: a user reached on three sessions adds 1, and one with no
        // reachable session adds 0.
        reached += user->SendToClients(push) > 0 ? 1 : 0;
    }
    return reached;
}

}  // namespace server::core
