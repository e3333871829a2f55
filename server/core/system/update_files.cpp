/*
 * Locates the client update files and decides which names may refer to them. The lookup does not
 * check the name itself, so a name from a request has to pass isPlainFileName before it is joined
 * to the folder.
 */
#include "server/core/system/update_files.h"

#include <system_error>

#include "platform/beneath_file.h"
#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/server_context.h"

namespace server::core {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxUpdateFileName) return false;
    if (name == "." || name == "..") return false;
    for (char c : name) {
        // Where char is signed, a Latin-1 byte such as 0xF1 would be negative and count as a
        // control character without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

std::filesystem::path updateFolderOf(const ServerContext& context) {
    if (context.systemFolder.empty())
        throw EServerProcessException(
            4, protocol::utf8ToLatin1("El servidor no tiene carpeta de actualizaciones."));
    return context.systemFolder / "Actualizacion";
}

std::filesystem::path makeUpdateFolder(const ServerContext& context) {
    const std::filesystem::path folder = updateFolderOf(context);
    std::error_code ec;
    // The error is ignored here because the next call fails if the system folder is still absent.
    std::filesystem::create_directories(context.systemFolder, ec);
    if (platform::createFoldersBeneath(context.systemFolder, folder.filename()))
        throw EServerProcessException(
            4, protocol::utf8ToLatin1("No se pudo crear la carpeta de actualizaciones."));
    return folder;
}

std::optional<std::filesystem::path> findUpdateFile(const std::filesystem::path& folder,
                                                    std::string_view name) {
    std::error_code ec;
    // A link is never an update file, whatever it points at.
    if (platform::isRegularFileBeneath(folder, std::string(name)))
        return folder / std::string(name);
    const std::string wanted = protocol::upperAscii(name);
    // If the folder cannot be opened, ec is set, the loop is skipped and the result is empty.
    // Directory order is unspecified, so among names differing only in case either may be
    // returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // symlink_status looks at the entry itself, so a link to a regular file does not match.
        if (it->symlink_status(ec).type() == std::filesystem::file_type::regular &&
            protocol::upperAscii(it->path().filename().string()) == wanted)
            return it->path();
    }
    return std::nullopt;
}

std::string badUpdateFileNameText(std::string_view name) {
    // Only the literal is converted; the name is appended byte for byte, so it must already be in
    // the wire's encoding.
    return protocol::utf8ToLatin1("Nombre de archivo inválido: ") + std::string(name);
}

}  // namespace server::core
