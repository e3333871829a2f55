// The node exchange of a journal backlog between two Server processes on one
// machine (node B pulls node A's journal over A's node port, each entry
// replayed at B under its source identity), against the same entries
// replayed in process into a company of this process (the friend
// companies' road: TProcMsgBaseServer::ProcessNodeMessage one by one).
// The backlog is N phone-kind additions journaled at A.
// Counters: msgs_per_s (entries applied per second), ratio (exchange /
// in-process, goal at least 0.5), a_hwm_mb and b_hwm_mb (the peak resident
// memory of the two Server processes after the exchange: flat across N
// means the batches bound it).
// Run by hand: build/bin/node_exchange_bench (one iteration each).

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/identifiers.h"
#include "server/app/command_units.h"
#include "server/app/server_runtime.h"
#include "server/app/services/company_start.h"
#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/engine/journal_replay.h"
#include "server/core/journal/message_log.h"
#include "tests/server/app/program_test_support.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/staff_tcp_world.h"
#include "tests/support/journal_replay_company.h"
#include "tests/support/upgraded_database.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using server::app::testing::FreePort;
using server::app::testing::ServerProcess;
using server::app::testing::TempDir;

// Both folders carry this link identifier and secret, and the on-demand row refers to the link row
// by it. They are spliced into quoted SQL text, so neither may contain a single quote.
constexpr const char* kLink = "LINK-BENCH";
constexpr const char* kSecret = "Clave de banco";

// Reads one figure of a live process from /proc in MiB. The file states kB, so a VmHWM of 204800
// kB comes back as 200. An ended process or an absent field gives 0, which is why callers must ask
// before the process is terminated.
double statusMiB(const std::string& process, const std::string& field) {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon belongs to the match, so a field whose name merely begins the same way is not
        // taken. stod skips the padding before the number and stops at the unit after it.
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
    }
    return 0;
}

// The data directory of one node: main database, log database and INI file. dir must stay declared
// first, because the initialisers of base and log call dir.path() and members are built in
// declaration order.
struct Folder {
    TempDir dir;
    std::string base = (dir.path() / "BASE.fdb").string();
    std::string log = (dir.path() / "LOG_BASE.fdb").string();

    // Every folder gets the same two link rows, with A as the server end and B as the client end;
    // only NODE_UUID in the INI tells the nodes apart. serverNodePort is therefore always A's node
    // port, even in B's folder.
    explicit Folder(const std::string& node, uint16_t serverNodePort) {
        test_support::CopyUpgradedDatabase(base);
        server::core::testing::createLogDatabase(log);
        const std::string address = "127.0.0.1:" + std::to_string(serverNodePort);
        const std::string link =
            "INSERT INTO NODES_LINKS (UUID, SERVER_NODE_UUID, "
            "CLIENT_NODE_UUID, MODE, STATUS) VALUES ('" +
            std::string(kLink) + "', 'NODE-A', 'NODE-B', 2, 'A')";
        const std::string onDemand =
            "INSERT INTO NODES_LINKS_ONDEMAND (UUID, NODES_LINKS_UUID, SERVER_NETWORK_NAME, "
            "CONNECTION_PASSWORD, AUTOCONNECT_MINUTES) VALUES ('OD-BENCH', '" +
            std::string(kLink) + "', '" + address + "', '" + kSecret + "', 0)";
        server::core::testing::execAll(base, {link, onDemand});
        // The stream is a temporary, closed at the end of this statement, so the INI is complete
        // on disk before a server is started on the folder.
        std::ofstream(dir.path() / "Server.INI")
            << "ENALBE_LOG=T\r\n[Companies]\r\nA=EMP1\r\n[EMP1]\r\nName=Central\r\nbase=" << base
            << "\r\nlog=" << log << "\r\nNODE_UUID=" << node << "\r\n";
    }
};

// N journal entries of node A: PHONE_KINDS_ADD requests as a session of A
// completed them.
void journalBacklog(const std::string& log, int count) {
    server::db::ConnectionParams params;
    params.database = log;
    server::db::Attachment attachment = server::db::Attachment::open(params);
    {
        server::db::DbTransaction tx(attachment);
        server::db::TInterfaseDataset q(tx);
        // Read once, so entry i is stamped start + i milliseconds: the times are distinct and
        // rising, and 10,000 entries span just under ten seconds. CHANGE_TIMESTAMP is the same for
        // the whole backlog.
        const protocol::DateTime start = protocol::DateTime::now();
        for (int i = 0; i < count; ++i) {
            protocol::TClientServerMessage request;
            request.SetAsString("Server", "PHONE_KINDS_ADD");
            request.SetAsString("UUID", protocol::CreateUUID());
            request.SetAsString("DESCRIPTION", "Lote " + std::to_string(i));
            request.SetAsString("CHANGE_SESSION", "SESSION-BENCH");
            request.SetAsDateTime("CHANGE_TIMESTAMP", start);
            request.SetAsString("STATUS", "A");
            request.SetAsInteger("IsUpdate", 1);
            // The journal keeps the serialised request itself; replayInProcess turns this image
            // back into a message before replaying it.
            protocol::ByteStream image;
            request.Serialize(image, 0);
            server::core::JournalEntry entry;
            entry.UUID = protocol::CreateUUID();
            entry.SessionID = "SESSION-BENCH";
            entry.NodeUUID = "NODE-A";
            entry.Time = protocol::DateTime::fromMilliseconds(start.milliseconds() + i);
            server::core::journal::insertServedEntry(q, entry, 1, image, "Alta tipo de Telefono");
        }
        // The whole backlog is one transaction. Its readers use attachments of their own and would
        // find no entry without this commit.
        tx.commit();
    }
    attachment.detach();
}

