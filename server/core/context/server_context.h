#pragma once
// ServerContext: the process-wide collaborators a request reaches: the
// companies, the client sessions, the peer nodes, the command registry, the
// request engine and the journal switch. Start-up creates each of them once
// (ServerRuntime) and hands this context to the engine and, through the
// dispatcher, to every server object; tests build their own. Nothing here
// is a global.
// Ownership: the context refers to objects it does not own; they outlive
// every request. Threads: the referred objects are thread-safe; the flag is
// fixed before the first request.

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
};

}  // namespace server::core
