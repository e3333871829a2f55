// Building a missing database: under a temporary name without forced
// writes, appearing under its name only complete and with forced writes on;
// a failed build leaves nothing, a leftover temporary file is replaced.
#include "server/core/db/database_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "server/core/db/attachment.h"
#include "server/core/db/db_error.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

// Serves as the build step. The table is committed first because the engine lets rows be written
// only to a table whose creation is committed; the insert then starts the transaction again.
void createTable(DbTransaction& transaction) {
    TInterfaseDataset q(transaction, "CREATE TABLE BUILT (ID INTEGER)");
    q.ExecSQL();
    transaction.commit();
    q.SetSQL("INSERT INTO BUILT (ID) VALUES (7)");
    q.ExecSQL();  // left active: committed after the step
}

TEST(DatabaseBuildTest, BuildsUnderATemporaryNameAndEndsWithForcedWrites) {
    test_support::TempFolder folder;
    ConnectionParams params;
    params.database = (folder.path() / "BASE.fdb").string();
    const std::filesystem::path temporary = params.database + ".new";
    // The leftover is plain text, not a database, so the build has to replace it and cannot open
    // it. The stream is a temporary object, so the file is closed again at the end of this line.
    std::ofstream(temporary) << "left by an interrupted build";

    bool ran = false;
    EXPECT_TRUE(buildDatabaseIfMissing(params, {}, [&](DbTransaction& transaction) {
        ran = true;
        EXPECT_FALSE(std::filesystem::exists(params.database));
        ConnectionParams building = params;
        building.database = temporary.string();
        // Looks at the file through a second attachment while it is being built. That attachment
        // ends with this statement and is gone before the step goes on.
        EXPECT_FALSE(Attachment::open(building).forcedWrites());
        createTable(transaction);
    }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(std::filesystem::exists(temporary));
    Attachment built = Attachment::open(params);
    EXPECT_TRUE(built.forcedWrites());
    DbTransaction tr(built);
    TInterfaseDataset q(tr, "SELECT ID FROM BUILT");
    q.Open();
    ASSERT_FALSE(q.Eof());
    // The step left this row uncommitted, so finding it shows that the build committed what was
    // still active.
    EXPECT_EQ(q.FieldAsInteger(0), 7);
    q.Close();
    tr.rollback();

    // Cleared so that the check below tells whether the second call ran its step.
    ran = false;
    EXPECT_FALSE(buildDatabaseIfMissing(params, {}, [&](DbTransaction&) { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST(DatabaseBuildTest, AFailedBuildLeavesNoDatabase) {
    test_support::TempFolder folder;
    ConnectionParams params;
    params.database = (folder.path() / "BASE.fdb").string();
    EXPECT_THROW(buildDatabaseIfMissing(params, {},
                                        [](DbTransaction& transaction) {
                                            createTable(transaction);
                                            // The table is already committed at this point, so a
                                            // rollback would not undo it; the build has to remove
                                            // the file itself.
                                            throw std::runtime_error("step failed");
                                        }),
                 std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(params.database));
    EXPECT_FALSE(std::filesystem::exists(params.database + ".new"));
    // Succeeds only if the failed build left nothing under either name that gets in the way.
    EXPECT_TRUE(buildDatabaseIfMissing(params, {}, createTable));  // the next attempt
}

TEST(DatabaseBuildTest, CreatedDatabasesHaveForcedWritesUnlessAskedOtherwise) {
    test_support::TempFolder folder;
    ConnectionParams params;
    params.database = (folder.path() / "A.fdb").string();
    EXPECT_TRUE(Attachment::create(params).forcedWrites());
    CreateDatabaseOptions fast;
    fast.forcedWrites = false;
    params.database = (folder.path() / "B.fdb").string();
    EXPECT_FALSE(Attachment::create(params, fast).forcedWrites());
    // The setting is stored in the database, not in the attachment: the plain open on the next
    // line must still find it on. Each attachment here is a temporary object, closed before the
    // next one opens.
    EXPECT_TRUE(Attachment::openSettingForcedWrites(params, true).forcedWrites());
    EXPECT_TRUE(Attachment::open(params).forcedWrites());
}

}  // namespace
}  // namespace server::db
