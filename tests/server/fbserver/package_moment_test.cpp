// A node package made by one Server process of a company on the Firebird
// server while two sessions of another process of the same company write
// phone kinds as fast as they are answered: the package's main database,
// its outbox and its journal are one moment. Every kind the package's
// data holds is journaled in it (in MESSAGE_LOG or, on its way there, in
// JOURNAL_OUTBOX), and every kind its journal names is in its data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/server/app/busy_writer.h"
#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/support/zip_entries.h"

namespace server::app::testing {
namespace {

constexpr const char* kPrefix = "Carga ";

// The kinds a journal description names ("... 'Carga a12' ...").
std::set<std::string> namedKinds(const std::vector<std::string>& descriptions) {
    std::set<std::string> kinds;
    for (const std::string& description : descriptions) {
        const size_t open = description.find(std::string("'") + kPrefix);
        if (open == std::string::npos) continue;
        const size_t close = description.find('\'', open + 1);
        if (close != std::string::npos)
            kinds.insert(description.substr(open + 1, close - open - 1));
    }
    return kinds;
}

TEST_F(FirebirdServerCompany, APackageMadeWhileAnotherProcessWritesHoldsOneMoment) {
    TwoNodes nodes;
    ASSERT_NO_FATAL_FAILURE(startTwoNodes(nodes));
    for (int package = 0; package < 2; ++package) {
        SCOPED_TRACE("package " + std::to_string(package));
        protocol::TClientServerMessage reply;
        {
            const std::string prefix = kPrefix + std::to_string(package);
            BusyWriter first(nodes.b.port, prefix + "a", "KOTAR"),
                second(nodes.b.port, prefix + "b", "KOTAR");
            ASSERT_TRUE(first.added(3) && second.added(3));
            auto request = Request("SYSTEM_CREATE_DB", 10 + package);
            request.SetAsString("NODE_UUID", "NODO-NUEVO");
            // The other process's writes reach this session as pushes meanwhile.
            reply = Call(*nodes.a.client, request, 100000);
            first.stop();
            second.stop();
            EXPECT_EQ(first.failures() + second.failures(), 0);
            std::printf("%d kinds added while the package was made\n",
                        first.count() + second.count());
        }
        ASSERT_EQ(reply.Code, 1) << reply.GetAsString("ERROR_MSG");
        ASSERT_GE(reply.StreamCount(), 1);
        const auto zip = nodes.a.folder.path() / "bases.zip";
        {
            std::ofstream out(zip, std::ios::binary);
            out.write(reinterpret_cast<const char*>(reply.Stream(0).data()),
                      static_cast<std::streamsize>(reply.Stream(0).size()));
        }
        const auto base = nodes.a.folder.path() / "base.fdb";
        const auto log = nodes.a.folder.path() / "Log_base.fdb";
        std::filesystem::remove(base);
        std::filesystem::remove(log);
        ASSERT_TRUE(test_support::unzipEntry(zip, "base.fdb", base));
        ASSERT_TRUE(test_support::unzipEntry(zip, "Log_base.fdb", log));

        const std::string like = std::string(" LIKE '%''") + kPrefix + "%'";
        const auto rows = server::core::testing::queryRows(
            base.string(), std::string("SELECT TRIM(DESCRIPTION) FROM PHONE_KINDS WHERE "
                                       "DESCRIPTION STARTING WITH '") +
                               kPrefix + "'");
        const std::set<std::string> held(rows.begin(), rows.end());
        std::set<std::string> journaled = namedKinds(server::core::testing::queryRows(
            log.string(), "SELECT MESSAGE_DESC FROM MESSAGE_LOG WHERE MESSAGE_DESC" + like));
        const std::set<std::string> onTheirWay = namedKinds(server::core::testing::queryRows(
            base.string(), "SELECT MESSAGE_DESC FROM JOURNAL_OUTBOX WHERE MESSAGE_DESC" + like));
        journaled.insert(onTheirWay.begin(), onTheirWay.end());
        std::vector<std::string> notJournaled, notHeld;
        std::set_difference(held.begin(), held.end(), journaled.begin(), journaled.end(),
                            std::back_inserter(notJournaled));
        std::set_difference(journaled.begin(), journaled.end(), held.begin(), held.end(),
                            std::back_inserter(notHeld));
        std::printf("package %d: %zu kinds, %zu not journaled, %zu journaled only\n", package,
                    held.size(), notJournaled.size(), notHeld.size());
        EXPECT_FALSE(held.empty());
        EXPECT_EQ(notJournaled, std::vector<std::string>{});
        EXPECT_EQ(notHeld, std::vector<std::string>{});
    }
    stopTwoNodes(nodes);
}

}  // namespace
}  // namespace server::app::testing
