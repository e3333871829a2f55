// The database events as a company on a Firebird server hears them: over
// the network, where a request let go is answered with an empty call.

#include "server/core/db/event_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/fbserver/firebird_server_company.h"

namespace server::app::testing {
namespace {

using namespace std::chrono_literals;
using server::db::Attachment;
using server::db::ConnectionParams;

void postCommitted(const ConnectionParams& params, const std::string& name) {
    Attachment attachment = Attachment::open(params);
    {
        server::db::DbTransaction transaction(attachment);
        server::db::TInterfaseDataset statement(
            transaction, "EXECUTE BLOCK AS BEGIN POST_EVENT '" + name + "'; END");
        statement.ExecSQL();
        transaction.commit();
    }
    attachment.detach();
}

// Each commit is heard once, soon, on the one connection the listener made
// (each reconnect would hand every event out again as a resync, and what a
// company keeps would be read again every time).
TEST_F(FirebirdServerCompany, AnEventListenerHearsEachCommitOnItsOneConnection) {
    const ConnectionParams params = m_server.params(m_companyFolder / "EVENTS.fdb");
    Attachment::create(params, server::db::CreateDatabaseOptions{}).detach();

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heard;
    server::db::EventListener listener(params, {"FIRST", "SECOND"},
                                       [&](const std::vector<std::string>& names, bool resync) {
                                           if (resync) return;
                                           std::lock_guard<std::mutex> lock(mutex);
                                           heard.insert(heard.end(), names.begin(), names.end());
                                           changed.notify_all();
                                       });
    listener.start();
    ASSERT_TRUE(listener.waitListening(30s));
    for (size_t i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        const auto posted = std::chrono::steady_clock::now();
        postCommitted(params, i % 2 ? "FIRST" : "SECOND");
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return heard.size() >= i; }));
        Report("commit heard by a listener on the server",
               std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - posted));
        EXPECT_EQ(heard.back(), i % 2 ? "FIRST" : "SECOND");
    }
    std::this_thread::sleep_for(1500ms);  // longer than a reconnect's pause
    EXPECT_EQ(heard.size(), 4u);
    EXPECT_EQ(listener.connects(), 1u);
    listener.stop();
}

}  // namespace
}  // namespace server::app::testing
