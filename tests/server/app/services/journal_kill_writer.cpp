// The writer that the journal's kill test (journal_outbox_test.cpp) runs in a
// process of its own and lets die:
//
//   journal_kill_writer MAIN LOG WRITES THREADS KILL_STEP KILL_AT
//
// Starts company "1" on the databases MAIN and LOG through the server's
// company start (which moves what a stop left in the journal outbox), then
// runs WRITES journaled TEST_WRITE requests (NAME "W1", "W2", ...) on
// THREADS threads through the server object's life. KILL_STEP is a
// journal::JournalStep number (-1: none): the KILL_AT-th time any write (or
// the start) reaches that step, the process ends itself with SIGKILL, as a
// crash or kill -9 would end it. Exit 0: every write ran and committed;
// 1: a write failed; 2: bad arguments or the company did not start.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "server/app/services/company_start.h"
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
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s MAIN LOG WRITES THREADS KILL_STEP KILL_AT\n", argv[0]);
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

    std::atomic<int> next{1};
    std::atomic<bool> failed{false};
    auto writer = [&] {
        for (int n = next.fetch_add(1); n <= writes; n = next.fetch_add(1)) {
            protocol::TClientServerMessage request;
            request.SetAsString("Server", "TEST_WRITE");
            request.SetAsInteger("RequestID", n);
            request.SetAsInteger("IsUpdate", 3);
            request.SetAsString("NAME", "W" + std::to_string(n));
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
    return failed ? 1 : 0;
}
