#include "server/core/system/update_files.h"

#include <system_error>

#include "protocol/ascii.h"
#include "protocol/latin1.h"
#include "server/core/base/server_exception.h"
#include "server/core/context/server_context.h"

namespace server::core {

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxUpdateFileName) return false;
    if (name == "." || name == "..") return false;
    for (char c : name) {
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

std::optional<std::filesystem::path> findUpdateFile(const std::filesystem::path& folder,
                                                    std::string_view name) {
    std::error_code ec;
    const std::filesystem::path exact = folder / std::string(name);
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    const std::string wanted = protocol::upperAscii(name);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file(ec) &&
            protocol::upperAscii(it->path().filename().string()) == wanted)
            return it->path();
    }
    return std::nullopt;
}

std::string badUpdateFileNameText(std::string_view name) {
    return protocol::utf8ToLatin1("Nombre de archivo inválido: ") + std::string(name);
}

}  // namespace server::core
