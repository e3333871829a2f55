#pragma once
// EXEUPD_PUT: stores a client update file and its catalogue row; an
// administrator's command (the login gate and the rights table see to it).
//   request  stream 0 the file's bytes; FILENAME (a plain file name, see
//            update_files.h), FILEVERSION, MD5, LINKEDTO, ONLY_SID (S);
//            FILESIZE (I)
//   reply    code 1; code 15 (nothing stored) when MD5 is not exactly the
//            upper-case MD5 of the bytes
// A name already catalogued (without regard to case) updates its row and
// replaces its file under the catalogued name; a new name inserts a row.
// The bytes are written beside the final file first and moved into place
// only after the row was written, so a refused row leaves the old file.
// Update kind 4: committed, neither journaled nor forwarded.

#include "server/core/objects/db_base_server.h"

namespace server::core {

class TServerObjectEXEUPD_PUT final : public TDbBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
