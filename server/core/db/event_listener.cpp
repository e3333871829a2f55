#include "server/core/db/event_listener.h"

#include <firebird/Interface.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <utility>

#include "protocol/debug_log.h"
#include "server/core/db/attachment.h"
#include "server/core/db/bounded_call.h"
#include "server/core/db/fb_status.h"

namespace server::db {

namespace {
constexpr unsigned char kEventBlockVersion = 1;  // EPB_version1
// How long a connect waits for the engine's first answer (the base counts).
constexpr std::chrono::milliseconds kBaseWait{2000};
}  // namespace

std::vector<unsigned char> eventBlock(const std::vector<std::string>& names,
                                      const std::vector<uint32_t>& counts) {
    std::vector<unsigned char> block{kEventBlockVersion};
    for (size_t i = 0; i < names.size(); ++i) {
        block.push_back(static_cast<unsigned char>(names[i].size()));
        block.insert(block.end(), names[i].begin(), names[i].end());
        const uint32_t count = i < counts.size() ? counts[i] : 0;
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back(static_cast<unsigned char>(count >> shift));
    }
    return block;
}

std::vector<uint32_t> eventCounts(const std::vector<std::string>& names, const unsigned char* block,
                                  size_t length) {
    std::vector<uint32_t> counts;
    size_t at = 1;
    for (const std::string& name : names) {
        at += 1 + name.size();
        if (!block || at + 4 > length) return {};
        uint32_t count = 0;
        for (int i = 3; i >= 0; --i) count = (count << 8) | block[at + static_cast<size_t>(i)];
        counts.push_back(count);
        at += 4;
    }
    return counts;
}

// What the listener's thread, the engine's delivery thread and the callers
// share. Every member is guarded by `mutex`.
struct EventListener::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    uint64_t epoch = 0;        // the connection whose deliveries count
    int armedSlot = -1;        // the callback of the request asked for now (none: -1)
    bool delivered = false;    // a delivery waits in `result`
    bool lost = false;         // the engine gave up the request
    bool resyncAsked = false;  // requestResync(): every name, on the thread
    std::vector<unsigned char> result;
    bool listening = false;  // armed, and the connect's resync handed out
    uint64_t deliveries = 0;
    uint64_t connects = 0;
};

// The engine's callback: copies the delivered block and wakes the thread.
// Runs on the engine's delivery thread; it only takes the shared lock.
// A connection has two, used in turn by the requests it asks for, so that
// what the engine says of a request already let go (over the network, its
// cancel comes back as an empty call) is told from what it says of the one
// asked for now.
class EventListener::Callback final
    : public Firebird::IEventCallbackImpl<Callback, Firebird::CheckStatusWrapper> {
  public:
    Callback(std::shared_ptr<Shared> shared, uint64_t epoch, int slot)
        : m_shared(std::move(shared)), m_epoch(epoch), m_slot(slot) {}

    void addRef() override { m_refs.fetch_add(1); }
    int release() override {
        if (m_refs.fetch_sub(1) == 1) {
            delete this;
            return 0;
        }
        return 1;
    }
    void eventCallbackFunction(unsigned length, const ISC_UCHAR* events) override {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->epoch != m_epoch || m_shared->armedSlot != m_slot) return;
        if (length == 0 || !events) {
            m_shared->lost = true;
        } else {
            m_shared->result.assign(events, events + length);
            m_shared->delivered = true;
        }
        m_shared->changed.notify_all();
    }

  private:
    ~Callback() = default;
    std::atomic<int> m_refs{1};
    const std::shared_ptr<Shared> m_shared;
    const uint64_t m_epoch;
    const int m_slot;
};

EventListener::EventListener(ConnectionParams params, std::vector<std::string> names,
                             Handler onEvents, Timing timing)
    : m_params(std::move(params)),
      m_names(std::move(names)),
      m_onEvents(std::move(onEvents)),
      m_timing(timing),
      m_shared(std::make_shared<Shared>()) {
    if (m_names.empty() || m_names.size() > kMaxEvents)
        throw std::invalid_argument("An event listener asks for 1 to 15 events");
    for (const std::string& name : m_names) {
        if (name.empty() || name.size() > kMaxNameLength)
            throw std::invalid_argument("Event name out of bounds: " + name);
    }
}

EventListener::~EventListener() {
    stop();
}

void EventListener::start() {
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> shared(m_shared->mutex);
        if (m_shared->stopping) return;
    }
    m_thread = EngineThread([this] { run(); });
}

void EventListener::stop() {
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_thread.joinable()) m_thread.join();
}

void EventListener::requestResync() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->resyncAsked = true;
    m_shared->changed.notify_all();
}

bool EventListener::listening() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->listening;
}

bool EventListener::waitListening(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, timeout, [this] {
        return m_shared->listening || m_shared->stopping;
    }) && m_shared->listening;
}

uint64_t EventListener::deliveries() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->deliveries;
}

uint64_t EventListener::connects() const {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->connects;
}

namespace {

// Cancels and lets go of a pending request (its callback may still run
// once; it then finds another epoch). On an attachment given up it is only
// let go: nothing is asked of a server that did not answer.
void dropRequest(Firebird::IEvents*& events, const Attachment& attachment) {
    if (!events) return;
    if (!givenUp(attachment.watch())) {
        fb::Status& status = fb::threadStatus();
        BoundCall call(attachment.watch());
        events->cancel(status.get());
    }
    events->release();
    events = nullptr;
}

}  // namespace

