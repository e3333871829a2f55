#pragma once
// Sites that sync, as separate Server processes on loopback: a site's data
// folder (company "EMP1" with the journal on, its node in its INI), the
// running site with a logged-in client, the node exchange a site starts
// with another, the network's rows as requests, and a site installed from
// the node package another site makes.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "protocol/ascii.h"
#include "tests/server/app/program_test_support.h"
#include "tests/server/core/testing/core_test_support.h"
#include "tests/server/staff/staff_tcp_world.h"
#include "tests/support/upgraded_database.h"
#include "tests/support/zip_entries.h"

namespace server::sites::site_testing {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using server::app::testing::FreePort;
using server::app::testing::ServerProcess;
using server::app::testing::TempDir;
using server::staff::testing::replyTo;
using server::staff::testing::request;
namespace fs = std::filesystem;

inline constexpr const char* kLink = "LINK-AB";
inline constexpr const char* kSecret = "Clave del enlace 1";

// One site's data folder: company "EMP1" with the journal on, and its node
// in the INI when one is given.
struct SiteFolder {
    TempDir folder;
    std::string base, log;
    SiteFolder() {
        base = (folder.path() / "BASE.fdb").string();
        log = (folder.path() / "LOG_BASE.fdb").string();
    }
    void fresh() {
        test_support::CopyUpgradedDatabase(base);
        server::core::testing::createLogDatabase(log);
    }
    void copyFrom(const SiteFolder& other) {
        fs::copy_file(other.base, base, fs::copy_options::overwrite_existing);
        fs::copy_file(other.log, log, fs::copy_options::overwrite_existing);
    }
    void writeIni(const std::string& node) {
        std::ofstream(folder.path() / "Server.INI")
            << "ENALBE_LOG=T\r\n[Companies]\r\nA=EMP1\r\n[EMP1]\r\nName=Central\r\nbase=" << base
            << "\r\nlog=" << log << "\r\n"
            << (node.empty() ? "" : "NODE_UUID=" + node + "\r\n");
    }
};

// A running site and a logged-in client.
struct Site {
    uint16_t port;
    std::unique_ptr<ServerProcess> process;
    FrameClient client;

    Site(SiteFolder& folder, uint16_t clientPort) : port(clientPort) {
        process = std::make_unique<ServerProcess>(std::vector<std::string>{
            "-DATA=" + folder.folder.path().string(), "-PORT=" + std::to_string(port),
            "-LISTEN=127.0.0.1", "-HEADLESS", "-NODISCOVERY"});
    }
    bool start() {
        if (!client.connect(port, 120s)) return false;
        auto reply =
            replyTo(client, request("LOGIN", {{"UserName", "KOTAR"}, {"Password", "kotar"}}));
        if (!reply || reply->Code != 1) return false;
        login = std::move(*reply);
        return true;
    }
    protocol::TClientServerMessage login;  // the reply to the client's login
    int progress = 0;                      // progress messages (code 999) of the last call