// The in-process road: every entry of `log` replayed into a fresh company.
double replayInProcess(const std::string& log) {
    // A third node takes the replay, so A's main database and B stay untouched for the exchange.
    // Nothing connects to port 1 here; it only fills the link row.
    Folder target("NODE-C", 1);
    testing_support::JournalReplayCompany company(target.dir.path(), target.base, target.log);

    server::db::ConnectionParams params;
    params.database = log;
    server::db::Attachment attachment = server::db::Attachment::open(params);
    int replayed = 0;
    // The clock starts once the company and the attachment exist, so it covers the query, the blob
    // reads, the decoding and the replay, but no setup.
    const auto begin = std::chrono::steady_clock::now();
    {
        server::db::DbTransaction tx(attachment);
        // The column order matters: the fields below are read by position, 0 to 5.
        server::db::TInterfaseDataset q(
            tx,
            "SELECT UUID, SESSION_ID, NODE_UUID, DATETIME, ID, MSG FROM MESSAGE_LOG ORDER BY "
            "PROCESS_DATETIME, UUID");
        for (q.Open(); !q.Eof(); q.Next()) {
            server::core::JournalEntry source;
            source.UUID = q.FieldAsString(0);
            source.SessionID = q.FieldAsString(1);
            source.NodeUUID = q.FieldAsString(2);
            source.Time = q.FieldAsDateTime(3);
            source.ID = q.FieldAsInteger(4);
            protocol::ByteStream image;
            q.ReadBlobToStream(5, image);
            // Rewinds the image so that Deserialize starts at its first byte.
            image.seek(0);
            protocol::TClientServerMessage message;
            message.Deserialize(image);
            // Only entries that replayed successfully count towards the rate, while the time spent
            // on the others still lowers it.
            if (company.Replay(message, source, "FRIENDS/BENCH")) ++replayed;
        }
        q.Close();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    attachment.detach();
    return replayed / seconds;
}

void BM_NodeExchange(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A's node port is taken to be portA + 1. Both folders' link rows and REMOTE_NODE_URL
        // below must name that same port.
        const uint16_t portA = FreePort(), portB = FreePort();
        Folder a("NODE-A", static_cast<uint16_t>(portA + 1));
        Folder b("NODE-B", static_cast<uint16_t>(portA + 1));
        // The backlog and the in-process run come before either server starts, so the local rate
        // is measured without the servers competing for the machine and A starts with its journal
        // already filled.
        journalBacklog(a.log, count);
        const double local = replayInProcess(a.log);

        ServerProcess serverA({"-DATA=" + a.dir.path().string(), "-PORT=" + std::to_string(portA),
                               "-LISTEN=127.0.0.1", "-HEADLESS", "-NODISCOVERY"});
        ServerProcess serverB({"-DATA=" + b.dir.path().string(), "-PORT=" + std::to_string(portB),
                               "-LISTEN=127.0.0.1", "-HEADLESS", "-NODISCOVERY"});
        // The probe only waits until A accepts connections; the commands go through client to B,
        // the node that pulls.
        FrameClient probe, client;
        if (!probe.connect(portA, 120s) || !client.connect(portB, 120s)) {
            state.SkipWithError("a server did not start");
            return;
        }
        auto login = server::staff::testing::replyTo(
            client, server::staff::testing::request(
                        "LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
        if (!login || login->Code != 1) {
            state.SkipWithError("no login");
            return;
        }
        auto exchange = server::staff::testing::request(
            "REMOTE_CONECTION_DO_CONNECT_ONDEMAND",
            {{"REMOTE_NODE_UUID", "NODE-A"},
             {"REMOTE_NODE_URL", "127.0.0.1:" + std::to_string(portA + 1)}});
        const int id = exchange.GetAsInteger("RequestID");
        const auto begin = std::chrono::steady_clock::now();
        if (!client.send(exchange)) {
            state.SkipWithError("send failed");
            return;
        }
        std::optional<protocol::TClientServerMessage> reply;
        // Other messages may arrive on this connection first. Those with code 0 or 999, or with
        // another RequestID, are passed over; a receive that yields nothing within 600 seconds
        // ends the wait.
        for (int i = 0; i < 1000000; ++i) {
            reply = client.receive(600s);
            if (!reply) break;
            if (reply->Code != 0 && reply->Code != 999 && reply->GetAsInteger("RequestID") == id)
                break;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!reply || reply->Code != 1) {
            state.SkipWithError("the exchange failed");
            return;
        }
        // The rate rests on the number B reports as applied, not on the backlog size. For example,
        // 1000 applied in 4 seconds is 250 per second, and against a local 400 the ratio is 0.625.
        const int applied = reply->GetAsInteger("MESSAGES_OK");
        const double perSecond = applied / seconds;
        state.counters["applied"] = applied;
        state.counters["msgs_per_s"] = perSecond;
        state.counters["local_msgs_per_s"] = local;
        state.counters["ratio"] = local > 0 ? perSecond / local : 0;
        // Read before the servers are terminated, since their /proc entries vanish with them.
        // VmHWM is a peak, so reading it after the exchange still shows the highest use.
        state.counters["a_hwm_mb"] = statusMiB(std::to_string(serverA.pid()), "VmHWM");
        state.counters["b_hwm_mb"] = statusMiB(std::to_string(serverB.pid()), "VmHWM");
        serverA.terminate(60s);
        serverB.terminate(60s);
    }
}

// The benchmark's own time spans the whole iteration, including database setup and server start,
// so the counters are the figures to compare.
BENCHMARK(BM_NodeExchange)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
