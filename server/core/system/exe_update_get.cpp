#include "server/core/system/exe_update_get.h"

#include <optional>
#include <string>

#include "platform/beneath_file.h"
#include "protocol/latin1.h"
#include "server/core/system/file_digest.h"
#include "server/core/system/update_files.h"

namespace server::core {

void TServerObjectEXEUPD_GET::Execute() {
    const std::string name = Request().GetAsString("FILENAME");
    if (!isPlainFileName(name)) RaiseError(reply::kFailed, badUpdateFileNameText(name));
    const std::optional<std::filesystem::path> file =
        findUpdateFile(updateFolderOf(Context()), name);
    const std::string missing = protocol::utf8ToLatin1("No se encontró el archivo ") + name + ".";
    if (!file) RaiseError(reply::kFailed, missing);
    // Read beneath the system folder, links refused: a link planted in the
    // update folder (or the folder itself a link) serves nothing.
    std::string bytes;
    if (platform::readFileBeneath(Context().systemFolder,
                                  file->parent_path().filename() / file->filename(),
                                  kMaxUpdateFileBytes, bytes))
        RaiseError(reply::kFailed, missing);
    Reply().Stream(0).write(bytes);
    Reply().SetAsString("MD5", md5Hex(bytes));
    Reply().Code = reply::kSuccess;
}

}  // namespace server::core
