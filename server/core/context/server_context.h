#pragma once
// ServerContext: the process-wide collaborators a request reaches: the
// companies, the client sessions, the peer nodes, the command registry, the
// request engine and the journal switch. Start-up creates each of them once
// (ServerRuntime) and hands this context to the engine and, through the
// dispatcher, to every server object; tests build their own. Nothing here
// is a global.
// Ownership: the context refers to objects it does not own; they outlive
// every request. Threads: the referred objects are thread-safe; the flag
// and the INI file's path are fixed before the first request.

#include <filesystem>

namespace server::core {

class TCompanyStructures;
class SessionList;
class NodeList;
class ServerObjectRegistry;
class TProcessManager;

struct ServerContext {
    TCompanyStructures& companies;
    SessionList& sessions;
    NodeList& nodes;
    ServerObjectRegistry& registry;
    // The request engine; none when a test runs the dispatcher alone.
    TProcessManager* engine = nullptr;
    // ENALBE_LOG of the server's INI file: journal writes in the log databases.
    bool logDatabaseEnabled = false;
    // The server's INI file, for the keys commands read from it on each
    // request (MODELO_REPORTE); empty when the server has none.
    std::filesystem::path iniFile = {};
};

}  // namespace server::core
