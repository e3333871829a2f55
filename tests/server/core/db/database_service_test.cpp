// Backup and restore through the local service manager of the embedded
// engine: a database in use backed up and restored into a new file that
// opens with its rows; failures judged by the service's status.
#include "server/core/db/database_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

using test_support::TempDatabase;

TEST(DatabaseServiceTest, LiveDatabaseBackedUpAndRestoredIntoANewFileThatOpens) {
    TempDatabase db;
    Attachment live = Attachment::open(db.params());  // stays open: a live database
    {
        DbTransaction tr(live);
        TInterfaseDataset(tr, "CREATE TABLE T1 (ID INTEGER, NAME VARCHAR(20))").ExecSQL();
        tr.commit();
    }
    {
        DbTransaction tr(live);
        TInterfaseDataset(tr, "INSERT INTO T1 VALUES (7, 'siete')").ExecSQL();
        tr.commit();
    }
    const std::string fbk = (db.folder() / "BASE.FBK").string();
    int progressLines = 0;
    ServiceReport backup =
        backupDatabase({}, db.path(), fbk, {}, [&](const std::string&) { ++progressLines; });
    ASSERT_TRUE(backup.ok) << backup.error;
    EXPECT_GT(backup.lines.size(), 5u);
    EXPECT_EQ(progressLines, static_cast<int>(backup.lines.size()));
    ASSERT_TRUE(std::filesystem::exists(fbk));

    ConnectionParams restored;
    restored.database = (db.folder() / "RESTORED.fdb").string();
    ServiceReport restore = restoreDatabase({}, fbk, restored.database);
    ASSERT_TRUE(restore.ok) << restore.error;
    // Restoring again replaces the file.
    restore = restoreDatabase({}, fbk, restored.database);
    ASSERT_TRUE(restore.ok) << restore.error;

    Attachment copy = Attachment::open(restored);
    DbTransaction tr(copy);
    TInterfaseDataset q(tr, "SELECT ID, NAME FROM T1");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldAsInteger(0), 7);
    EXPECT_EQ(q.FieldAsString(1), "siete");
}

TEST(DatabaseServiceTest, MetadataOnlyBackupRestoresTheStructureWithoutRows) {
    TempDatabase db;
    {
        Attachment att = Attachment::open(db.params());
        DbTransaction tr(att);
        TInterfaseDataset(tr, "CREATE TABLE T1 (ID INTEGER)").ExecSQL();
        tr.commit();
        DbTransaction tr2(att);
        TInterfaseDataset(tr2, "INSERT INTO T1 VALUES (1)").ExecSQL();
        tr2.commit();
    }
    const std::string fbk = (db.folder() / "META.FBK").string();
    ASSERT_TRUE(backupDatabase({}, db.path(), fbk, {.metadataOnly = true}).ok);
    ConnectionParams restored;
    restored.database = (db.folder() / "META.fdb").string();
    ASSERT_TRUE(restoreDatabase({}, fbk, restored.database).ok);
    Attachment copy = Attachment::open(restored);
    DbTransaction tr(copy);
    TInterfaseDataset q(tr, "SELECT COUNT(*) FROM T1");
    q.Open();
    EXPECT_EQ(q.FieldAsInteger(0), 0);
}

// The service's status decides, not its last line.
TEST(DatabaseServiceTest, FailuresAreReportedByTheServiceStatus) {
    TempDatabase db;
    ServiceReport missing =
        backupDatabase({}, (db.folder() / "NONE.fdb").string(), (db.folder() / "X.FBK").string());
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());

    ServiceReport badFile =
        backupDatabase({}, db.path(), (db.folder() / "no_such_dir" / "X.FBK").string());
    EXPECT_FALSE(badFile.ok);

    std::filesystem::path junk = db.folder() / "JUNK.FBK";
    { std::ofstream(junk) << "not a backup"; }
    ServiceReport restore = restoreDatabase({}, junk.string(), (db.folder() / "J.fdb").string());
    EXPECT_FALSE(restore.ok);
    EXPECT_FALSE(restore.error.empty());
}

}  // namespace
}  // namespace server::db