void EventListener::run() {
    std::vector<uint32_t> counts(m_names.size(), 0);
    auto handOut = [this](const std::vector<std::string>& names, bool resync) {
        try {
            m_onEvents(names, resync);
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(std::string("Aviso de la base no atendido: ") + e.what(), true);
        }
    };
    for (;;) {
        uint64_t epoch = 0;
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            if (m_shared->stopping) return;
            epoch = ++m_shared->epoch;
            m_shared->delivered = false;
            m_shared->lost = false;
        }
        Attachment attachment;
        Firebird::IEvents* events = nullptr;
        Callback* const callbacks[2] = {new Callback(m_shared, epoch, 0),
                                        new Callback(m_shared, epoch, 1)};
        int slot = 1;
        auto releaseCallbacks = [&callbacks] {
            for (Callback* callback : callbacks) callback->release();
        };
        // Asks for the counts past `asked`, through the other callback.
        auto arm = [&](const std::vector<uint32_t>& asked) {
            slot ^= 1;
            {
                std::lock_guard<std::mutex> lock(m_shared->mutex);
                m_shared->armedSlot = slot;
            }
            const std::vector<unsigned char> block = eventBlock(m_names, asked);
            events = boundedCall(attachment.watch(), [&](auto* status) {
                return attachment.get()->queEvents(
                    status, callbacks[slot], static_cast<unsigned>(block.size()), block.data());
            });
        };
        // Lets go of the request that delivered: nothing it says after
        // counts any more.
        auto retire = [&] {
            {
                std::lock_guard<std::mutex> lock(m_shared->mutex);
                m_shared->armedSlot = -1;
            }
            if (events) events->release();
            events = nullptr;
        };
        try {
            attachment = Attachment::open(m_params);
            // Asked for from zero, the engine answers at once with the
            // counts it holds now: that first delivery is the base the
            // later ones are measured from (what it counts is covered by
            // the resync below).
            std::fill(counts.begin(), counts.end(), 0u);
            arm(counts);
            std::vector<unsigned char> base;
            {
                std::unique_lock<std::mutex> lock(m_shared->mutex);
                m_shared->changed.wait_for(lock, kBaseWait, [this] {
                    return m_shared->stopping || m_shared->delivered || m_shared->lost;
                });
                if (m_shared->delivered) base.swap(m_shared->result);
                m_shared->delivered = false;
            }
            if (!base.empty()) {
                std::vector<uint32_t> now = eventCounts(m_names, base.data(), base.size());
                if (now.size() == counts.size()) counts = std::move(now);
                retire();
                arm(counts);
            }
        } catch (const std::exception& e) {
            dropRequest(events, attachment);
            releaseCallbacks();
            protocol::WriteDebugLog(std::string("Avisos de la base sin escuchar: ") + e.what(),
                                    true);
            std::unique_lock<std::mutex> lock(m_shared->mutex);
            m_shared->changed.wait_for(lock, m_timing.retryDelay,
                                       [this] { return m_shared->stopping; });
            continue;
        }
        // Whatever changed before the request was armed is unknown.
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->resyncAsked = false;  // this resync serves it
        }
        handOut(m_names, true);
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->listening = true;
            ++m_shared->connects;
            m_shared->changed.notify_all();
        }

        bool again = true;
        while (again) {
            std::vector<unsigned char> result;
            bool stopping = false;
            bool lost = false;
            bool resync = false;
            {
                std::unique_lock<std::mutex> lock(m_shared->mutex);
                m_shared->changed.wait_for(lock, m_timing.checkInterval, [this] {
                    return m_shared->stopping || m_shared->delivered || m_shared->lost ||
                           m_shared->resyncAsked;
                });
                stopping = m_shared->stopping;
                lost = m_shared->lost;
                resync = std::exchange(m_shared->resyncAsked, false);
                if (m_shared->delivered) {
                    result.swap(m_shared->result);
                    m_shared->delivered = false;
                    ++m_shared->deliveries;
                }
            }
            if (stopping) break;
            if (resync) handOut(m_names, true);
            try {
                if (lost) throw DbError("The engine ended the event request");
                if (result.empty()) {
                    boundedCall(attachment.watch(),
                                [&](auto* status) { attachment.get()->ping(status); });
                    continue;
                }
                std::vector<uint32_t> now = eventCounts(m_names, result.data(), result.size());
                if (now.size() != counts.size()) throw DbError("Malformed event delivery");
                std::vector<std::string> rose;
                for (size_t i = 0; i < now.size(); ++i) {
                    if (now[i] != counts[i]) rose.push_back(m_names[i]);
                }
                counts = std::move(now);
                // The delivered request is finished: ask again first, so
                // that nothing committed while the handler runs is missed.
                retire();
                arm(counts);
                if (!rose.empty()) handOut(rose, false);
            } catch (const std::exception& e) {
                protocol::WriteDebugLog(std::string("Avisos de la base interrumpidos: ") + e.what(),
                                        true);
                again = false;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->listening = false;
            ++m_shared->epoch;  // late deliveries of this connection count no more
        }
        dropRequest(events, attachment);
        releaseCallbacks();
        attachment = Attachment();  // detaches
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        if (m_shared->stopping) return;
        m_shared->changed.wait_for(lock, m_timing.retryDelay,
                                   [this] { return m_shared->stopping; });
    }
}

}  // namespace server::db
