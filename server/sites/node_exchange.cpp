#include "server/sites/node_exchange.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <utility>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "protocol/message_fields.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/company_structures.h"
#include "server/core/context/server_node.h"
#include "server/core/context/session_connection.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/db_error.h"
#include "server/core/engine/server_object_life.h"
#include "server/sites/exchange_error.h"
#include "server/sites/link_owner_search.h"
#include "server/sites/node_exchange_store.h"
#include "server/sites/node_peer_client.h"

namespace server::sites {

using namespace std::chrono_literals;
using server::core::TCompanyStructure;
namespace reply = protocol::reply;

namespace {

constexpr const char* kRefusedText = "Nodo no autorizado.";
constexpr auto kConnectTimeout = 15s;
constexpr auto kCallTimeout = 120s;
// The bound of every database call of an exchange that names none (the
// automatic one): room for a slow call of a batch, well below the wait for
// a batch's answer.
constexpr auto kAutomaticBound = 60s;

// How long each database call of the exchange may wait for its answer, on
// either side: the TimeOut the exchange was asked with (the calling side
// hands it to the other with every request), or kAutomaticBound. A replay
// runs within it, or within its own request's TimeOut when longer (the
// table of roads in call_bound.h); a database slower than that is given up
// and the exchange stops there, to go on at the next one.
std::chrono::seconds exchangeBound(const protocol::TClientServerMessage& request) {
    const int seconds = request.GetAsInteger(protocol::field::kTimeOut);
    return seconds >= 1 ? std::chrono::seconds(seconds) : kAutomaticBound;
}

std::string hexText(const unsigned char* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

std::string randomChallenge() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw ExchangeError("Sin fuente de azar");
    }
    return hexText(bytes.data(), bytes.size());
}

bool sameProof(const std::string& expected, const std::string& given) {
    return !expected.empty() && expected.size() == given.size() &&
           CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

// What the user reads of a failure that stopped an exchange (ISO-8859-1):
// the Spanish text of a database error or of the exchange's own failures;
// anything else (the library's or the system's text) stays in the log.
std::string failureTextOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const server::db::DbError& e) {
        protocol::WriteDebugLog(std::string("Intercambio con el nodo: ") + e.what());
        return server::core::databaseFailureText(e);
    } catch (const ExchangeError& e) {
        return e.what();
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Intercambio con el nodo: ") + e.what());
    } catch (...) {
        protocol::WriteDebugLog("Intercambio con el nodo: excepcion desconocida");
    }
    return protocol::utf8ToLatin1(
        "error interno del servidor; el detalle quedó en el registro del servidor.");
}

}  // namespace

// ---- the proof

std::string linkProof(const std::string& secret, char role, const std::string& challenge,
                      const std::string& node, const std::string& link) {
    const std::string data = std::string(1, role) + "|" + challenge + "|" + node + "|" + link;
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(),
              &length)) {
        throw ExchangeError("HMAC fallido");
    }
    return hexText(mac.data(), length);
}

// ---- shared state

SitesState::SitesState() : m_throttle(std::make_unique<server::accounts::LoginThrottle>()) {}

bool SitesState::BeginExchange(const std::string& link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running.insert(link).second;
}

void SitesState::EndExchange(const std::string& link) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running.erase(link);
}

// ---- the node side

