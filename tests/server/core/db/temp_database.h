#pragma once
// Test support: a temporary folder with an embedded Firebird database file,
// removed with the folder when the object goes away; the end of every
// other attachment of a database.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "server/core/db/attachment.h"
#include "server/core/db/db_settings.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"

namespace server::db::test_support {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = ::testing::TempDir() + "quiltera_db_XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        m_path = made;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// A fresh database BASE.fdb in its own temporary folder.
class TempDatabase {
  public:
    TempDatabase() {
        m_params.database = (m_folder.path() / "BASE.fdb").string();
        Attachment::create(m_params).detach();
    }
    const ConnectionParams& params() const { return m_params; }
    const std::string& path() const { return m_params.database; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

  private:
    TempFolder m_folder;
    ConnectionParams m_params;
};

// What an administrator does with free SQL: every attachment of the
// database but the caller's own is ended.
inline void endOtherAttachments(const ConnectionParams& params) {
    Attachment att = Attachment::open(params);
    DbTransaction tr(att);
    TInterfaseDataset q(
        tr, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    q.ExecSQL();
    tr.commit();
}

}  // namespace server::db::test_support
