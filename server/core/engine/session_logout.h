#pragma once
// logoutDisconnectedSession: the end of a session whose connection closed,
// or that the shut-down closes. A session still logged in is logged out
// through the LOGOUT command when one is registered (its life as any
// request's, see server_object_life.h: journaled, nothing replied or
// pushed); whatever LOGOUT did, the session then leaves its user and its
// company's security cache. One logout of a session at a time (its own
// LogoutLock), and only of a session still logged in, so the close handler
// and the shut-down may both reach one session; the logouts of different
// sessions share no lock.
// It waits for the company's database (up to LOGOUT's bound): the listener
// queues it as its company's work (TProcessManager::AddLogoutJob), never
// running it in a connection's I/O thread.
// Threads: any thread. Never throws.

#include <memory>

namespace server::core {

class TClient;
struct ServerContext;

void logoutDisconnectedSession(ServerContext& context, const std::shared_ptr<TClient>& session);

}  // namespace server::core
