#pragma once
// The system objects a client may use before it logs in: SYSTEM_INFO (the
// company list of this server with its version and computer texts, shown in
// the login dialog) and SERVER_TIMESTAMP (the server's clock).
//
// The version and computer texts are the server's own, set once at start-up
// (SetServerTexts) before the listeners open, read by every SYSTEM_INFO.
// Threads: the texts are guarded by a lock; the objects run in workers.

#include <string>

#include "server/core/objects/db_base_server.h"

namespace server::core {

struct ServerTexts {
    std::string VersionText;       // "Versión: ..." as shown in the window
    std::string ComputerNameText;  // "Equipo: " + host name
};
void setServerTexts(ServerTexts texts);
ServerTexts getServerTexts();

// SYSTEM_INFO: stream 0 the company list (Key, CompanyName, PersonName) of
// every company in list order; SERVER_VERSION and COMPUTER_NAME. Holds a
// transaction of every company whatever the session's company.
class TServerObjectSYSTEM_INFO final : public TDbReadOnlyBaseServer {
  public:
    bool AcquireConnections() override;
    void Execute() override;
};

// SERVER_TIMESTAMP: TIMESTAMP, the server's current date and time.
class TServerObjectSERVER_TIMESTAMP final : public TBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
