#include "platform/library_lookup.h"

#include <link.h>

#include <array>

namespace platform {
namespace {

struct FolderSearch {
    std::string_view prefix;
    std::filesystem::path folder;
};

int findLoaded(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<FolderSearch*>(data);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] != '/') return 0;
    const std::filesystem::path path(info->dlpi_name);
    if (!path.filename().string().starts_with(search->prefix)) return 0;
    search->folder = path.parent_path();
    return 1;
}

}  // namespace

std::filesystem::path loadedLibraryFolder(std::string_view prefix) {
    FolderSearch search{prefix, {}};
    dl_iterate_phdr(findLoaded, &search);
    return search.folder;
}

bool isBareIcuLibraryName(std::string_view file) {
    static constexpr std::array<std::string_view, 2> kPrefixes = {"libicuuc.so.", "libicui18n.so."};
    if (file.find('/') != std::string_view::npos) return false;
    for (std::string_view prefix : kPrefixes) {
        if (file.size() > prefix.size() && file.starts_with(prefix)) return true;
    }
    return false;
}

std::optional<std::string> icuLibraryPath(std::string_view file,
                                          const std::filesystem::path& icuFolder) {
    if (icuFolder.empty() || !isBareIcuLibraryName(file)) return std::nullopt;
    return (icuFolder / file).string();
}

}  // namespace platform
