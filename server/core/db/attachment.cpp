/*
 * Opens, creates and ends Firebird attachments, in the embedded engine or on a server, the choice
 * being read from the shape of the database name. Each way in fills a parameter block, adds its
 * own items and goes through openAttachment, whose result is wrapped in a holder that registers a
 * watch when the database is on a server. Later calls on the holder pass that watch along to be
 * bounded. Ending has a fixed order, first detach or release, then unwatch, because the watch
 * keeps a reference of its own to the interface.
 */
#include "server/core/db/attachment.h"

#include <firebird/Interface.h>
#include <iberror.h>

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "server/core/db/bounded_call.h"
#include "server/core/db/connect_bound.h"
#include "server/core/db/fb_status.h"

namespace server::db {
namespace {

constexpr const char* kConnectionCharset = "ISO8859_1";
constexpr int kSqlDialect = 3;
constexpr unsigned kMinPageSize = 8192;

bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// The DPB shared by attach and create: account, character set, dialect and
// the provider (embedded engine for a path, remote protocol for host:path).
void fillDpb(fb::XpbBuilder& dpb, const ConnectionParams& params) {
    dpb.string(isc_dpb_user_name, params.userName);
    dpb.string(isc_dpb_password, params.password);
    dpb.string(isc_dpb_lc_ctype, kConnectionCharset);
    dpb.integer(isc_dpb_sql_dialect, kSqlDialect);
    // Naming a single provider keeps the client library from trying others, so a plain path is
    // never looked for on a server, nor a server name opened as a local file.
    dpb.string(isc_dpb_config,
               isRemoteDatabase(params.database) ? "Providers=Remote" : "Providers=Engine12");
    if (params.noDatabaseTriggers) dpb.integer(isc_dpb_no_db_triggers, 1);
    if (isRemoteDatabase(params.database))
        dpb.integer(isc_dpb_connect_timeout, static_cast<int>(connectTimeout().count()));
}

enum class OpenCall { Attach, Create };

Firebird::IAttachment* callProvider(OpenCall call, fb::Status& status, const std::string& database,
                                    unsigned length, const unsigned char* dpb) {
    return call == OpenCall::Attach
               ? fb::provider()->attachDatabase(status.get(), database.c_str(), length, dpb)
               : fb::provider()->createDatabase(status.get(), database.c_str(), length, dpb);
}

// Attaches or creates: a file through the engine on this thread, a
// database on a server within the connect bound (connect_bound.h).
Firebird::IAttachment* openAttachment(OpenCall call, const std::string& database,
                                      fb::XpbBuilder& dpb) {
    if (!isRemoteDatabase(database)) {
        fb::Status& status = fb::threadStatus();
        Firebird::IAttachment* att =
            callProvider(call, status, database, dpb.length(), dpb.buffer());
        // Runs before the status check, so it is reached even when the open failed and check()
        // throws.
        fb::ShutDownEngineAtExit();
        status.check();
        return att;
    }
    // The closure gets its own copy of the name and the parameter bytes: the open can outlast this
    // call, as the cleanup function below provides for, and pointers into dpb would then dangle.
    std::vector<unsigned char> bytes(dpb.buffer(), dpb.buffer() + dpb.length());
    Firebird::IAttachment* att = openWithinBound<Firebird::IAttachment>(
        database,
        [call, database, bytes = std::move(bytes)] {
            // Fetched inside the closure so that it is the status of whichever thread runs it.
            fb::Status& status = fb::threadStatus();
            Firebird::IAttachment* opened = callProvider(
                call, status, database, static_cast<unsigned>(bytes.size()), bytes.data());
            status.check();
            return opened;
        },
        [](Firebird::IAttachment* opened) {
            // Not watched yet: its caller gave up on it.
            closeOrRelease(opened, CallWatchRef(),
                           [](Firebird::IAttachment* att, auto* status) { att->detach(status); });
        });
    fb::ShutDownEngineAtExit();
    return att;
}

}  // namespace

// Example: "db-1/3050:/data/B.fdb" has its first colon at 9, so the host part is "db-1/3050", the
// name "db-1" and the port "3050", and the answer is true. In "/data/a:b.fdb" the part before the
// colon starts with a slash, which leaves an empty name, so it is a file path.
bool isRemoteDatabase(std::string_view database) {
    for (std::string_view prefix : {"inet://", "inet4://", "inet6://", "xnet://", "wnet://"}) {
        if (database.substr(0, prefix.size()) == prefix) return true;
    }
    if (!database.empty() && database.front() == '[') return true;  // [ipv6]:path
    size_t colon = database.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view host = database.substr(0, colon);
    size_t slash = host.find('/');  // host/port
    std::string_view name = host.substr(0, slash);
    if (name.empty()) return false;
    for (char c : name) {
        if (!isHostChar(c)) return false;
    }
    // The port may be a service name as well as a number, so it is held to the same characters as
    // the host.
    if (slash != std::string_view::npos) {
        std::string_view port = host.substr(slash + 1);
        if (port.empty()) return false;
        for (char c : port) {
            if (!isHostChar(c)) return false;
        }
    }
    return true;
}

Attachment::Attachment(Firebird::IAttachment* att, const std::string& database) : m_att(att) {
    // Without a handle or a server m_watch stays empty, and an empty watch means calls without a
    // bound.
    if (att && isRemoteDatabase(database)) m_watch = watchAttachment(att, database);
}

Attachment::~Attachment() {
    if (!m_att) return;
    // Detaching comes before unwatch() so that this last call is still under the watch; an
    // attachment already given up is released without asking the server.
    closeOrRelease(m_att, m_watch,
                   [](Firebird::IAttachment* att, auto* status) { att->detach(status); });
    unwatch();
}

void Attachment::unwatch() {
    if (!m_watch) return;
    unwatchAttachment(m_watch);
    m_watch.reset();
}

Attachment::Attachment(Attachment&& other) noexcept
    : m_att(std::exchange(other.m_att, nullptr)), m_watch(std::move(other.m_watch)) {}

Attachment& Attachment::operator=(Attachment&& other) noexcept {
    if (this != &other) {
        // The attachment held until now moves into old, which ends it when the block closes, after
        // the new one is in place. The self check above keeps an assignment to itself from
        // detaching a live attachment.
        Attachment old(std::move(*this));
        m_att = std::exchange(other.m_att, nullptr);
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

Attachment Attachment::open(const ConnectionParams& params) {
    fb::XpbBuilder dpb(Firebird::IXpbBuilder::DPB);
    fillDpb(dpb, params);
    return attach(params, dpb);
}

Attachment Attachment::openSettingForcedWrites(const ConnectionParams& params, bool on) {
    fb::XpbBuilder dpb(Firebird::IXpbBuilder::DPB);
    fillDpb(dpb, params);
    dpb.integer(isc_dpb_force_write, on ? 1 : 0);
    return attach(params, dpb);
}

Attachment Attachment::attach(const ConnectionParams& params, fb::XpbBuilder& dpb) {
    return Attachment(openAttachment(OpenCall::Attach, params.database, dpb), params.database);
}

Attachment Attachment::create(const ConnectionParams& params,
                              const CreateDatabaseOptions& options) {
    fb::XpbBuilder dpb(Firebird::IXpbBuilder::DPB);
    fillDpb(dpb, params);
    // A requested 4096 is raised to 8192; 16384 is kept.
    dpb.integer(isc_dpb_page_size, static_cast<int>(std::max(options.pageSize, kMinPageSize)));
    dpb.string(isc_dpb_set_db_charset, kConnectionCharset);
    dpb.integer(isc_dpb_force_write, options.forcedWrites ? 1 : 0);
    return Attachment(openAttachment(OpenCall::Create, params.database, dpb), params.database);
}

bool Attachment::forcedWrites() const {
    if (!m_att) throw DbError("No open attachment");
    const unsigned char items[] = {isc_info_forced_writes, isc_info_end};
    unsigned char buffer[32] = {};
    boundedCall(m_watch, [&](auto* status) {
        m_att->getInfo(status, sizeof items, items, sizeof buffer, buffer);
    });
    // The item, a 2-byte length and the value, little-endian.
    if (buffer[0] != isc_info_forced_writes) throw DbError("No forced-writes information");
    // For forced writes on, the buffer may read item, 1, 0, 1: length 1 | (0 << 8) = 1 and the
    // value byte at index 3 is not zero, so the answer is true. A length above 29 (32 less the 3
    // header bytes) would run past the buffer and is refused.
    const unsigned length = buffer[1] | (buffer[2] << 8);
    if (length == 0 || length > sizeof buffer - 3) throw DbError("No forced-writes information");
    for (unsigned i = 0; i < length; ++i) {
        if (buffer[3 + i] != 0) return true;
    }
    return false;
}

void Attachment::detach() {
    if (!m_att) return;
    // When this throws, m_att and the watch stay as they are, so the destructor can still end the
    // attachment.
    boundedCall(m_watch, [&](auto* status) { m_att->detach(status); });
    m_att = nullptr;  // a successful detach released the interface
    unwatch();
}

bool createDatabaseIfMissing(const ConnectionParams& params, const CreateDatabaseOptions& options) {
    if (!isRemoteDatabase(params.database)) {
        std::error_code ec;
        // If the existence check itself fails, exists() answers false and the error in ec is not
        // looked at; the create that follows then reports the trouble.
        if (std::filesystem::exists(params.database, ec)) return false;
        // An explicit detach() lets a failure reach the caller, where the temporary's destructor
        // would swallow it.
        Attachment::create(params, options).detach();
        return true;
    }
    try {
        Attachment::open(params).detach();
        return false;
    } catch (const DbError& e) {
        // Only an I/O error is read as "no such database"; any other error, such as a refused
        // login, must not lead to a create.
        if (!e.hasCode(isc_io_error)) throw;
    }
    Attachment::create(params, options).detach();
    return true;
}

}  // namespace server::db
