// A committed change and its journal row commit together: a writer process
// (journal_kill_writer) is killed with SIGKILL at each step between the
// change's commit and the last commit of its journal row (and once more in
// the next start's move), the company is started again, and then every row
// of the changed table has exactly one MESSAGE_LOG row and every
// MESSAGE_LOG row a committed change.

#include "server/core/journal/journal_outbox.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "server/app/services/company_start.h"
#include "tests/server/core/testing/core_test_support.h"

extern char** environ;

namespace server::app {
namespace {

using server::core::journal::JournalStep;
using server::core::testing::countRows;
using server::core::testing::journaledRequest;
using server::core::testing::queryRows;
using server::core::testing::TempFolder;

constexpr auto kWriterDeadline = std::chrono::seconds(120);

struct WriterRun {
    int writes = 3;
    int threads = 1;
    int killStep = -1;  // JournalStep, -1: none
    int killAt = 1;
};

// Runs the writer to its end; answers the signal that ended it (0: it
// exited, its status in `exitCode`).
// With `friendFiles` (main, log), the writer starts the company's friend
// on them too (journal_kill_writer.cpp).
int runWriter(const std::string& main, const std::string& log, const WriterRun& run, int& exitCode,
              const std::vector<std::string>& friendFiles = {}) {
    std::vector<std::string> args = {QUILTERA_JOURNAL_KILL_WRITER,
                                     main,
                                     log,
                                     std::to_string(run.writes),
                                     std::to_string(run.threads),
                                     std::to_string(run.killStep),
                                     std::to_string(run.killAt)};
    args.insert(args.end(), friendFiles.begin(), friendFiles.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "writer not started";
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWriterDeadline;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "writer did not end in time";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

struct Journal {
    std::vector<std::string> changed;    // TEST_ROWS names, sorted
    std::vector<std::string> journaled;  // names of the MESSAGE_LOG requests, sorted
    int outbox = 0;
    bool idsDistinct = false;
};

// Starts the company as the server does (the start moves the outbox), then
// reads both databases.
Journal reopen(const std::string& main, const std::string& log) {
    CompanyConfig config;
    config.Key = "1";
    config.Name = "Central";
    config.Base = main;
    config.Log = log;
    std::vector<std::string> errors;
    {
        auto company = startCompany(config, CompanyStartSettings{}, 0,
                                    [&](const std::string& text) { errors.push_back(text); });
        EXPECT_TRUE(company->JournalAvailable());
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
    Journal j;
    j.changed = queryRows(main, "SELECT NAME FROM TEST_ROWS ORDER BY NAME");
    for (const std::string& uuid : queryRows(log, "SELECT UUID FROM MESSAGE_LOG")) {
        j.journaled.push_back(journaledRequest(log, uuid).GetAsString("NAME"));
    }
    std::sort(j.journaled.begin(), j.journaled.end());
    j.outbox = countRows(main, "JOURNAL_OUTBOX");
    j.idsDistinct = queryRows(log, "SELECT COUNT(DISTINCT ID) - COUNT(*) FROM MESSAGE_LOG") ==
                    std::vector<std::string>{"0"};
    return j;
}

struct KillCase {
    const char* name;
    WriterRun run;
    int committed;      // changes committed at the kill (-1: not known in advance)
    bool killTheStart;  // a second run dies in the start's move
};

TEST(JournalOutbox, AKillAtEveryStepLeavesEachCommittedChangeWithOneJournalRow) {
    const KillCase cases[] = {
        {"before the commit", {3, 1, static_cast<int>(JournalStep::OutboxWritten), 3}, 2, false},
        {"after the data commit",
         {3, 1, static_cast<int>(JournalStep::DataCommitted), 3},
         3,
         false},
        {"after the log commit", {3, 1, static_cast<int>(JournalStep::LogCommitted), 3}, 3, false},
        {"after a change removed the row before it",
         {3, 1, static_cast<int>(JournalStep::OutboxCleared), 2},
         3,
         false},
        {"after the data commit, then in the start's move",
         {3, 1, static_cast<int>(JournalStep::DataCommitted), 3},
         3,
         true},
        {"under eight writers",
         {64, 8, static_cast<int>(JournalStep::DataCommitted), 20},
         -1,
         false},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string main = (folder.path() / "BASE.fdb").string();
        const std::string log = (folder.path() / "LOG_BASE.fdb").string();
        server::core::testing::createMainDatabase(main);
        server::core::testing::createLogDatabase(log);

        int exitCode = 0;
        ASSERT_EQ(runWriter(main, log, c.run, exitCode), SIGKILL);
        if (c.killTheStart) {
            WriterRun start{0, 1, static_cast<int>(JournalStep::RecoveryLogCommitted), 1};
            ASSERT_EQ(runWriter(main, log, start, exitCode), SIGKILL);
        }
        const Journal j = reopen(main, log);
        EXPECT_EQ(j.changed, j.journaled);
        if (c.committed >= 0) {
            EXPECT_EQ(static_cast<int>(j.changed.size()), c.committed);
        }
        EXPECT_GE(j.changed.size(), 1u);
        EXPECT_EQ(j.outbox, 0);
        EXPECT_TRUE(j.idsDistinct);

        // The company goes on journaling after its start.
        ASSERT_EQ(runWriter(main, log, WriterRun{2, 1, -1, 0}, exitCode), 0);
        EXPECT_EQ(exitCode, 0);
        const Journal after = reopen(main, log);
        EXPECT_EQ(after.changed.size(), j.changed.size() + 2);
        EXPECT_EQ(after.changed, after.journaled);
        EXPECT_EQ(after.outbox, 0);
        EXPECT_TRUE(after.idsDistinct);
    }
}

// The names of the requests journaled in the log database, sorted.
std::vector<std::string> journaledNames(const std::string& log) {
    std::vector<std::string> names;
    for (const std::string& uuid : queryRows(log, "SELECT UUID FROM MESSAGE_LOG"))
        names.push_back(journaledRequest(log, uuid).GetAsString("NAME"));
    std::sort(names.begin(), names.end());
    return names;
}

// Sixteen writers of a company with a friend company in the same process,
// killed with SIGKILL while they write and the friend replays; the process
// starts again: the friend ends with exactly the changes of the company's
// journal, each once, in its own journal too, none recorded as refused.
TEST(JournalOutbox, AFriendEndsWithExactlyItsSourcesJournalAfterAKill) {
    const std::pair<const char*, WriterRun> cases[] = {
        {"after a data commit", {64, 16, static_cast<int>(JournalStep::DataCommitted), 40}},
        {"after a log commit", {64, 16, static_cast<int>(JournalStep::LogCommitted), 60}},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        TempFolder folder;
        const std::string main = (folder.path() / "BASE.fdb").string();
        const std::string log = (folder.path() / "LOG_BASE.fdb").string();
        const std::vector<std::string> friendFiles = {(folder.path() / "SUR.fdb").string(),
                                                      (folder.path() / "LOG_SUR.fdb").string()};
        server::core::testing::createMainDatabase(main);
        server::core::testing::createLogDatabase(log);
        server::core::testing::createMainDatabase(friendFiles[0]);
        server::core::testing::createLogDatabase(friendFiles[1]);

        int exitCode = 0;
        ASSERT_EQ(runWriter(main, log, run, exitCode, friendFiles), SIGKILL);
        // Started again, it writes nothing and waits for the friend.
        ASSERT_EQ(runWriter(main, log, WriterRun{0, 1, -1, 0}, exitCode, friendFiles), 0);
        EXPECT_EQ(exitCode, 0);

        const std::vector<std::string> source = journaledNames(log);
        EXPECT_GE(source.size(), 1u);
        EXPECT_EQ(queryRows(friendFiles[0], "SELECT NAME FROM TEST_ROWS ORDER BY NAME"), source);
        EXPECT_EQ(journaledNames(friendFiles[1]), source);
        EXPECT_EQ(countRows(friendFiles[1], "FAILED_MESSAGES"), 0);
    }
}

// The transactions a database has started so far (its next transaction
// number; the query's own counts too, the same each time).
int64_t nextTransaction(const std::string& database) {
    const auto rows = queryRows(database, "SELECT MON$NEXT_TRANSACTION FROM MON$DATABASE");
    return rows.empty() ? -1 : std::stoll(rows.front());
}

// A change costs one commit in the main database (the change, its outbox
// row and the removal of the rows earlier changes moved) and one in the log
// database; the outbox stays as small as the changes in flight. Measured
// as the difference between a run of 12 writes and one of 2 (the start and
// the process's first sweep cost both runs the same).
TEST(JournalOutbox, AChangeCommitsOnceInEachDatabase) {
    TempFolder folder;
    const std::string main = (folder.path() / "BASE.fdb").string();
    const std::string log = (folder.path() / "LOG_BASE.fdb").string();
    server::core::testing::createMainDatabase(main);
    server::core::testing::createLogDatabase(log);
    int exitCode = 0;
    ASSERT_EQ(runWriter(main, log, WriterRun{1, 1, -1, 0}, exitCode), 0);  // first start
    ASSERT_EQ(exitCode, 0);

    struct Cost {
        int64_t main = 0, log = 0;
    };
    const auto run = [&](int writes) {
        const int64_t main0 = nextTransaction(main), log0 = nextTransaction(log);
        int code = -1;
        EXPECT_EQ(runWriter(main, log, WriterRun{writes, 1, -1, 0}, code), 0);
        EXPECT_EQ(code, 0);
        return Cost{nextTransaction(main) - main0, nextTransaction(log) - log0};
    };
    const Cost few = run(2);
    const Cost many = run(12);
    // Ten more writes: ten more transactions in each database (a sweep of
    // a slow run may add one).
    EXPECT_GE(many.main - few.main, 10);
    EXPECT_LE(many.main - few.main, 11);
    EXPECT_GE(many.log - few.log, 10);
    EXPECT_LE(many.log - few.log, 11);
    // What is left in the outbox at the end is the last change's copy.
    EXPECT_LE(countRows(main, "JOURNAL_OUTBOX"), 1);
    const Journal j = reopen(main, log);
    EXPECT_EQ(j.changed, j.journaled);
    EXPECT_EQ(j.changed.size(), 15u);
    EXPECT_EQ(j.outbox, 0);
    EXPECT_TRUE(j.idsDistinct);
}

}  // namespace
}  // namespace server::app