void TServerObjectSERVERLOGIN::Execute() {
    const auto& node = Node();
    if (!node) RaiseError(reply::kFailed, kRefusedText);
    const protocol::TClientServerMessage& request = Request();
    // Keys are 22 characters: anything longer names nothing.
    auto key = [&](const char* name) {
        std::string text = protocol::trimSpaces(request.GetAsString(name));
        return text.size() > 22 ? std::string() : text;
    };
    const std::string callerNode = key("NODE_UUID");
    const std::string link = key("LINK_UUID");
    const std::string proof = request.GetAsString("PROOF");

    if (proof.empty()) {
        server::core::NodePeer candidate;
        candidate.NodeUUID = callerNode;
        candidate.LinkUUID = link;
        if (!callerNode.empty() && !link.empty()) {
            candidate.Company = findLinkOwner(Context().companies, callerNode, link);
        }
        const std::string challenge = randomChallenge();
        node->SetChallenge(challenge, candidate);
        Reply().SetAsString("CHALLENGE", challenge);
        Reply().Code = reply::kSuccess;
        return;
    }

    // A proof starts a new login: whoever the connection was is forgotten.
    node->SetLoggedIn(false);
    node->SetPeer({});
    auto [challenge, candidate] = node->TakeChallenge();
    const std::string address = node->Connection().peerAddress();
    const std::string peer = server::core::peerHostKey(address);
    const std::string throttleKey =
        (candidate.Company ? candidate.Company->Key() : std::string("?")) + "/" + link;
    server::accounts::LoginThrottle& throttle = m_state->Throttle();
    if (!throttle.allows(throttleKey, peer)) RaiseError(reply::kFailed, kRefusedText);

    bool accepted = false;
    std::string secret;
    if (!challenge.empty() && candidate.Company && candidate.NodeUUID == callerNode &&
        candidate.LinkUUID == link) {
        const auto stored =
            findLink(*candidate.Company, candidate.Company->NodeUUID(), callerNode, link);
        if (stored && !stored->Password.empty()) {
            secret = stored->Password;
            accepted = sameProof(linkProof(secret, 'C', challenge, callerNode, link), proof);
        }
    }
    if (!accepted) {
        throttle.recordFailure(throttleKey, peer);
        protocol::WriteDebugLog("Inicio de sesion de nodo rechazado: " + callerNode + " desde " +
                                address);
        RaiseError(reply::kFailed, kRefusedText);
    }
    throttle.recordSuccess(throttleKey, peer);
    node->SetPeer(candidate);
    node->SetLoggedIn(true);
    const std::string& ownNode = candidate.Company->NodeUUID();
    Reply().SetAsString("NODE_UUID", ownNode);
    Reply().SetAsString(
        "SERVER_PROOF",
        linkProof(secret, 'S', request.GetAsString("CLIENT_CHALLENGE"), ownNode, link));
    Reply().Code = reply::kSuccess;
}

namespace {

// The logged-in peer of a node request; raises for anything else.
server::core::NodePeer requirePeer(const std::shared_ptr<server::core::TServerNode>& node) {
    if (!node || !node->LoggedIn()) throw std::runtime_error(kRefusedText);
    server::core::NodePeer peer = node->Peer();
    if (!peer.Company || peer.NodeUUID.empty()) throw std::runtime_error(kRefusedText);
    return peer;
}

}  // namespace

namespace {

// Records what the peer reports of the entries it pulled from here.
void recordPulledReport(protocol::TClientServerMessage& request,
                        const server::core::NodePeer& peer) {
    const std::vector<ProcessedRow> rows = decodeProcessed(request, 0);
    try {
        recordProcessed(*peer.Company, peer.NodeUUID, 'S', rows);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Mensajes enviados sin registrar: ") + e.what());
    }
}

}  // namespace

void TServerObjectNODE_JOURNAL_READ::Execute() {
    server::db::CallBoundScope bound(exchangeBound(Request()));
    const server::core::NodePeer peer = requirePeer(Node());
    recordPulledReport(Request(), peer);
    const ExchangeCursor cursor = takeCursor(Request());
    if (Request().GetAsBoolean("COUNT")) {
        Reply().SetAsString(
            "REMAINING", std::to_string(countJournalAfter(*peer.Company, cursor, peer.NodeUUID)));
    }
    JournalBatch batch = readJournalBatch(*peer.Company, cursor, peer.NodeUUID);
    encodeBatch(batch.Entries, Reply());
    Reply().SetAsBoolean("MORE", batch.More);
    Reply().Code = reply::kSuccess;
}

void TServerObjectNODE_JOURNAL_POSITION::Execute() {
    server::db::CallBoundScope bound(exchangeBound(Request()));
    const server::core::NodePeer peer = requirePeer(Node());
    recordPulledReport(Request(), peer);
    putCursor(startCursor(*peer.Company, peer.NodeUUID), Reply());
    Reply().Code = reply::kSuccess;
}

