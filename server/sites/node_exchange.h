#pragma once
// The exchange of journal messages between two nodes joined by an
// on-demand link, over the node port.
//
// Node login (SERVERLOGIN, the one command a node may send before it has
// logged in): the calling node names itself (NODE_UUID) and the link
// (LINK_UUID) and proves the link's secret, its CONNECTION_PASSWORD as
// typed on this side's link row, without sending it:
//   1. SERVERLOGIN NODE_UUID, LINK_UUID ─► CHALLENGE (random, one use)
//   2. SERVERLOGIN NODE_UUID, LINK_UUID, PROOF = HMAC-SHA256(secret,
//      "C|" challenge "|" caller node "|" link), CLIENT_CHALLENGE
//      ─► NODE_UUID (this node) and SERVER_PROOF = HMAC-SHA256(secret,
//      "S|" client challenge "|" this node "|" link), so the caller knows
//      it reached a holder of the secret too.
// The link must be live, join the caller's node and this company's node,
// and have a secret. The first step finds the link's company by asking all
// companies at once (link_owner_search.h): a company whose database does
// not answer holds up no hello for another company's link. Proofs are compared in constant time;
// failures are throttled per company and link and per peer address like user logins, and every
// refusal reads the same.
//
// After login the peer may read this node's journal (NODE_JOURNAL_READ:
// a cursor in, one bounded batch out, leaving out what came from the peer),
// ask the position this node keeps for it (NODE_JOURNAL_POSITION), and
// hand over a batch of its own journal (NODE_JOURNAL_APPLY: each entry
// replayed here once, under its source identity; the answer lists each
// entry's result; the position moves with the commits; a failure that
// stops the batch, or a position that cannot be written, answers code 4
// with the results of what was handled before it). Each side records
// what it received as soon as the batch is handled, whatever happens to
// the position after it, and, from the other's report (the answer to a
// batch it sent, or the next request after a batch it was pulled, handed
// over on its own when the exchange stops), what it sent, with the result
// there (NODE_EXCHANGE_LOG).
//
// REMOTE_CONECTION_DO_CONNECT_ONDEMAND (a user's request or the link's
// auto-connect task): finds the live on-demand link between this company's
// node and REMOTE_NODE_UUID, connects to REMOTE_NODE_URL (or the link's
// SERVER_NETWORK_NAME; port 6501 unless given), logs in with the link's
// secret as stored here (the request's PASSWORD is not needed), pulls the
// peer's journal since this node's position for it, then pushes this
// node's journal since the peer's position for this node, batch by batch.
// Progress (code 999) after every batch. The reply, success or not, holds
// MESSAGES_PROCESSED/_OK/_ERROR (received and replayed here),
// REMOTE_MESSAGES_PROCESSED/_OK/_ERROR (sent and replayed there; entries
// either side knew already are not counted) and PROCESS_DATETIME (the
// start of the exchange). A break keeps what was committed; the next
// exchange resumes there. Every database call of the exchange, at either
// node, waits at most the exchange's TimeOut (60 s when it names none, as
// the auto-connect task; a replayed change gets its own request's TimeOut
// when that is longer). A change neither applied nor refused (no answer
// within the bound, held by another transaction past the lock wait, no
// memory: journal_replay.h) is no refusal: the exchange stops there, its
// error names the change and why, the replaying side lists it among its
// processed messages as not processed with the reason, and that change and
// the ones after it wait for the next exchange. One exchange per link
// at a time in a process. A failure reaches the user in Spanish
// (ERROR_MSG): the database's and the system's own texts (a refused
// connection, say) go to the debug log.
//
// Threads: the commands run on the engine's workers; SitesState is shared
// by them (its members are thread-safe).

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "server/core/objects/base_server.h"
#include "server/security/login_throttle.h"

namespace server::core {
class TCompanyStructure;
}

namespace server::sites {

// The node login's proof: HMAC-SHA256 under the link's secret of
// role "|" challenge "|" node "|" link, in lower-case hex (role 'C' for the
// calling node, 'S' for the answering one).
std::string linkProof(const std::string& secret, char role, const std::string& challenge,
                      const std::string& node, const std::string& link);

// What the sites commands share in one server: the node-login throttle and
// the links whose exchange runs in this process. (The replay of a batch
// runs under a lock the company holds in this process; an entry is applied
// once per company whatever the process, by its key in the company's
// database: see applyEntry.)
class SitesState {
  public:
    SitesState();
    server::accounts::LoginThrottle& Throttle() { return *m_throttle; }
    // False when an exchange of that link runs already.
    bool BeginExchange(const std::string& link);
    void EndExchange(const std::string& link);

  private:
    std::unique_ptr<server::accounts::LoginThrottle> m_throttle;
    std::mutex m_mutex;
    std::set<std::string> m_running;  // guarded by m_mutex
};

class TServerObjectSERVERLOGIN final : public server::core::TBaseServer {
  public:
    explicit TServerObjectSERVERLOGIN(std::shared_ptr<SitesState> state)
        : m_state(std::move(state)) {}
    void Execute() override;

  private:
    std::shared_ptr<SitesState> m_state;
};

class TServerObjectNODE_JOURNAL_READ final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

class TServerObjectNODE_JOURNAL_POSITION final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

class TServerObjectNODE_JOURNAL_APPLY final : public server::core::TBaseServer {
  public:
    explicit TServerObjectNODE_JOURNAL_APPLY(std::shared_ptr<SitesState> state)
        : m_state(std::move(state)) {}
    void Execute() override;

  private:
    std::shared_ptr<SitesState> m_state;
};

class TServerObjectREMOTE_CONECTION_DO_CONNECT_ONDEMAND final : public server::core::TBaseServer {
  public:
    explicit TServerObjectREMOTE_CONECTION_DO_CONNECT_ONDEMAND(std::shared_ptr<SitesState> state)
        : m_state(std::move(state)) {}
    void Execute() override;

  private:
    std::shared_ptr<SitesState> m_state;
};

}  // namespace server::sites
