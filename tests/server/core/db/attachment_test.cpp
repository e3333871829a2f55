/*
 * Creates a database file in a temporary folder, writes to it, detaches and opens the same path
 * again. The reopened database is asked for its own properties, so the test fixes the defaults of
 * a new one: dialect 3, pages of at least 8192 bytes and character set ISO8859_1.
 */
#include "server/core/db/attachment.h"

#include <gtest/gtest.h>

#include "server/core/db/db_error.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

using test_support::TempDatabase;
using test_support::TempFolder;

TEST(AttachmentTest, CreatesAndReopensEmbeddedDatabase) {
    TempFolder folder;
    ConnectionParams params;
    params.database = (folder.path() / "NEW.fdb").string();
    {
        Attachment att = Attachment::create(params);
        ASSERT_TRUE(att.isOpen());
        DbTransaction tr(att);
        TInterfaseDataset q(tr, "CREATE TABLE T1 (ID INTEGER)");
        q.ExecSQL();
        tr.commit();
        // The dataset and the transaction are still alive here, so their destructors run on a
        // detached attachment.
        att.detach();
        EXPECT_FALSE(att.isOpen());
    }
    Attachment att = Attachment::open(params);
    DbTransaction tr(att);
    TInterfaseDataset q(tr,
                        "SELECT MON$SQL_DIALECT, MON$PAGE_SIZE, "
                        "(SELECT RDB$CHARACTER_SET_NAME FROM RDB$DATABASE) "
                        "FROM MON$DATABASE");
    q.Open();
    EXPECT_EQ(q.FieldAsInteger(0), 3);
    EXPECT_GE(q.FieldAsInteger(1), 8192);
    // Only the first nine characters count, as the system column is padded with blanks.
    EXPECT_EQ(q.FieldAsString(2).substr(0, 9), "ISO8859_1");
}

}  // namespace
}  // namespace server::db
