/*
 * Asks several companies at once whether they hold a link, and waits for the first that does.
 * findLinkOwner queues one callback with each candidate's LinkReader, whose thread reads the live
 * links and passes them to the callbacks waiting at that moment. The callbacks report into a
 * Search object shared with the waiting caller. Each queued callback has to be answered, even on
 * failure or shutdown, because the caller counts the answers still due.
 */
#include "server/sites/link_owner_search.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/debug_log.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/engine_thread.h"
#include "server/sites/node_exchange_store.h"

namespace server::sites {

using server::core::TCompanyStructure;

namespace {

using namespace std::chrono_literals;

// A search waits for its answers at most this long, whatever happens to a
// read (each read is bounded by its database's call bound well before).
constexpr auto kSearchCeiling = 5min;

using Links = std::vector<LinkEnds>;
// Called once, on the reader's thread, with the company's live links; with
// none when its database gave no answer (or the company goes).
using Answer = std::function<void(const Links* links)>;

// One company's reads of its live links, one at a time, on a thread of its
// own made at the first question.
class LinkReader final : public server::core::TCompanyExtension {
  public:
    explicit LinkReader(TCompanyStructure& company) : m_company(company) {}

    // A read in progress finishes and answers its own batch before the join returns. Questions not
    // yet picked up are answered here with null; otherwise their searches would wait until
    // kSearchCeiling.
    ~LinkReader() override {
        std::vector<Answer> left;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            left.swap(m_asked);
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        for (const Answer& answer : left) answer(nullptr);
    }

    void ask(Answer answer) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_stopping) {
                // Queued before the thread is started, so a new thread finds work at once.
                m_asked.push_back(std::move(answer));
                try {
                    if (!m_thread.joinable())
                        m_thread = server::db::EngineThread([this] { run(); });
                    // A moved-from std::function has no specified state, so it is cleared to make
                    // the test after the lock mean "not queued".
                    answer = nullptr;
                } catch (const std::exception& e) {
                    protocol::WriteDebugLog(std::string("Lector de enlaces sin hilo: ") + e.what(),
                                            true);
                    // The mutex has been held since the push, so the last element is still this
                    // question. It is taken back and answered with null below, outside the lock.
                    answer = std::move(m_asked.back());
                    m_asked.pop_back();
                }
            }
        }
        if (answer) {
            answer(nullptr);
            return;
        }
        m_wake.notify_one();
    }

  private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_asked.empty(); });
            if (m_stopping) return;  // what is left is answered by the destructor
            // Takes the whole queue in one go: three searches that ask during a read share the
            // next one. The lock is released while reading and answering, so ask never waits for
            // the database.
            std::vector<Answer> asked;
            asked.swap(m_asked);
            lock.unlock();
            std::optional<Links> links;
            try {
                links = readLiveLinks(m_company);
            } catch (const std::exception& e) {
                protocol::WriteDebugLog("Enlaces de la compania " + m_company.Name() +
                                        " no leidos: " + e.what());
            } catch (...) {
                protocol::WriteDebugLog("Enlaces de la compania " + m_company.Name() +
                                        " no leidos");
            }
            // Null means the read failed, while an empty list means the company has no live links.
            for (const Answer& answer : asked) answer(links ? &*links : nullptr);
            lock.lock();
        }
    }

    TCompanyStructure& m_company;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Answer> m_asked;  // guarded by m_mutex: for the next read
    bool m_stopping = false;      // guarded by m_mutex
    server::db::EngineThread m_thread;
};

LinkReader& readerOf(TCompanyStructure& company) {
    // The cast holds only while this key is used for LinkReader alone.
    return static_cast<LinkReader&>(company.Extension(
        "node-link-reader", [&company] { return std::make_unique<LinkReader>(company); }));
}

}  // namespace

TCompanyStructure* findLinkOwner(server::core::TCompanyStructures& companies,
                                 const std::string& callerNode, const std::string& link) {
    if (callerNode.empty() || link.empty()) return nullptr;
    struct Search {
        std::mutex mutex;
        std::condition_variable done;
        size_t waiting = 0;                  // guarded by mutex
        TCompanyStructure* owner = nullptr;  // guarded by mutex
    };
    // Shared, and with the strings copied into each callback, because the caller may return at the
    // first owner found while slower readers still have to answer.
    auto search = std::make_shared<Search>();
    std::vector<TCompanyStructure*> asked;
    for (TCompanyStructure* company : companies.All()) {
        const std::string own = protocol::trimSpaces(company->NodeUUID());
        // A company without a node, or whose node is the caller's own, cannot be the other end of
        // the link.
        if (!own.empty() && own != callerNode) asked.push_back(company);
    }
    if (asked.empty()) return nullptr;
    {
        std::lock_guard<std::mutex> lock(search->mutex);
        // Set before the first ask, which may answer at once on this thread; decrementing from
        // zero would wrap around.
        search->waiting = asked.size();
    }
    for (TCompanyStructure* company : asked) {
        readerOf(*company).ask([search, company, callerNode, link](const Links* links) {
            bool holds = false;
            if (links) {
                const std::string own = protocol::trimSpaces(company->NodeUUID());
                holds = std::any_of(links->begin(), links->end(), [&](const LinkEnds& stored) {
                    return stored.UUID == link && stored.joins(own, callerNode);
                });
            }
            {
                std::lock_guard<std::mutex> lock(search->mutex);
                --search->waiting;
                // The first holder is kept. With three companies asked, if the second answer holds
                // the link, waiting drops to 1 and the caller wakes without the third.
                if (holds && !search->owner) search->owner = company;
            }
            search->done.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(search->mutex);
    // The predicate also covers answers that came before the wait began. If the ceiling passes
    // first, the owner is still null and the link counts as not found.
    search->done.wait_for(lock, kSearchCeiling,
                          [&] { return search->owner != nullptr || search->waiting == 0; });
    return search->owner;
}

}  // namespace server::sites
