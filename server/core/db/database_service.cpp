#include "server/core/db/database_service.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>
#include <exception>

#include "server/core/db/fb_status.h"

namespace server::db {

namespace {

constexpr const char* kLocalServiceManager = "service_mgr";
constexpr unsigned kReceiveBufferSize = 16 * 1024;

// Holds a service attachment; detaches (or releases after a failed detach)
// on destruction.
class ServiceHolder {
  public:
    explicit ServiceHolder(Firebird::IService* service) : m_service(service) {}
    ~ServiceHolder() {
        if (!m_service) return;
        fb::Status status;
        m_service->detach(status.get());
        if (status.failed()) m_service->release();
    }
    ServiceHolder(const ServiceHolder&) = delete;
    ServiceHolder& operator=(const ServiceHolder&) = delete;
    Firebird::IService* operator->() const { return m_service; }

  private:
    Firebird::IService* m_service = nullptr;
};

// Reads the tool's lines until the service ends (a query blocks until a
// line is ready); answers false, with the engine's text, when a query
// reports the service's failure.
bool readLines(Firebird::IService* service, ServiceReport& report,
               const ServiceLineHandler& onLine) {
    const unsigned char receive[] = {isc_info_svc_line};
    std::vector<unsigned char> buffer(kReceiveBufferSize);
    fb::Status status;
    for (;;) {
        service->query(status.get(), 0, nullptr, sizeof receive, receive,
                       static_cast<unsigned>(buffer.size()), buffer.data());
        if (status.failed()) {
            report.error = status.error().what();
            return false;
        }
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

ServiceReport runService(const ServiceAccount& account, fb::XpbBuilder& start,
                         const ServiceLineHandler& onLine) {
    ServiceReport report;
    fb::XpbBuilder attach(Firebird::IXpbBuilder::SPB_ATTACH);
    attach.string(isc_spb_user_name, account.userName);
    attach.string(isc_spb_password, account.password);
    attach.string(isc_spb_config, "Providers=Engine12");
    fb::Status status;
    Firebird::IService* raw = fb::provider()->attachServiceManager(
        status.get(), kLocalServiceManager, attach.length(), attach.buffer());
    if (status.failed()) {
        report.error = status.error().what();
        return report;
    }
    ServiceHolder service(raw);
    service->start(status.get(), start.length(), start.buffer());
    if (status.failed()) {
        report.error = status.error().what();
        return report;
    }
    report.ok = readLines(raw, report, onLine);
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
    if (options.metadataOnly) start.integer(isc_spb_options, isc_spb_bkp_metadata_only);
    return runService(account, start, onLine);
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