    // The reply to r; pushes and progress before it are skipped (bounded).
    protocol::TClientServerMessage call(protocol::TClientServerMessage r,
                                        std::chrono::milliseconds timeout = 120s) {
        progress = 0;
        const int id = r.GetAsInteger("RequestID");
        protocol::TClientServerMessage none;
        none.Code = -100;
        if (!client.send(r)) return none;
        for (int i = 0; i < 100000; ++i) {
            auto m = client.receive(timeout);
            if (!m) return none;
            if (m->Code == 0 || m->GetAsInteger("RequestID") != id) continue;
            if (m->Code == 999) {
                ++progress;
                continue;
            }
            return std::move(*m);
        }
        return none;
    }
    uint16_t nodePort() const { return static_cast<uint16_t>(port + 1); }
    bool stop() { return process->terminate(30s).has_value(); }
};

inline std::vector<std::string> column(protocol::TClientServerMessage& reply,
                                       const std::string& name) {
    std::vector<std::string> values;
    if (reply.DatasetCount() < 1) return values;
    protocol::MemTable& rows = reply.Dataset(0);
    const int f = rows.fieldIndex(name);
    for (rows.first(); f >= 0 && !rows.eof(); rows.next())
        values.push_back(rows.isNull(f) ? "" : protocol::trimSpaces(rows.asString(f)));
    std::sort(values.begin(), values.end());
    return values;
}

inline std::vector<std::string> phoneKinds(Site& site) {
    auto reply = site.call(request("PHONE_KINDS_INFO"));
    return column(reply, "DESCRIPTION");
}

struct Counters {
    int code = 0;
    int in = 0, inOk = 0, inError = 0, out = 0, outOk = 0, outError = 0;
    std::string error;
    protocol::DateTime at;
};

// "[in, in ok, in refused, out, out ok, out refused] error".
inline std::string countersText(const Counters& c) {
    return "[" + std::to_string(c.in) + ", " + std::to_string(c.inOk) + ", " +
           std::to_string(c.inError) + ", " + std::to_string(c.out) + ", " +
           std::to_string(c.outOk) + ", " + std::to_string(c.outError) + "] " + c.error;
}

// The counters an exchange's reply carries.
inline Counters countersOf(const protocol::TClientServerMessage& reply) {
    Counters c;
    c.code = reply.Code;
    c.in = reply.GetAsInteger("MESSAGES_PROCESSED");
    c.inOk = reply.GetAsInteger("MESSAGES_OK");
    c.inError = reply.GetAsInteger("MESSAGES_ERROR");
    c.out = reply.GetAsInteger("REMOTE_MESSAGES_PROCESSED");
    c.outOk = reply.GetAsInteger("REMOTE_MESSAGES_OK");
    c.outError = reply.GetAsInteger("REMOTE_MESSAGES_ERROR");
    c.error = reply.GetAsString("ERROR_MSG");
    return c;
}

inline Counters exchange(Site& from, const std::string& remoteNode, uint16_t remoteNodePort) {
    auto r = request("REMOTE_CONECTION_DO_CONNECT_ONDEMAND",
                     {{"REMOTE_NODE_UUID", remoteNode},
                      {"REMOTE_NODE_URL", "127.0.0.1:" + std::to_string(remoteNodePort)}});
    r.SetAsInteger("REMOTE_NODE_TYPE", 1);
    r.SetAsInteger("LOCAL_NODE_TYPE", 0);
    auto reply = from.call(std::move(r), 240s);
    Counters c = countersOf(reply);
    EXPECT_TRUE(reply.HasParam("PROCESS_DATETIME"));
    c.at = reply.GetAsDateTime("PROCESS_DATETIME");
    return c;
}

inline protocol::TClientServerMessage nodeRequest(const std::string& command,
                                                  const std::string& uuid,
                                                  const std::string& branch,
                                                  const std::string& description, int type) {
    auto r =
        request(command, {{"UUID", uuid}, {"BRANCH_UUID", branch}, {"DESCRIPTION", description}});
    r.SetAsInteger("NODE_TYPE", type);
    return r;
}

inline protocol::TClientServerMessage linkRequest(const std::string& command,
                                                  uint16_t serverNodePort,
                                                  const std::string& secret, int minutes,
                                                  const std::string& link = kLink,
                                                  const std::string& server = "NODE-A",
                                                  const std::string& client = "NODE-B") {
    auto r =
        request(command, {{"UUID", link},
                          {"SERVER_NODE_UUID", server},
                          {"CLIENT_NODE_UUID", client},
                          {"SERVER_NETWORK_NAME", "127.0.0.1:" + std::to_string(serverNodePort)},
                          {"CONNECTION_PASSWORD", secret}});
    r.SetAsInteger("MODE", 2);
    r.SetAsInteger("AUTOCONNECT_MINUTES", minutes);
    return r;
}

// The package made for `node` ("Crear base de datos": the reply to
// SYSTEM_CREATE_DB), unzipped into `target` as that node's two databases,
// with the node in its INI. False (with a test failure) when it failed.
inline bool installPackage(protocol::TClientServerMessage& package, const std::string& node,
                           SiteFolder& target) {
    EXPECT_EQ(package.Code, 1) << package.GetAsString("ERROR_MSG");
    if (package.Code != 1 || package.StreamCount() < 1) return false;
    EXPECT_FALSE(package.GetAsBoolean("DB_ERROR"));
    EXPECT_FALSE(package.GetAsBoolean("DBLOG_ERROR"));
    const fs::path zipFile = target.folder.path() / "bases.zip";
    {
        std::ofstream out(zipFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(package.Stream(0).data()),
                  static_cast<std::streamsize>(package.Stream(0).size()));
    }
    const bool unzipped = test_support::unzipEntry(zipFile, "base.fdb", target.base) &&
                          test_support::unzipEntry(zipFile, "Log_base.fdb", target.log);
    EXPECT_TRUE(unzipped);
    target.writeIni(node);
    return unzipped;
}

// The same, for the package `maker` makes.
inline bool installFromPackage(Site& maker, const std::string& node, SiteFolder& target) {
    auto package = maker.call(request("SYSTEM_CREATE_DB", {{"NODE_UUID", node}}), 240s);
    return installPackage(package, node, target);
}

// One row of the site's processed-messages report ("Mensajes procesados").
struct ProcessedReportRow {
    std::string kind;  // "Recibido" or "Enviado"
    std::string description;
    std::string status;  // "T" applied, "F" refused
};

// Every row of the site's processed-messages report, in its order.
inline std::vector<ProcessedReportRow> processedReport(Site& site) {
    auto all = request("PROCESSED_MESSAGES_INFO");
    all.SetAsBoolean("VIEW_ALL", true);
    auto reply = site.call(std::move(all));
    EXPECT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
    std::vector<ProcessedReportRow> report;
    if (reply.DatasetCount() < 1) return report;
    protocol::MemTable& rows = reply.Dataset(0);
    const int kind = rows.fieldIndex("MESSAGE_KIND"), desc = rows.fieldIndex("DESCRIPTION"),
              status = rows.fieldIndex("PROCESS_STATUS");
    if (kind < 0 || desc < 0 || status < 0) return report;
    for (rows.first(); !rows.eof(); rows.next()) {
        report.push_back({protocol::trimSpaces(rows.asString(kind)),
                          protocol::trimSpaces(rows.asString(desc)),
                          protocol::trimSpaces(rows.asString(status))});
    }
    return report;
}

// The keys of the site's pending messages ("Mensajes pendientes").
inline std::vector<std::string> pendingMessages(Site& site) {
    auto pending = site.call(request("PENDANT_MESSAGES_INFO"));
    EXPECT_EQ(pending.Code, 1) << pending.GetAsString("ERROR_MSG");
    return column(pending, "UUID");
}

}  // namespace server::sites::site_testing
