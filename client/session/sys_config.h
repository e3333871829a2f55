#pragma once
// TSysConfig: the client's picture of the logged-in session (who, on which
// computer, company and branch), the defaults the server proposed, the
// permission table every window consults, and the per-scope settings it
// loads from and posts to the server's configuration store (see
// sys_config_cache.h).
//
// One per connection: SysConfigOf(client) makes it on first use as a child
// of the connection (freed with it) and hooks it to the connection's
// SECURITY_UPDATE_CLIENT pushes, which replace the permission table and
// then tell every live control object. Main thread only.

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "protocol/mem_table.h"

namespace client {

class TBaseClient;
class TSysConfigCache;
struct RegistryNode;

inline constexpr char kAdministratorPersonId[] = "USR_ADMIN";

struct TDefaultValue {
    std::string EntityName;
    std::string UUID;
    std::string Description;
};

enum class TSysConfigScope : uint8_t {
    System = 0,
    CurrentUser = 1,
    CurrentComputer = 2,
    Users = 3,
    Computers = 4,
};
// "SYSTEM", "CURRENT_USER", "CURRENT_COMPUTER", "USERS", "COMPUTERS".
std::string ScopeName(TSysConfigScope scope);

class TSysConfig final : public QObject {
    Q_OBJECT
  public:
    explicit TSysConfig(TBaseClient* client);
    ~TSysConfig() override;
    TSysConfig(const TSysConfig&) = delete;
    TSysConfig& operator=(const TSysConfig&) = delete;

    std::string PersonID;
    std::string UserName;
    std::string Computer;
    std::string SessionID;
    std::string CurrencyUUID;
    std::string CurrencyMask;
    std::string BranchID;
    std::string BranchName;
    int Company = -1;
    int Branch = -1;

    TDefaultValue& AddDefaultValue(const std::string& entity, const std::string& uuid,
                                   const std::string& description);
    // The first default of that entity (exact name), or nullptr.
    const TDefaultValue* FindDefaultValue(const std::string& entity) const;
    const std::vector<TDefaultValue>& DefaultValues() const { return m_defaults; }
    void ClearDefaultValues() { m_defaults.clear(); }

    bool IsAdministrator() const;
    // The administrator and an empty item key pass; otherwise the item's row
    // of the permission table must list the access name exactly.
    bool HasAccess(const std::string& itemKey, const std::string& accessName) const;
    // Takes the table (nullptr: none).
    void SetPermissions(std::unique_ptr<protocol::MemTable> table);
    const protocol::MemTable* Permissions() const { return m_permissions.get(); }

    // A new cache of the scope loaded from the server (SYSCONFIG_LOAD); the
    // caller owns it. Empty (but for the default filter) when the load fails.
    std::unique_ptr<TSysConfigCache> LoadCache(TSysConfigScope scope, const std::string& path);
    // Fills RegistryCache and the tree (SYSCONFIG_ALL); the tree gets
    // CONFIG with SYSTEM, USERS and COMPUTERS under it whatever the answer.
    void LoadRegistryTree(RegistryNode& root);
    TSysConfigCache* RegistryCache() { return m_registryCache.get(); }
    void FreeRegistryCache();

    // Logout: the person, user and computer forgotten, company and branch -1,
    // the registry cache freed.
    void ClearSession();
    // A new login: the previous user's session, defaults and permissions go.
    void ResetForLogin();

    TBaseClient* Client() const { return m_client; }

  private:
    TBaseClient* m_client;
    std::vector<TDefaultValue> m_defaults;
    std::unique_ptr<protocol::MemTable> m_permissions;
    std::unique_ptr<TSysConfigCache> m_registryCache;
};

// Whether the ";"-separated list holds the name exactly.
bool AccessListContains(std::string_view list, std::string_view accessName);

// The session of that connection, made on first use.
TSysConfig& SysConfigOf(TBaseClient& client);

}  // namespace client
