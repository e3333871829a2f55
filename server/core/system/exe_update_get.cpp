#include "server/core/system/exe_update_get.h"

#include <optional>
#include <string>

#include "protocol/latin1.h"
#include "server/core/system/file_digest.h"
#include "server/core/system/file_stream_source.h"
#include "server/core/system/update_files.h"

namespace server::core {

void TServerObjectEXEUPD_GET::Execute() {
    const std::string name = Request().GetAsString("FILENAME");
    if (!isPlainFileName(name)) RaiseError(reply::kFailed, badUpdateFileNameText(name));
    const std::optional<std::filesystem::path> file =
        findUpdateFile(updateFolderOf(Context()), name);
    const std::string missing = protocol::utf8ToLatin1("No se encontró el archivo ") + name + ".";
    if (!file) RaiseError(reply::kFailed, missing);
    // Opened beneath the system folder, links refused: a link planted in the
    // update folder (or the folder itself a link) serves nothing. The reply
    // reads the file as the peer takes it; the digest reads it once here.
    std::error_code error;
    auto source = FileStreamSource::open(Context().systemFolder,
                                         file->parent_path().filename() / file->filename(),
                                         kMaxUpdateFileBytes, error);
    if (!source) RaiseError(reply::kFailed, missing);
    std::string digest;
    try {
        digest = md5Hex(*source);
    } catch (const std::exception&) {
        RaiseError(reply::kFailed, missing);
    }
    Reply().SetStreamSource(0, std::move(source));
    Reply().SetAsString("MD5", digest);
    Reply().Code = reply::kSuccess;
}

}  // namespace server::core
