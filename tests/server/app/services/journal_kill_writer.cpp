// The writer that the journal's kill test (journal_outbox_test.cpp) runs in a
// process of its own and lets die:
//
//   journal_kill_writer MAIN LOG WRITES THREADS KILL_STEP KILL_AT
//                       [FRIEND_MAIN FRIEND_LOG]
//
// Starts company "1" on the databases MAIN and LOG through the server's
// company start (which moves what a stop left in the journal outbox), then
// runs WRITES journaled TEST_WRITE requests (NAME "W1", "W2", ...) on
// THREADS threads through the server object's life. KILL_STEP is a
// journal::JournalStep number (-1: none): the KILL_AT-th time any write (or
// the start) reaches that step, the process ends itself with SIGKILL, as a
// crash or kill -9 would end it. With FRIEND_MAIN and FRIEND_LOG, company
// "2" (SUR) starts on them too as company 1's friend (FRIENDS "SUR[M]"), the
// writes travel (update kind 1), and after them the process waits until the
// friend's replay thread has taken every change of company 1's journal.
// Exit 0: every write ran and committed; 1: a write failed; 2: bad
// arguments or a company did not start; 3: the friend did not catch up.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "server/app/services/company_start.h"
#include "server/app/services/friend_companies.h"
#include "server/core/context/server_node.h"
#include "server/core/context/session_list.h"
#include "server/core/engine/server_object_life.h"
#include "server/core/journal/journal_outbox.h"
#include "server/core/registry/server_object_registry.h"
#include "tests/server/core/testing/test_server_objects.h"

namespace {

using server::core::journal::JournalStep;

std::atomic<int> g_killStep{-1};
std::atomic<int> g_killAt{0};
std::atomic<int> g_reached{0};

void killAtStep(JournalStep step) {
    if (static_cast<int>(step) != g_killStep.load()) return;
    if (g_reached.fetch_add(1) + 1 == g_killAt.load()) ::kill(::getpid(), SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 9) {
        std::fprintf(
            stderr,
            "usage: %s MAIN LOG WRITES THREADS KILL_STEP KILL_AT [FRIEND_MAIN FRIEND_LOG]\n",
            argv[0]);
        return 2;
    }
    const int writes = std::atoi(argv[3]);
    const int threads = std::max(1, std::atoi(argv[4]));
    g_killStep = std::atoi(argv[5]);
    g_killAt = std::atoi(argv[6]);
    server::core::journal::setJournalStepHook(killAtStep);

    server::core::TCompanyStructures companies;
    server::core::SessionList sessions;
    server::core::NodeList nodes;
    server::core::ServerObjectRegistry registry;
    server::core::testing::registerTestCommands(registry);
    server::core::ServerContext context{companies, sessions, nodes, registry, nullptr, true};

    server::app::CompanyConfig config;
    config.Key = "1";
    config.Name = "Central";
    config.Base = argv[1];
    config.Log = argv[2];
    server::app::CompanyStartSettings settings;
    settings.poolConnections = static_cast<size_t>(threads) + 4;
    server::core::TCompanyStructure* company = nullptr;
    try {
        company = &companies.Add(server::app::startCompany(
            config, settings, 0,
            [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start: %s\n", e.what());
        return 2;
    }
    if (!company->JournalAvailable()) return 2;
    const bool friends = argc == 9;
    if (friends) {
        server::app::CompanyConfig friendConfig;
        friendConfig.Key = "2";
        friendConfig.Name = "Sur";
        friendConfig.Base = argv[7];
        friendConfig.Log = argv[8];
        try {
            server::core::TCompanyStructure& receiver = companies.Add(server::app::startCompany(
                friendConfig, settings, 0,
                [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }));
            if (!receiver.JournalAvailable()) return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "start: %s\n", e.what());
            return 2;
        }
        for (auto& entry : server::app::ParseFriends("SUR[M]")) company->AddFriend(entry);
        server::app::ResolveFriends(companies);
        server::app::TCompanyFriendsProcessThread::Options options;
        options.pollInterval = std::chrono::milliseconds(200);
        server::core::TCompanyStructure* receiver = companies.FindByName("SUR");
        receiver->SetFriendsThread(std::make_unique<server::app::TCompanyFriendsProcessThread>(
            context, *receiver, options));
    }

    std::atomic<int> next{1};
    std::atomic<bool> failed{false};
    auto writer = [&] {
        for (int n = next.fetch_add(1); n <= writes; n = next.fetch_add(1)) {
            protocol::TClientServerMessage request;
            request.SetAsString("Server", "TEST_WRITE");
            request.SetAsInteger("RequestID", n);
            request.SetAsInteger("IsUpdate", 3);
            request.SetAsString("NAME", "W" + std::to_string(n));
            if (friends) request.SetAsInteger("KIND", 1);
            server::core::ServerObjectBinding binding;
            binding.context = &context;
            binding.request = &request;
            binding.company = company;
            auto object = server::core::createBoundObject("TEST_WRITE", std::move(binding));
            const auto result = server::core::runServerObject(*object);
            if (result.outcome != server::core::ObjectOutcome::Committed) {
                std::fprintf(stderr, "W%d: %s\n", n, result.failureText.c_str());
                failed = true;
            }
        }
    };
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) running.emplace_back(writer);
    for (std::thread& t : running) t.join();
    if (failed) return 1;
    if (!friends) return 0;
    auto* thread = dynamic_cast<server::app::TCompanyFriendsProcessThread*>(
        companies.FindByName("SUR")->FriendsThread());
    // Read again after the last write, then idle: every change taken.
    thread->CatchUp();
    const bool caughtUp = thread->WaitIdle(std::chrono::seconds(60));
    server::app::stopFriendThreads(companies);
    return caughtUp ? 0 : 3;
}