namespace {

// The company's replay lock: one replay of node messages at a time.
struct ReplayLock final : server::core::TCompanyExtension {
    std::mutex mutex;
};

std::mutex& replayLockOf(TCompanyStructure& company) {
    return static_cast<ReplayLock&>(
               company.Extension("node-exchange-replay",
                                 [] { return std::make_unique<ReplayLock>(); }))
        .mutex;
}

struct BatchResult {
    int Applied = 0;
    int Failed = 0;
    std::vector<std::pair<std::string, char>> Results;  // UUID, 'A'/'F'/'K'
    std::vector<ProcessedRow> Processed;
    // The failure that stopped the batch or the move of the position;
    // what was handled before it is counted and recorded all the same.
    std::exception_ptr Stopped;
};

// Replays the batch into the company under the company's replay lock,
// records what was applied or refused (the processed-messages report),
// then moves the position for the peer past what was handled. A database
// failure that stops the batch, or a position that cannot be written,
// is answered in Stopped, after the record.
BatchResult replayBatch(server::core::ServerContext& context, TCompanyStructure& company,
                        const std::string& peerNode, std::vector<ExchangeEntry>& entries) {
    BatchResult result;
    std::lock_guard<std::mutex> lock(replayLockOf(company));
    const ExchangeEntry* handled = nullptr;
    try {
        for (ExchangeEntry& entry : entries) {
            ApplyOutcome outcome = applyEntry(context, company, entry, peerNode);
            if (outcome.Result == ApplyResult::Later) {
                // Neither applied nor refused: the batch stops before it,
                // and the operator finds it among the processed messages,
                // not processed, with the reason.
                try {
                    recordProcessed(
                        company, peerNode, 'R',
                        {{entry.Source.UUID, entry.Source.BranchUUID, entry.UpdateKind,
                          entry.Description, false,
                          protocol::utf8ToLatin1("Sin aplicar: ") + outcome.Reason +
                              protocol::utf8ToLatin1("; queda para la próxima conexión.")}});
                } catch (const std::exception& e) {
                    protocol::WriteDebugLog(std::string("Mensaje retenido sin registrar: ") +
                                            e.what());
                }
                throw ExchangeError(outcome.Error);
            }
            char code = 'K';
            if (outcome.Result != ApplyResult::Known) {
                const bool applied = outcome.Result == ApplyResult::Applied;
                code = applied ? 'A' : 'F';
                ++(applied ? result.Applied : result.Failed);
                result.Processed.push_back({entry.Source.UUID, entry.Source.BranchUUID,
                                            entry.UpdateKind, entry.Description, applied,
                                            outcome.Error});
            }
            result.Results.emplace_back(entry.Source.UUID, code);
            handled = &entry;
        }
    } catch (...) {
        result.Stopped = std::current_exception();
    }
    // An entry handled here is known from now on: a later exchange skips
    // it, so this is the one record of its result.
    try {
        recordProcessed(company, peerNode, 'R', result.Processed);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Mensajes procesados sin registrar: ") + e.what());
    }
    if (handled) {
        try {
            advancePosition(company, peerNode, handled->ProcessTime, handled->Source.ID);
        } catch (...) {
            if (!result.Stopped) result.Stopped = std::current_exception();
        }
    }
    return result;
}

}  // namespace

void TServerObjectNODE_JOURNAL_APPLY::Execute() {
    server::db::CallBoundScope bound(exchangeBound(Request()));
    const server::core::NodePeer peer = requirePeer(Node());
    std::vector<ExchangeEntry> entries = decodeBatch(Request());
    BatchResult result = replayBatch(Context(), *peer.Company, peer.NodeUUID, entries);
    protocol::MemTable& table = Reply().Dataset(0);
    table.clearFieldDefs();
    table.addFieldDef({"UUID", protocol::FieldType::String, 22});
    table.addFieldDef({"RESULT", protocol::FieldType::String, 1});
    table.open();
    for (const auto& [uuid, code] : result.Results) {
        table.append();
        table.setString(0, uuid);
        table.setString(1, std::string(1, code));
    }
    encodeProcessed(result.Processed, Reply(), 1);
    Reply().SetAsInteger("APPLIED", result.Applied);
    Reply().SetAsInteger("FAILED", result.Failed);
    if (result.Stopped) {
        // The results of what was handled travel with the failure, for
        // the sending side's record.
        Reply().Code = reply::kFailed;
        Reply().SetAsString(protocol::field::kErrorMsg, failureTextOf(result.Stopped));
        return;
    }
    Reply().Code = reply::kSuccess;
}

// ---- the calling side

