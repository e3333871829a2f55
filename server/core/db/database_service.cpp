#include "server/core/db/database_service.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/core/db/bounded_call.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/connect_bound.h"
#include "server/core/db/db_error.h"
#include "server/core/db/fb_status.h"

namespace server::db {

namespace {

constexpr const char* kLocalServiceManager = "service_mgr";
constexpr unsigned kReceiveBufferSize = 16 * 1024;

// How long a call on a server's service manager waits for its answer,
// when the caller's own bound is shorter: a query waits for the tool's
// next line, which a big table's copy may keep for minutes.
constexpr std::chrono::seconds kServiceAnswerWait{300};

// Holds a service attachment; detaches (or releases after a failed detach)
// on destruction. The calls on a server's service manager (`server` not
// empty) run within a bound (connect_bound.h): one that did not come back
// in time is left to its thread, which detaches the service once it does,
// and the holder lets the service go without a call.
class ServiceHolder {
  public:
    ServiceHolder(Firebird::IService* service, std::string server)
        : m_service(service), m_server(std::move(server)) {}
    ~ServiceHolder() {
        if (!m_service || m_abandoned) return;
        if (m_server.empty()) {
            close(m_service);
            return;
        }
        Firebird::IService* service = m_service;
        try {
            detail::runWithinBound(
                m_server, [service] { close(service); }, [] {}, wait());
        } catch (const DbError&) {
            // Left to its thread, which detaches it when the call comes back.
        }
    }
    ServiceHolder(const ServiceHolder&) = delete;
    ServiceHolder& operator=(const ServiceHolder&) = delete;

    static void close(Firebird::IService* service) {
        // Service calls are bounded by the thread they run on, not watched.
        closeOrRelease(service, CallWatchRef(),
                       [](Firebird::IService* svc, auto* status) { svc->detach(status); });
    }

    // Runs one call on the service (it reports into the status it is
    // given); false, with the engine's text in report.error, when it failed
    // or did not come back in time.
    bool call(const std::function<void(Firebird::IService*, fb::Status&)>& work,
              ServiceReport& report) {
        if (m_abandoned) {
            report.error = "servicio abandonado";
            return false;
        }
        if (m_server.empty()) {
            fb::Status status;
            work(m_service, status);
            return !failed(status, report);
        }
        auto failure = std::make_shared<std::string>();
        Firebird::IService* service = m_service;
        try {
            detail::runWithinBound(
                m_server,
                [service, work, failure] {
                    fb::Status status;
                    work(service, status);
                    if (status.failed()) *failure = status.error().what();
                },
                [service] { close(service); }, wait());
        } catch (const DbError& e) {
            m_abandoned = e.noAnswer();
            report.error = e.what();
            return false;
        }
        if (failure->empty()) return true;
        report.error = *failure;
        return false;
    }

  private:
    static bool failed(const fb::Status& status, ServiceReport& report) {
        if (!status.failed()) return false;
        report.error = status.error().what();
        return true;
    }
    static std::chrono::milliseconds wait() {
        return std::max<std::chrono::milliseconds>(currentCallBound(), kServiceAnswerWait);
    }

