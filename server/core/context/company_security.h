#pragma once
// TCompanySecurity: one company's security caches: the basic access kinds,
// the template of the permission tree, the active user groups with their
// values and parent links, and the logged-in users (TSecurityUser). Every
// company holds its own (TCompanyStructure::Security), so a user logged
// into one company never sees rights loaded from another.
//
// Loading at company start (LoadFromDatabase, in the start transaction after
// the schema upgrade): access kinds by ID; the items of the common set F and
// of this system P, read whole and then linked by parent key (so a child
// whose ID is below its parent's is kept; an item whose parent is missing,
// or that sits in a cycle, is left out); the active groups with their
// values; the group-to-group links.
//
// Users: LOGIN (and REMOTEDB_LOGIN) call AttachSession, which shares the
// TSecurityUser of an account already logged in (its rights are not
// reloaded) or creates one and loads its values; LOGOUT calls
// DetachSession, which frees the user with its last session. The rights go
// to the client as the PermissionTable dataset (ExportRights); the server
// checks a request against the same resolution (HasRight). After a
// committed change of the permission data, ReloadAndSendRights reads the
// items, groups and every logged-in user again and pushes their rights.
//
// Threads: one recursive lock per company guards the lists and every tree
// (the trees are rebuilt by a reload while sessions export and check
// theirs).
// Every member takes it; callers that need several steps to be atomic (the
// lookup of a user through the export of its rights) hold Lock() around
// them. Lock order: this lock, then a user's sessions lock, then a
// session's send lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/mem_table.h"
#include "server/core/context/rights_send.h"
#include "server/core/context/security_tree.h"
#include "server/core/context/user.h"

namespace server::db {
class DbTransaction;
}

namespace server::core {

class TClient;
class TCompanySecurity;

// A logged-in account: the request road's TUser with its permission tree,
// its parent groups, its sessions and the retail defaults read at login.
class TSecurityUser final : public TUser, public TSecurityAccount {
  public:
    TSecurityUser(std::string userKey, std::string userName, std::string personName);

    const std::string& PersonName() const { return m_personName; }
    std::string DefaultCurrencyType;
    std::string DefaultPriceList;
    std::string DefaultArticleConcept;

    void AddClient(const std::shared_ptr<TClient>& session);
    // Answers whether the session was held.
    bool RemoveClient(const TClient* session);
    int ClientCount() const;
    std::vector<std::shared_ptr<TClient>> Clients() const;
    // Sends the message to every session of the user, each under its send
    // lock; a session whose connection is gone is skipped. Answers the
    // number reached.
    int SendToClients(const protocol::TClientServerMessage& message) const;

    // The rights last sent to the user's sessions (the login's or a push's
    // PermissionTable, as rightsFingerprint gives it), and the round of the
    // reload that last pushed them (0: none; a login sets no round);
    // guarded by the company's security lock.
    std::string SentRights;
    uint64_t SentRound = 0;

  private:
    const std::string m_personName;
    mutable std::mutex m_clientsMutex;
    std::vector<std::weak_ptr<TClient>> m_clients;  // guarded by m_clientsMutex
};

// One row of SECURITY_ITEMS as the template is built from it.
struct SecurityItemRow {
    std::string Key;
    std::string Description;
    std::string ParentKey;  // empty: a root
};

// The account a login found in USERS/PERSONS.
struct LoginAccount {
    std::string UserKey;     // USERS.UUID
    std::string UserName;    // as typed at login
    std::string PersonName;  // PERSONS.NAME
};

// The rows of a PermissionTable as one text, to tell two exports apart.
std::string rightsFingerprint(protocol::MemTable& table);

class TCompanySecurity {
  public:
    TCompanySecurity() = default;
    TCompanySecurity(const TCompanySecurity&) = delete;
    TCompanySecurity& operator=(const TCompanySecurity&) = delete;

    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(m_mutex);
    }

    // --- company start
    // Runs every loading step on the transaction (which stays open; the
    // caller commits). Replaces whatever was loaded before. Throws
    // server::db errors.
    void LoadFromDatabase(server::db::DbTransaction& transaction);