namespace {

struct ExchangeCounters {
    int Received = 0, ReceivedOk = 0, ReceivedError = 0;
    int Sent = 0, SentOk = 0, SentError = 0;
};

protocol::TClientServerMessage command(const char* name) {
    protocol::TClientServerMessage request;
    request.SetAsString(protocol::field::kServer, name);
    return request;
}

// Raises the peer's refusal of `what` unless the answer is a success.
void requireSuccess(const protocol::TClientServerMessage& answer, const char* what) {
    if (answer.Code == reply::kSuccess) return;
    std::string text = answer.GetAsString(protocol::field::kErrorMsg);
    throw NodePeerError(std::string(what) + ": " + (text.empty() ? "rechazado" : text));
}

protocol::TClientServerMessage expectSuccess(NodePeerClient& client,
                                             protocol::TClientServerMessage& request,
                                             const char* what,
                                             std::chrono::milliseconds wait = kCallTimeout) {
    protocol::TClientServerMessage answer = client.call(request, wait);
    requireSuccess(answer, what);
    return answer;
}

// Hands the report of the last batch pulled to the peer, for its record,
// when the exchange stops before its next request would carry it. Best
// effort: the exchange is failing already.
void handOverReport(NodePeerClient& client, const std::vector<ProcessedRow>& report) {
    if (report.empty()) return;
    try {
        auto where = command("NODE_JOURNAL_POSITION");
        encodeProcessed(report, where, 0);
        client.call(where, kConnectTimeout);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Informe al nodo remoto sin entregar: ") + e.what());
    }
}

}  // namespace

