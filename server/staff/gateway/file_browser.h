#pragma once
// The server's file browser: outside tools list the drives, list a folder,
// read, test, write, copy and delete files and remove empty folders on the
// server machine, inside the folders the server's INI file gives as drive
// letters (server_file_roots.h). Off unless [FileBrowser] Enabled is set;
// a path outside every configured folder is refused (code 4).
//
//   GET_DRIVES      dataset 0: DriveLetter, Label, Serial, DriveType,
//                   FileSystem, DiskSize, DiskFree (one row per configured
//                   letter whose folder exists).
//   GET_FILEDIR     DIR ("X:\folder\" lists the folder; without the final
//                   separator, the entries of the parent whose names begin
//                   with the last element). DriveFree; dataset 0: FileName,
//                   FileSize (low 32 bits), FileTime (local, 2 s), FileAttr
//                   (read-only 1, hidden 2, directory 16, archive 32), sorted
//                   by name without regard to case. A folder that cannot be
//                   listed gives an empty list.
//   GET_FILE        SRC: stream 0 = the whole file (read from disk as the
//                   peer takes the reply); code 6 when it is not a file.
//   GET_FILEEXISTS  DST: Exists.
//   PUT_FILE        DST, stream 0: the file is created or replaced.
//   COPY_FILE       SRC, DST: copied over DST; a failed copy fails (code 4).
//   DEL_FILE        SRC: deleted; code 12 when it could not be (a folder
//                   is not deleted).
//   DEL_DIR         SRC: an empty folder removed; code 12 when it could not
//                   be (a drive's own folder is never removed).
//
// The rights table gives them to administrators only; the login gate wants
// a logged-in session. No dispatcher transaction, nothing journaled.
// One object per request, one thread.

#include <filesystem>
#include <string_view>

#include "server/core/objects/base_server.h"
#include "server/staff/gateway/server_file_roots.h"

namespace server::staff {

class TFileBrowserServer : public server::core::TBaseServer {
  protected:
    // The settings, read now; refuses (code 4) when the file browser is off.
    const ServerFileSettings& Settings();
    // The local path of the request's field; refuses (code 4) a path
    // outside the configured folders.
    std::filesystem::path Resolve(std::string_view field);
    std::filesystem::path ResolvePath(std::string_view requestPath);
    // The request's field as its drive's folder and the path beneath it,
    // where the file is opened with links refused; refuses (code 4) as
    // Resolve does.
    ServerPath Locate(std::string_view field);

  private:
    ServerFileSettings m_settings;
    bool m_read = false;
};

class TServerObjectGET_DRIVES final : public TFileBrowserServer {
  public:
    void Execute() override;
};

class TServerObjectGET_FILEDIR final : public TFileBrowserServer {
  public:
    void Execute() override;
};

class TServerObjectGET_FILE final : public TFileBrowserServer {
  public:
    void Execute() override;
};

class TServerObjectGET_FILEEXISTS final : public TFileBrowserServer {
  public:
    void Execute() override;
};

class TServerObjectPUT_FILE final : public TFileBrowserServer {
  public:
    void Execute() override;
};

class TServerObjectCOPY_FILE final : public TFileBrowserServer {
  public:
    void Execute() override;
};

class TServerObjectDEL_FILE final : public TFileBrowserServer {
  public:
    void Execute() override;
};

class TServerObjectDEL_DIR final : public TFileBrowserServer {
  public:
    void Execute() override;
};

}  // namespace server::staff
