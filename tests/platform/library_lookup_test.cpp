// Where a bare ICU library name is looked for: only ICU names, only bare
// ones, in the folder of the ICU already loaded; and that folder as the
// process's loaded objects give it.
#include "platform/library_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace platform {
namespace {

TEST(LibraryLookup, BareIcuNamesAreLookedForInTheIcuFolder) {
    const std::filesystem::path folder = "/usr/lib/x86_64-linux-gnu";
    struct Case {
        const char* file;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"libicuuc.so.72", "/usr/lib/x86_64-linux-gnu/libicuuc.so.72"},
        {"libicuuc.so.4_19", "/usr/lib/x86_64-linux-gnu/libicuuc.so.4_19"},
        {"libicui18n.so.7", "/usr/lib/x86_64-linux-gnu/libicui18n.so.7"},
        // not a bare ICU name: the loader's own search
        {"libicuuc.so.", std::nullopt},
        {"libicuuc.so", std::nullopt},
        {"libicudata.so.72", std::nullopt},
        {"/opt/icu/libicuuc.so.72", std::nullopt},
        {"lib/libicuuc.so.72", std::nullopt},
        {"libfbintl.so", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(icuLibraryPath(c.file, folder), c.path);
        EXPECT_EQ(isBareIcuLibraryName(c.file), c.path.has_value());
        // No ICU loaded: nothing is narrowed.
        EXPECT_EQ(icuLibraryPath(c.file, {}), std::nullopt);
    }
}

TEST(LibraryLookup, FolderOfALoadedLibrary) {
    const std::filesystem::path folder = loadedLibraryFolder("libc.so.");
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(folder / "libc.so.6"));
    EXPECT_TRUE(loadedLibraryFolder("libnot-loaded-anywhere.so.").empty());
}

}  // namespace
}  // namespace platform
