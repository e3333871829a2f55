#include "server/core/db/fb_status.h"

#include <ibase.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/core/db/engine_thread.h"

namespace server::db::fb {

Firebird::IMaster* master() {
    static Firebird::IMaster* const kMaster = Firebird::fb_get_master_interface();
    return kMaster;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* const kUtil = master()->getUtilInterface();
    return kUtil;
}

Firebird::IProvider* provider() {
    // One reference for the life of the process.
    static Firebird::IProvider* const kProvider = master()->getDispatcher();
    return kProvider;
}

namespace {

// How long the exit waits for the engine's own threads to end.
constexpr unsigned kExitShutdownWaitMs = 10000;

// On a thread with the engine's stack: an attachment still open at exit is
// closed here, and the site's ON DISCONNECT trigger may run with it.
void shutdownEngineAtExit() {
    try {
        runOnEngineThread([] {
            Firebird::IStatus* status = master()->getStatus();
            Firebird::CheckStatusWrapper wrapper(status);
            provider()->shutdown(&wrapper, kExitShutdownWaitMs, fb_shutrsn_app_stopped);
            status->dispose();
        });
    } catch (const std::exception&) {
        // No thread could be made: the engine ends with the process.
    }
}

}  // namespace

void ShutDownEngineAtExit() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(shutdownEngineAtExit); });
}

Status::Status()
    : m_status(master()->getStatus()),
      m_wrapper(std::make_unique<Firebird::CheckStatusWrapper>(m_status)) {}

Status::~Status() {
    if (m_status) m_status->dispose();
}

Status::Status(Status&& other) noexcept
    : m_status(std::exchange(other.m_status, nullptr)), m_wrapper(std::move(other.m_wrapper)) {}

Status& Status::operator=(Status&& other) noexcept {
    if (this != &other) {
        if (m_status) m_status->dispose();
        m_status = std::exchange(other.m_status, nullptr);
        m_wrapper = std::move(other.m_wrapper);
    }
    return *this;
}

namespace {

// A plain pointer, so that it stays usable while the thread's other objects
// are destroyed; the reaper disposes of the status when the thread ends. A
// call after that (from a later destructor) gets a status that is not
// disposed of.
thread_local Status* tlsStatus = nullptr;

struct ThreadStatusReaper {
    ~ThreadStatusReaper() { delete std::exchange(tlsStatus, nullptr); }
};
thread_local ThreadStatusReaper tlsReaper;

}  // namespace

Status& threadStatus() {
    if (!tlsStatus) {
        tlsStatus = new Status();
        static_cast<void>(&tlsReaper);  // constructs the reaper with the first status
    }
    return *tlsStatus;
}

bool Status::failed() const {
    return m_wrapper && (m_wrapper->getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::raise() {
    throw error();
}

DbError Status::error() const {
    return errorFromStatus(m_wrapper.get());
}

DbError errorFromStatus(Firebird::IStatus* status) {
    std::vector<intptr_t> codes;
    const intptr_t* v = status->getErrors();
    while (v && *v != isc_arg_end) {
        switch (*v) {
            case isc_arg_gds:
                codes.push_back(v[1]);
                v += 2;
                break;
            case isc_arg_cstring:  // length and pointer
                v += 3;
                break;
            default:  // string, number, interpreted, sql state, warning
                v += 2;
                break;
        }
    }
    char buffer[2048];
    unsigned n = util()->formatStatus(buffer, sizeof buffer, status);
    std::string text(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "Database error";
    return DbError(std::move(codes), text);
}

XpbBuilder::XpbBuilder(unsigned kind) {
    Status& status = threadStatus();
    m_builder = util()->getXpbBuilder(status.get(), kind, nullptr, 0);
    status.check();
}

XpbBuilder::~XpbBuilder() {
    if (m_builder) m_builder->dispose();
}

XpbBuilder& XpbBuilder::tag(unsigned char tag) {
    Status& status = threadStatus();
    m_builder->insertTag(status.get(), tag);
    status.check();
    return *this;
}

XpbBuilder& XpbBuilder::integer(unsigned char tag, int value) {
    Status& status = threadStatus();
    m_builder->insertInt(status.get(), tag, value);
    status.check();
    return *this;
}

XpbBuilder& XpbBuilder::string(unsigned char tag, const std::string& value) {
    Status& status = threadStatus();
    m_builder->insertString(status.get(), tag, value.c_str());
    status.check();
    return *this;
}

unsigned XpbBuilder::length() {
    Status& status = threadStatus();
    unsigned n = m_builder->getBufferLength(status.get());
    status.check();
    return n;
}

const unsigned char* XpbBuilder::buffer() {
    Status& status = threadStatus();
    const unsigned char* p = m_builder->getBuffer(status.get());
    status.check();
    return p;
}

}  // namespace server::db::fb