    // --- building blocks (the loader's, and tests')
    void AddAccessKind(std::string kindKey, std::string dataType, std::string description);
    const std::vector<TSecurityAccessKind>& AccessKinds() const { return m_kinds; }
    // Replaces the template by the rows, linked by parent key in row order.
    void BuildTemplate(const std::vector<SecurityItemRow>& rows);
    const std::vector<std::unique_ptr<TSecurityTask>>& Template() const { return m_template; }
    // A new group with a fresh copy of the template.
    TGroup& AddGroup(std::string groupKey, std::string description);
    TGroup* FindGroup(std::string_view groupKey) const;
    int GroupCount() const;
    TGroup* Group(int i) const;
    // Child group gets the parent group; false when either is not loaded.
    bool LinkGroups(std::string_view parentKey, std::string_view childKey);

    // --- values
    // Rebuilds the group's tree from the template and loads its values.
    void LoadGroupRights(TGroup& group, server::db::DbTransaction& transaction);
    // Rebuilds the user's tree, loads its values and its parent groups.
    void LoadUserRights(TSecurityUser& user, server::db::DbTransaction& transaction);
    // The three SYSCONFIG defaults of a new user.
    static void LoadUserDefaults(TSecurityUser& user, server::db::DbTransaction& transaction);
    // A user made here with an empty tree (for tests and for loaders that
    // set the values themselves): tree from the template, no values.
    std::shared_ptr<TSecurityUser> MakeUser(const LoginAccount& account);

    // --- sessions
    // The user of that key when logged in already (the session is added to
    // it; nothing is reloaded), else a new user with its defaults and rights
    // loaded on the transaction, added to the user list. A session that held
    // another user of this company is first taken out of it. The session's
    // user is set. Throws server::db errors (nothing is attached then).
    std::shared_ptr<TSecurityUser> AttachSession(const std::shared_ptr<TClient>& session,
                                                 const LoginAccount& account,
                                                 server::db::DbTransaction& transaction);
    // Takes the session out of its user; the user leaves the list with its
    // last session. The session's user is cleared. Answers the user the
    // session held (none when it held none of this company's).
    std::shared_ptr<TSecurityUser> DetachSession(TClient& session);
    std::shared_ptr<TSecurityUser> FindUser(std::string_view userKey) const;
    std::vector<std::shared_ptr<TSecurityUser>> Users() const;
    // Adds a user made elsewhere (MakeUser) to the list.
    void AddUser(std::shared_ptr<TSecurityUser> user);

    // The PermissionTable of the user, resolved now.
    void ExportRights(const TSecurityUser& user, protocol::MemTable& table) const;
    // Whether the user holds the right (item key, basic kind key) as the
    // PermissionTable would list it: granted on the item and on every item
    // above it. An item or a kind that is not in the tree is not held.
    bool HasRight(const TSecurityUser& user, std::string_view itemKey,
                  std::string_view kindKey) const;
    // After a committed change of access values, items, groups or
    // memberships (SECURITY_UPDATE, the item, user and group commands): the
    // template of the item tree, the active groups (new ones join the list,
    // deleted ones leave it) with their values and group links, then every
    // logged-in user's values and groups, all read
    // on the transaction first and applied after, so a database error
    // leaves every tree as it was (and raises). Then each user's sessions
    // get the push SECURITY_UPDATE_CLIENT with the user's new
    // PermissionTable, as `send` chooses them (each session gets one push
    // of a change, whichever of the command's reload and the one for the
    // change heard from the database comes first). Answers the number of
    // users reached.
    int ReloadAndSendRights(server::db::DbTransaction& transaction,
                            RightsSend send = RightsSend::All());
    // The round of the last reload (0 before the first).
    uint64_t Round() const { return m_round.load(); }

    // The permission data changed in the database (heard from its event):
    // what is loaded is stale until the next reload begins.
    void MarkChanged() { m_changes.fetch_add(1); }
    bool Stale() const { return m_changes.load() != m_loadedChanges.load(); }

  private:
    // Changes heard, and the count a load began at (read before it reads).
    std::atomic<uint64_t> m_changes{0};
    std::atomic<uint64_t> m_loadedChanges{0};
    std::atomic<uint64_t> m_round{0};  // written under m_mutex
    mutable std::recursive_mutex m_mutex;
    std::vector<TSecurityAccessKind> m_kinds;                // guarded by m_mutex
    std::vector<std::unique_ptr<TSecurityTask>> m_template;  // guarded by m_mutex
    std::vector<std::unique_ptr<TGroup>> m_groups;           // guarded by m_mutex
    std::vector<std::shared_ptr<TSecurityUser>> m_users;     // guarded by m_mutex
};

}  // namespace server::core
