#pragma once
// The system objects a client may use before it logs in: SYSTEM_INFO (the
// company list of this server with its version and computer texts, shown in
// the login dialog) and SERVER_TIMESTAMP (the server's clock).
//
// The version and computer texts are the server's own, set once at start-up
// (SetServerTexts) before the listeners open, read by every SYSTEM_INFO.
// Threads: the texts are guarded by a lock. Neither object touches a
// database or waits, so both are registered to run inline (in the thread
// that read the request, see CommandRun).

#include <string>

#include "server/core/objects/base_server.h"

namespace server::core {

struct ServerTexts {
    std::string VersionText;       // "Versión: ..." as shown in the window
    std::string ComputerNameText;  // "Equipo: " + host name
};
void setServerTexts(ServerTexts texts);
ServerTexts getServerTexts();

// SYSTEM_INFO: stream 0 the company list (Key, CompanyName, PersonName) of
// every company in list order; SERVER_VERSION and COMPUTER_NAME. The names
// come from each company's structure, which holds them from its start and
// refreshes them after a write that changes them: no database work here.
class TServerObjectSYSTEM_INFO final : public TBaseServer {
  public:
    void Execute() override;
};

// SERVER_TIMESTAMP: TIMESTAMP, the server's current date and time.
class TServerObjectSERVER_TIMESTAMP final : public TBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
