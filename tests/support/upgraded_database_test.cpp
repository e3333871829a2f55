/*
 * Copies the template twice, opens each copy through the server's own database layer and checks
 * the schema version stored in it.
 */
#include "upgraded_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"

namespace test_support {
namespace {

TEST(UpgradedDatabase, CopiesOpenAtTheCurrentSchema) {
    // The process id keeps test processes running at once out of each other's folders.
    const auto folder =
        std::filesystem::temp_directory_path() / ("quiltera_copy_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : {"A.fdb", "B.fdb"}) {
        CopyUpgradedDatabase(folder / name);
        server::db::ConnectionParams params;
        params.database = (folder / name).string();
        server::db::Attachment attachment = server::db::Attachment::open(params);
        {
            // This block destroys the query, then its transaction, before the attachment is
            // detached below.
            server::db::DbTransaction tx(attachment);
            server::db::TInterfaseDataset q;
            q.SetTransaction(tx);
            q.SetSQL(
                "SELECT \"VALUE\" FROM SYSCONFIG WHERE ROOT='S' AND OWNER='SYSTEM' AND "
                "\"KEY\"='DBVERSION'");
            q.Open();
            // A mismatch doesn't stop the test, so detaching and folder removal still run.
            EXPECT_EQ(q.FieldAsString(0), "279") << name;
        }
        attachment.detach();
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace test_support
