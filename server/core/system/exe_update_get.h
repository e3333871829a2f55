#pragma once
// EXEUPD_GET: hands out a client update file, accepted before login.
//   request  FILENAME (S): a plain file name (update_files.h)
//   reply    stream 0 the file's bytes; MD5 (S) their upper-case MD5
// A name with a folder part, or a file that is missing or unreadable, fails
// the request. No database work. The file is not read into the reply: the
// connection reads it as the peer takes the reply (file_stream_source.h).

#include "server/core/objects/base_server.h"

namespace server::core {

class TServerObjectEXEUPD_GET final : public TBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::core
