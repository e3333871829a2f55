#pragma once
// EXEUPD_AVAILABLE: the current entries of the client updates' catalogue
// (EXE_VERSIONS), accepted before login.
//   request  FILENAME (S): the entries linked to that name (LINKEDTO,
//            without regard to case); else ALL_FILES (B): every current
//            entry; else the current entries not reserved (ONLY_SID "F" or
//            NULL)
//   reply    dataset 0 UUID, FILENAME, FILESIZE, FILEVERSION, FILEMD5,
//            LINKEDTO, ULTIMO_CAMBIO_FECHA

#include "server/core/objects/db_base_server.h"

namespace server::core {

class TServerObjectEXEUPD_AVAILABLE final : public TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
