// A change whose journal row stayed in the outbox (its process killed
// between the change's commit and the move to MESSAGE_LOG) reaches
// MESSAGE_LOG at a later write of a process of the company that still runs,
// on a company whose databases are on a Firebird server, with nothing
// logged as failed. The row is put in the outbox as such a process leaves
// it, older than the sweep's half minute.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "protocol/date_time.h"
#include "protocol/identifiers.h"
#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/journal/journal_outbox.h"
#include "tests/server/fbserver/firebird_server_company.h"
#include "tests/support/eventually.h"

namespace server::app::testing {
namespace {

// A write of the company journals at most once per sweep period what it
// finds stale: the first write after the row is put, or one a period later.
constexpr auto kSweepWithin = 60s;

// What the process's debug log says about the company's outbox sweep that
// failed (its lines of every day file).
std::string FailedSweepLines(const std::filesystem::path& logFolder) {
    std::string found;
    if (!std::filesystem::exists(logFolder)) return found;
    for (const auto& file : std::filesystem::directory_iterator(logFolder)) {
        std::ifstream in(file.path(), std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("registros pendientes no pasados") != std::string::npos)
                found += line + "\n";
        }
    }
    return found;
}

TEST_F(FirebirdServerCompany, AChangeLeftInTheOutboxReachesMessageLogAtALaterWrite) {
    Node node;
    ASSERT_NO_FATAL_FAILURE(startServing(node));

    // The row a process killed after its change's commit leaves behind.
    server::core::journal::OutboxRow row;
    row.entry.UUID = protocol::CreateUUID();
    row.entry.Time =
        protocol::DateTime::fromMilliseconds(protocol::DateTime::now().milliseconds() - 60000);
    row.updateKind = 1;
    Request("PHONE_KINDS_ADD", 7, {{"DESCRIPTION", "Dejada"}})
        .Serialize(row.message, protocol::ckNone);
    row.description = "Server: PHONE_KINDS_ADD";
    row.processTime = row.entry.Time;
    {
        auto attachment =
            server::db::Attachment::open(m_server.params(m_companyFolder / "BASE.fdb"));
        server::db::DbTransaction transaction(attachment);
        server::db::TInterfaseDataset statement(transaction);
        server::core::journal::insertOutboxRow(statement, row);
        transaction.commit();
    }
    const std::string inLog =
        "SELECT COUNT(*) FROM MESSAGE_LOG WHERE UUID = '" + row.entry.UUID + "'";
    ASSERT_EQ(queryLog(inLog), "0");

    // Later writes of the surviving process; one of them moves the row.
    int write = 0;
    const auto took = test_support::TimeUntil(
        [&] {
            ++write;
            EXPECT_EQ(AddPhoneKind(*node.client, 10 + write, "Despues " + std::to_string(write)),
                      1);
            return queryLog(inLog) == "1";
        },
        kSweepWithin, 1s);
    Report("a row left in the outbox in MESSAGE_LOG, after writes", took);
    ASSERT_TRUE(took) << "still out of MESSAGE_LOG after " << write << " writes";
    EXPECT_EQ(
        queryMain("SELECT COUNT(*) FROM JOURNAL_OUTBOX WHERE UUID = '" + row.entry.UUID + "'"),
        "0");
    EXPECT_EQ(FailedSweepLines(node.folder.path() / "log"), "");
    stopServing(node);
}

}  // namespace
}  // namespace server::app::testing
