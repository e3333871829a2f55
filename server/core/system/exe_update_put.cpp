/*
 * Checks an uploaded file against its MD5, writes it under a partial name, inserts or updates its
 * row in EXE_VERSIONS, and only then renames it into place. Statement 0 looks the name up and so
 * decides both the SQL of statement 1 and the name on disk. A failed write, statement or rename
 * removes the partial file before the error leaves.
 */
#include "server/core/system/exe_update_put.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/beneath_file.h"
#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/system/file_digest.h"
#include "server/core/system/update_files.h"

namespace server::core {

namespace {

std::string notWrittenText(std::string_view name) {
    return protocol::utf8ToLatin1("No se pudo guardar el archivo ") + std::string(name) + ".";
}

}  // namespace

void TServerObjectEXEUPD_PUT::Execute() {
    protocol::TClientServerMessage& request = Request();
    const std::string name = request.GetAsString("FILENAME");
    if (!isPlainFileName(name)) RaiseError(reply::kFailed, badUpdateFileNameText(name));
    const std::string_view bytes = request.Stream(0).view();
    // The comparison is exact, so an MD5 in lower-case digits is refused like a wrong one; nothing
    // has been queried or stored yet.
    if (md5Hex(bytes) != request.GetAsString("MD5")) {
        Reply().Code = reply::kBadChecksum;
        return;
    }

    // The catalogued name, when the file is known already.
    SetSQL(0, "SELECT FILENAME FROM EXE_VERSIONS WHERE UPPER(FILENAME) = :NAME");
    SetParamString(0, "NAME", false, protocol::upperAscii(name));
    server::db::TInterfaseDataset& found = Statement(0);
    found.Open();
    const bool known = !found.Eof();
    // Keeps the catalogued spelling: with a row "Setup.exe", a request for "SETUP.EXE" replaces
    // Setup.exe.
    std::string storedName = known ? protocol::trimSpaces(found.FieldAsString(0)) : name;
    found.Close();
    // The stored name becomes a path below, so a catalogued value that is not a plain file name
    // gives way to the name already checked.
    if (!isPlainFileName(storedName)) storedName = name;

    // Written beneath the update folder with links refused, as a partial
    // file renamed over the target once catalogued.
    const std::filesystem::path folder = makeUpdateFolder(Context());
    const std::filesystem::path target = storedName;
    const std::filesystem::path partial = storedName + ".part";
    if (platform::writeFileBeneath(folder, partial, bytes)) {
        platform::removeBeneath(folder, partial);
        RaiseError(reply::kFailed, notWrittenText(name));
    }

    SetSQL(1, known ? "UPDATE EXE_VERSIONS SET FILESIZE = :FILESIZE, FILEVERSION = :FILEVERSION, "
                      "FILEMD5 = :FILEMD5, LINKEDTO = :LINKEDTO, ONLY_SID = :ONLY_SID, "
                      "ESTADO = 'A' WHERE UPPER(FILENAME) = :UPPER_NAME"
                    : "INSERT INTO EXE_VERSIONS (UUID, FILENAME, FILESIZE, FILEVERSION, FILEMD5, "
                      "LINKEDTO, ONLY_SID, ESTADO) VALUES (:UUID, :FILENAME, :FILESIZE, "
                      ":FILEVERSION, :FILEMD5, :LINKEDTO, :ONLY_SID, 'A')");
    // UPPER_NAME is a parameter of the update alone, UUID and FILENAME of the insert alone, so the
    // binding follows the same flag as the text.
    if (known) {
        SetParamString(1, "UPPER_NAME", false, protocol::upperAscii(name));
    } else {
        SetParamString(1, "UUID", false, NewUUID());
        SetParamString(1, "FILENAME", false, name);
    }
    SetParamInteger(1, "FILESIZE", request.GetAsInteger("FILESIZE"));
    SetParamString(1, "FILEVERSION", true, request.GetAsString("FILEVERSION"));
    SetParamString(1, "FILEMD5", true, request.GetAsString("MD5"));
    SetParamString(1, "LINKEDTO", true, request.GetAsString("LINKEDTO"));
    SetParamString(1, "ONLY_SID", true, request.GetAsString("ONLY_SID"));
    try {
        ExecStatement(1);
    } catch (...) {
        // The rename has not run yet, so the old file is untouched and only the partial one has to
        // go.
        platform::removeBeneath(folder, partial);
        throw;
    }
    if (platform::renameBeneath(folder, partial, target)) {
        platform::removeBeneath(folder, partial);
        RaiseError(reply::kFailed, notWrittenText(name));
    }
    Reply().Code = reply::kSuccess;
    SetUpdateKind(update::kNoJournal);
}

}  // namespace server::core