void TServerObjectREMOTE_CONECTION_DO_CONNECT_ONDEMAND::Execute() {
    if (Node()) RaiseError(reply::kFailed, kRefusedText);
    TCompanyStructure* company = Company();
    if (!company) RaiseError(reply::kFailed, "No hay una empresa para la conexion.");
    const std::string ownNode = company->NodeUUID();
    if (ownNode.empty()) {
        RaiseError(reply::kFailed, "Este servidor no tiene un nodo establecido.");
    }
    const protocol::TClientServerMessage& request = Request();
    const std::string remoteNode = protocol::trimSpaces(request.GetAsString("REMOTE_NODE_UUID"));
    const std::optional<StoredLink> link = findLink(*company, ownNode, remoteNode, "");
    if (!link) RaiseError(reply::kFailed, "No hay un enlace a pedido con ese nodo.");
    if (link->Password.empty()) RaiseError(reply::kFailed, "El enlace no tiene clave de conexion.");
    std::string url = protocol::trimSpaces(request.GetAsString("REMOTE_NODE_URL"));
    if (url.empty()) url = link->NetworkName;
    std::string host;
    uint16_t port = 0;
    if (!parseNodeAddress(url, kDefaultNodePort, host, port)) {
        RaiseError(reply::kFailed, "La direccion del nodo remoto no es valida.");
    }
    if (!m_state->BeginExchange(link->UUID)) {
        RaiseError(reply::kFailed, "Ya hay una conexion en curso con ese nodo.");
    }
    struct EndExchange {
        SitesState& state;
        std::string link;
        ~EndExchange() { state.EndExchange(link); }
    } end{*m_state, link->UUID};

    // Every database call of the exchange, here and at the other node, waits
    // at most its bound; the other node's answer to a batch, that bound
    // beyond the usual wait.
    const std::chrono::seconds bound = exchangeBound(request);
    server::db::CallBoundScope callBound(bound);
    const auto batchWait = kCallTimeout + bound;
    const auto nodeCommand = [&bound](const char* name) {
        protocol::TClientServerMessage nodeRequest = command(name);
        nodeRequest.SetAsInteger(protocol::field::kTimeOut, static_cast<int32_t>(bound.count()));
        return nodeRequest;
    };

    const protocol::DateTime started = protocol::DateTime::now();
    ExchangeCounters counters;
    std::string failure;
    try {
        NodePeerClient client;
        SendProgress("Conectando con el Nodo...", 0);
        client.connect(host, port, kConnectTimeout);

        // Login with the link's secret; the peer proves it too.
        auto hello = command("SERVERLOGIN");
        hello.SetAsString("NODE_UUID", ownNode);
        hello.SetAsString("LINK_UUID", link->UUID);
        auto challenge = expectSuccess(client, hello, "Inicio de sesion en el nodo");
        const std::string clientChallenge = randomChallenge();
        auto login = command("SERVERLOGIN");
        login.SetAsString("NODE_UUID", ownNode);
        login.SetAsString("LINK_UUID", link->UUID);
        login.SetAsString(
            "PROOF", linkProof(link->Password, 'C', challenge.GetAsString("CHALLENGE"), ownNode,
                               link->UUID));
        login.SetAsString("CLIENT_CHALLENGE", clientChallenge);
        auto welcome = expectSuccess(client, login, "Inicio de sesion en el nodo");
        if (protocol::trimSpaces(welcome.GetAsString("NODE_UUID")) != remoteNode ||
            !sameProof(linkProof(link->Password, 'S', clientChallenge, remoteNode, link->UUID),
                       welcome.GetAsString("SERVER_PROOF"))) {
            throw NodePeerError("El nodo remoto no es el del enlace.");
        }

        // Pull: the peer's journal since this node's position for it.
        ExchangeCursor cursor = startCursor(*company, remoteNode);
        int64_t total = 0, seen = 0;
        std::vector<ProcessedRow> report;  // of the last batch, for the peer's record
        for (bool first = true; !IsCancelled(); first = false) {
            auto read = nodeCommand("NODE_JOURNAL_READ");
            putCursor(cursor, read);
            encodeProcessed(report, read, 0);
            report.clear();
            read.SetAsBoolean("COUNT", first);
            auto answer = expectSuccess(client, read, "Lectura del nodo remoto", batchWait);
            if (first) total = std::atoll(answer.GetAsString("REMAINING").c_str());
            const bool more = answer.GetAsBoolean("MORE");
            std::vector<ExchangeEntry> entries = decodeBatch(answer);
            if (entries.empty()) break;
            cursor = cursorAfter(entries.back());
            seen += static_cast<int64_t>(entries.size());
            BatchResult result = replayBatch(Context(), *company, remoteNode, entries);
            counters.Received += result.Applied + result.Failed;
            counters.ReceivedOk += result.Applied;
            counters.ReceivedError += result.Failed;
            report = std::move(result.Processed);
            if (result.Stopped) {
                handOverReport(client, report);
                std::rethrow_exception(result.Stopped);
            }
            SendProgress(
                "Recibiendo mensajes: " + std::to_string(seen),
                total > 0 ? 50.0 * static_cast<double>(seen) / static_cast<double>(total) : 50.0);
            if (!more) break;
        }

        // Push: this node's journal since the peer's position for it.
        auto where = nodeCommand("NODE_JOURNAL_POSITION");
        encodeProcessed(report, where, 0);
        cursor = takeCursor(expectSuccess(client, where, "Posicion del nodo remoto", batchWait));
        total = countJournalAfter(*company, cursor, remoteNode);
        seen = 0;
        while (!IsCancelled()) {
            JournalBatch batch = readJournalBatch(*company, cursor, remoteNode);
            if (batch.Entries.empty()) break;
            cursor = cursorAfter(batch.Entries.back());
            seen += static_cast<int64_t>(batch.Entries.size());
            auto apply = nodeCommand("NODE_JOURNAL_APPLY");
            encodeBatch(batch.Entries, apply);
            // A refusal still carries the results of what the peer handled.
            auto answer = client.call(apply, batchWait);
            std::vector<ProcessedRow> sent = decodeProcessed(answer, 1);
            for (const ProcessedRow& row : sent) {
                ++counters.Sent;
                ++(row.Applied ? counters.SentOk : counters.SentError);
            }
            try {
                recordProcessed(*company, remoteNode, 'S', sent);
            } catch (const std::exception& e) {
                protocol::WriteDebugLog(std::string("Mensajes enviados sin registrar: ") +
                                        e.what());
            }
            requireSuccess(answer, "Envio al nodo remoto");
            SendProgress("Enviando mensajes: " + std::to_string(seen),
                         total > 0
                             ? 50.0 + 50.0 * static_cast<double>(seen) / static_cast<double>(total)
                             : 100.0);
            if (!batch.More) break;
        }
        if (IsCancelled()) failure = "Conexion detenida.";
    } catch (...) {
        // The engine's and the system's own texts stay in the log; the
        // user reads Spanish.
        failure = std::string("Conexion con el nodo interrumpida: ") +
                  failureTextOf(std::current_exception());
        protocol::WriteDebugLog(failure);
    }

    protocol::TClientServerMessage& answer = Reply();
    answer.SetAsInteger("MESSAGES_PROCESSED", counters.Received);
    answer.SetAsInteger("MESSAGES_OK", counters.ReceivedOk);
    answer.SetAsInteger("MESSAGES_ERROR", counters.ReceivedError);
    answer.SetAsInteger("REMOTE_MESSAGES_PROCESSED", counters.Sent);
    answer.SetAsInteger("REMOTE_MESSAGES_OK", counters.SentOk);
    answer.SetAsInteger("REMOTE_MESSAGES_ERROR", counters.SentError);
    answer.SetAsDateTime("PROCESS_DATETIME", started);
    if (failure.empty()) {
        answer.Code = reply::kSuccess;
    } else {
        answer.Code = reply::kFailed;
        answer.SetAsString(protocol::field::kErrorMsg, failure);
    }
}

}  // namespace server::sites