    Firebird::IService* m_service = nullptr;
    const std::string m_server;
    bool m_abandoned = false;
};

// Asks the running service for one item (`receive`) into the buffer; the
// query blocks until the service has some ready. Answers false, with the
// engine's text, when the query reports the service's failure.
bool queryService(ServiceHolder& service, unsigned char receive, std::vector<unsigned char>& buffer,
                  ServiceReport& report) {
    // Filled on the call's thread, which may outlive this wait.
    auto answer = std::make_shared<std::vector<unsigned char>>(buffer.size());
    if (!service.call(
            [answer, receive](Firebird::IService* svc, fb::Status& status) {
                svc->query(status.get(), 0, nullptr, sizeof receive, &receive,
                           static_cast<unsigned>(answer->size()), answer->data());
            },
            report))
        return false;
    buffer.swap(*answer);
    return true;
}

// Reads the tool's lines until the service ends (a query blocks until a
// line is ready); answers false, with the engine's text, when a query
// reports the service's failure.
bool readLines(ServiceHolder& service, ServiceReport& report, const ServiceLineHandler& onLine) {
    std::vector<unsigned char> buffer(kReceiveBufferSize);
    for (;;) {
        if (!queryService(service, isc_info_svc_line, buffer, report)) return false;
        const unsigned char* p = buffer.data();
        const unsigned char* end = p + buffer.size();
        bool ended = false;
        while (p < end && *p != isc_info_end) {
            const unsigned char item = *p++;
            if (item == isc_info_svc_line) {
                if (end - p < 2) return true;
                const unsigned length =
                    static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
                p += 2;
                if (length > static_cast<unsigned>(end - p)) {
                    report.error = "respuesta del servicio truncada";
                    return false;
                }
                if (length == 0) {
                    ended = true;
                    continue;
                }
                std::string line(reinterpret_cast<const char*>(p), length);
                p += length;
                if (onLine) onLine(line);
                report.lines.push_back(std::move(line));
            } else {
                break;  // isc_info_truncated or an item not asked for
            }
        }
        // An empty line: the service has ended (its failure, if any, was
        // reported by the query's status above).
        if (ended) return true;
    }
}

// Reads a streamed backup until the service ends, handing each piece to
// the sink; answers false, with the engine's text, when a query reports
// the service's failure or the sink refuses a piece.
bool readData(ServiceHolder& service, ServiceReport& report, const ServiceDataSink& sink) {
    std::vector<unsigned char> buffer(kReceiveBufferSize);
    size_t delivered = 0;
    for (;;) {
        if (!queryService(service, isc_info_svc_to_eof, buffer, report)) return false;
        // isc_info_svc_to_eof, a two-byte length, the bytes; then
        // isc_info_truncated while more follows, isc_info_end at the end.
        const unsigned char* p = buffer.data();
        const unsigned char* end = p + buffer.size();
        if (end - p < 3 || *p != isc_info_svc_to_eof) {
            report.error = "respuesta del servicio ilegible";
            return false;
        }
        const size_t length = static_cast<size_t>(p[1]) | (static_cast<size_t>(p[2]) << 8);
        p += 3;
        if (length >= static_cast<size_t>(end - p)) {
            report.error = "respuesta del servicio truncada";
            return false;
        }
        if (length > 0 && !sink(p, length)) {
            report.error = "la copia recibida no se pudo guardar";
            return false;
        }
        delivered += length;
        p += length;
        if (*p == isc_info_end) break;
        if (*p != isc_info_truncated) {
            report.error = "respuesta del servicio ilegible";
            return false;
        }
    }
    if (delivered == 0) {
        report.error = "el servicio no entrego ninguna copia";
        return false;
    }
    return true;
}

// Attaches the account's service manager and starts the action; none
// (and report.error says why) when either failed.
std::unique_ptr<ServiceHolder> startService(const ServiceAccount& account, fb::XpbBuilder& start,
                                            ServiceReport& report) {
    fb::XpbBuilder attach(Firebird::IXpbBuilder::SPB_ATTACH);
    attach.string(isc_spb_user_name, account.userName);
    attach.string(isc_spb_password, account.password);
    // A host is reached over the network only, never by this process's
    // own engine; no host is this process's engine only.
    attach.string(isc_spb_config, account.host.empty() ? "Providers=Engine12" : "Providers=Remote");
    const std::string manager =
        account.host.empty() ? kLocalServiceManager : account.host + ":" + kLocalServiceManager;
    fb::Status status;
    Firebird::IService* raw = nullptr;
    if (account.host.empty()) {
        raw = fb::provider()->attachServiceManager(status.get(), manager.c_str(), attach.length(),
                                                   attach.buffer());
        fb::ShutDownEngineAtExit();
        if (status.failed()) {
            report.error = status.error().what();
            return nullptr;
        }
    } else {
        // A host's manager within the connect bound (connect_bound.h).
        attach.integer(isc_spb_connect_timeout, static_cast<int>(connectTimeout().count()));
        std::vector<unsigned char> bytes(attach.buffer(), attach.buffer() + attach.length());
        try {
            raw = openWithinBound<Firebird::IService>(
                manager,
                [manager, bytes = std::move(bytes)] {
                    fb::Status& called = fb::threadStatus();
                    Firebird::IService* opened = fb::provider()->attachServiceManager(
                        called.get(), manager.c_str(), static_cast<unsigned>(bytes.size()),
                        bytes.data());
                    called.check();
                    return opened;
                },
                [](Firebird::IService* opened) { ServiceHolder::close(opened); });
        } catch (const DbError& e) {
            report.error = e.what();
            return nullptr;
        }
        fb::ShutDownEngineAtExit();
    }
    auto service =
        std::make_unique<ServiceHolder>(raw, account.host.empty() ? std::string() : manager);
    std::vector<unsigned char> bytes(start.buffer(), start.buffer() + start.length());
    if (!service->call(
            [bytes](Firebird::IService* svc, fb::Status& called) {
                svc->start(called.get(), static_cast<unsigned>(bytes.size()), bytes.data());
            },
            report))
        return nullptr;
    return service;
}

// The backup tool never runs the database's own triggers (ON CONNECT, ON
// TRANSACTION ...): a copy of the data needs none of them, and the tool
// runs on a thread of the engine's own whose stack a site's deep trigger
// would overrun, ending the process.
int backupOptionBits(const BackupOptions& options) {
    int bits = isc_spb_bkp_no_triggers;
    if (options.metadataOnly) bits |= isc_spb_bkp_metadata_only;
    return bits;
}

ServiceReport runService(const ServiceAccount& account, fb::XpbBuilder& start,
                         const ServiceLineHandler& onLine) {
    ServiceReport report;
    if (auto service = startService(account, start, report))
        report.ok = readLines(*service, report, onLine);
    return report;
}

}  // namespace

ServiceReport backupDatabase(const ServiceAccount& account, const std::string& database,
                             const std::string& backupFile, const BackupOptions& options,
                             const ServiceLineHandler& onLine) {
    fb::XpbBuilder start(Firebird::IXpbBuilder::SPB_START);
    start.tag(isc_action_svc_backup);
    start.string(isc_spb_dbname, database);
    start.string(isc_spb_bkp_file, backupFile);
    start.tag(isc_spb_verbose);
    start.integer(isc_spb_options, backupOptionBits(options));
    return runService(account, start, onLine);
}

ServiceReport streamBackup(const ServiceAccount& account, const std::string& database,
                           const ServiceDataSink& sink, const BackupOptions& options) {
    fb::XpbBuilder start(Firebird::IXpbBuilder::SPB_START);
    start.tag(isc_action_svc_backup);
    start.string(isc_spb_dbname, database);
    start.string(isc_spb_bkp_file, "stdout");
    start.integer(isc_spb_options, backupOptionBits(options));
    ServiceReport report;
    if (auto service = startService(account, start, report))
        report.ok = readData(*service, report, sink);
    return report;
}

ServiceReport restoreDatabase(const ServiceAccount& account, const std::string& backupFile,
                              const std::string& database, const ServiceLineHandler& onLine) {
    fb::XpbBuilder start(Firebird::IXpbBuilder::SPB_START);
    start.tag(isc_action_svc_restore);
    start.string(isc_spb_bkp_file, backupFile);
    start.string(isc_spb_dbname, database);
    start.tag(isc_spb_verbose);
    start.integer(isc_spb_options, isc_spb_res_replace);
    return runService(account, start, onLine);
}

}  // namespace server::db
