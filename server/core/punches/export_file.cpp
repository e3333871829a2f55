/*
 * Turns a stored file name into a path below the export folder and appends punch lines to it. The
 * name is first checked as text, then resolved and compared with the resolved root; the writer
 * then reaches the file again relative to that root, through calls that refuse links. Each step
 * that fails ends in an exception and nothing is written after it.
 */
#include "server/core/punches/export_file.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/beneath_file.h"

namespace server::core {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, not characters, so "/data/export2/a.txt" is not taken as inside
// "/data/export".
bool isInside(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p) return false;
    }
    return p != path.end();  // strictly below the root
}

}  // namespace

std::optional<fs::path> exportFileUnder(const fs::path& root, std::string_view name) {
    std::string relative(name);
    // Done before the tests below, so that a leading backslash is refused like a leading slash and
    // "..\" is resolved as a parent folder.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;  // a drive
    if (relative.find('\0') != std::string::npos) return std::nullopt;
    std::error_code error;
    // The weak form resolves the part of the path that exists and keeps the rest, so a root not
    // yet created is accepted.
    const fs::path base = fs::weakly_canonical(fs::absolute(root, error), error);
    if (error) return std::nullopt;
    const fs::path file = fs::weakly_canonical(base / fs::path(relative), error);
    if (error || !isInside(base, file)) return std::nullopt;
    return file;
}

void appendExportLines(const fs::path& root, std::string_view name,
                       const std::vector<std::string>& lines) {
    const std::optional<fs::path> file = exportFileUnder(root, name);
    if (!file) {
        throw std::runtime_error("Archivo de exportacion fuera de la carpeta de exportacion: " +
                                 std::string(name));
    }
    // From here on the file is reached beneath the folder with links
    // refused: one planted since the check above (or a dangling one, which
    // the check cannot see through) fails the write.
    std::error_code error;
    // Resolved the same way as in exportFileUnder, so the relative path below comes from the
    // checked file and not from the raw name.
    const fs::path base = fs::weakly_canonical(fs::absolute(root, error), error);
    const fs::path relative = file->lexically_relative(base);
    if (error || relative.empty()) {
        throw std::runtime_error("Archivo de exportacion fuera de la carpeta de exportacion: " +
                                 std::string(name));
    }
    // The root itself is made by the ordinary call; only the folders below it go through the
    // link-refusing one.
    fs::create_directories(base, error);
    if (error || platform::createFoldersBeneath(base, relative.parent_path())) {
        throw std::runtime_error("No se pudo crear la carpeta de exportacion de " + file->string());
    }
    // The lines are joined first and handed over in a single append call.
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    if (platform::writeFileBeneath(base, relative, text, platform::WriteMode::Append))
        throw std::runtime_error("No se pudo escribir el archivo " + file->string());
}

}  // namespace server::core
