/*
 * Finds shared objects already loaded in the process and decides how a request for an ICU library
 * name is answered. loadedLibraryPath() walks the loader's list; from the path of a loaded
 * libicuuc, loadedIcuOf() takes the folder and major version, and icuLookup() compares a requested
 * name with that pair.
 */
#include "platform/library_lookup.h"

#include <link.h>

#include <array>

namespace platform {
namespace {

constexpr std::array<std::string_view, 2> kIcuPrefixes = {"libicuuc.so.", "libicui18n.so."};

struct LibrarySearch {
    std::string_view prefix;
    std::filesystem::path path;
};

// Callback of dl_iterate_phdr: 0 continues the walk and 1 ends it, so the first match is kept.
int findLoaded(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<LibrarySearch*>(data);
    // The main program is listed with an empty name; only objects with an absolute path are
    // considered.
    if (info->dlpi_name == nullptr || info->dlpi_name[0] != '/') return 0;
    const std::filesystem::path path(info->dlpi_name);
    if (!path.filename().string().starts_with(search->prefix)) return 0;
    search->path = path;
    return 1;
}

// The version part of a bare ICU name ("72_1" of "libicuuc.so.72_1").
std::optional<std::string_view> icuVersionOf(std::string_view file) {
    if (file.find('/') != std::string_view::npos) return std::nullopt;
    for (std::string_view prefix : kIcuPrefixes) {
        // The size test requires a version, so "libicuuc.so." alone is no match.
        if (file.size() > prefix.size() && file.starts_with(prefix))
            return file.substr(prefix.size());
    }
    return std::nullopt;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "72", "72.1" and "72_1" are of major 72; "721", "7", "72.so" and "73"
// are not.
bool sameMajor(std::string_view version, std::string_view major) {
    if (!version.starts_with(major)) return false;
    const std::string_view rest = version.substr(major.size());
    if (rest.empty()) return true;
    if (rest.size() < 2 || (rest[0] != '.' && rest[0] != '_')) return false;
    // Starts past the separator and allows digits only, so "72_1" passes but "72.1.2" fails on its
    // second dot.
    return rest.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace

std::filesystem::path loadedLibraryPath(std::string_view prefix) {
    LibrarySearch search{prefix, {}};
    dl_iterate_phdr(findLoaded, &search);
    return search.path;
}

std::filesystem::path loadedLibraryFolder(std::string_view prefix) {
    return loadedLibraryPath(prefix).parent_path();
}

bool isBareIcuLibraryName(std::string_view file) {
    return icuVersionOf(file).has_value();
}

std::optional<LoadedIcu> loadedIcuOf(const std::filesystem::path& libicuuc) {
    // The version below is a view into this string, which must therefore stay alive until the
    // digits are copied out.
    const std::string name = libicuuc.filename().string();
    const std::optional<std::string_view> version = icuVersionOf(name);
    if (libicuuc.empty() || !version) return std::nullopt;
    size_t digits = 0;
    while (digits < version->size() && isDigit((*version)[digits])) ++digits;
    if (digits == 0) return std::nullopt;
    return LoadedIcu{libicuuc.parent_path(), std::string(version->substr(0, digits))};
}

IcuLookup icuLookup(std::string_view file, const std::optional<LoadedIcu>& loaded) {
    const std::optional<std::string_view> version = icuVersionOf(file);
    // The default result is Kind::Loader, which leaves the name to the loader's own search.
    if (!version || !loaded) return {};
    if (!sameMajor(*version, loaded->major)) return {IcuLookup::Kind::Absent, {}};
    // Keeps the requested spelling: "libicui18n.so.72" with the folder "/usr/lib" gives
    // "/usr/lib/libicui18n.so.72".
    return {IcuLookup::Kind::Path, (loaded->folder / file).string()};
}

}  // namespace platform
