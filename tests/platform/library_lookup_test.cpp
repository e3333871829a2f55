// How the engine's look-ups of ICU libraries by bare name are answered:
// the loaded ICU's own version from its folder, any other version as absent
// without a look-up, everything else by the loader; the walk through the
// versions the engine tries reaches the loaded one without a single search;
// and the loaded ICU as the process's loaded objects give it.
#include "platform/library_lookup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

using Kind = IcuLookup::Kind;

const LoadedIcu kIcu72{"/usr/lib/x86_64-linux-gnu", "72"};

TEST(LibraryLookup, BareIcuNamesAreAnsweredFromTheLoadedIcu) {
    struct Case {
        const char* file;
        Kind kind;
        const char* path = "";
    };
    const Case cases[] = {
        // the loaded version, in its spellings: the library in memory
        {"libicuuc.so.72", Kind::Path, "/usr/lib/x86_64-linux-gnu/libicuuc.so.72"},
        {"libicui18n.so.72", Kind::Path, "/usr/lib/x86_64-linux-gnu/libicui18n.so.72"},
        {"libicuuc.so.72_1", Kind::Path, "/usr/lib/x86_64-linux-gnu/libicuuc.so.72_1"},
        {"libicui18n.so.72.1", Kind::Path, "/usr/lib/x86_64-linux-gnu/libicui18n.so.72.1"},
        // other versions: absent, no search
        {"libicuuc.so.4_19", Kind::Absent},
        {"libicuuc.so.419", Kind::Absent},
        {"libicuuc.so.7", Kind::Absent},
        {"libicuuc.so.721", Kind::Absent},
        {"libicuuc.so.73", Kind::Absent},
        {"libicuuc.so.72.so", Kind::Absent},
        {"libicuuc.so.72_", Kind::Absent},
        {"libicui18n.so.5_2", Kind::Absent},
        // not a bare ICU name: the loader's own search
        {"libicuuc.so.", Kind::Loader},
        {"libicuuc.so", Kind::Loader},
        {"libicudata.so.72", Kind::Loader},
        {"/opt/icu/libicuuc.so.72", Kind::Loader},
        {"lib/libicuuc.so.72", Kind::Loader},
        {"libfbintl.so", Kind::Loader},
        {"", Kind::Loader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(icuLookup(c.file, kIcu72), (IcuLookup{c.kind, c.path}));
        EXPECT_EQ(isBareIcuLibraryName(c.file), c.kind != Kind::Loader);
        // No ICU loaded: every name takes the loader's search.
        EXPECT_EQ(icuLookup(c.file, std::nullopt), IcuLookup{});
    }
}

// The names the engine asks for, in its order, until one loads: its
// favourite 5.2, then every major from 4 upwards with minors 19 down to 0,
// each in three spellings and then with ".so" added.
std::vector<std::string> engineWalk(const char* library) {
    std::vector<std::string> names;
    auto spellings = [&](int major, int minor) {
        char text[3][32];
        std::snprintf(text[0], sizeof text[0], "%d", major);
        std::snprintf(text[1], sizeof text[1], "%d_%d", major, minor);
        std::snprintf(text[2], sizeof text[2], "%d%d", major, minor);
        for (const char* version : text) {
            const std::string name = std::string(library) + version;
            names.push_back(name);
            names.push_back(name + ".so");
        }
    };
    spellings(5, 2);
    for (int major = 4; major <= 79; ++major)
        for (int minor = 19; minor >= 0; --minor) spellings(major, minor);
    return names;
}

TEST(LibraryLookup, TheEngineWalkReachesTheLoadedIcuWithoutASearch) {
    for (const char* library : {"libicuuc.so.", "libicui18n.so."}) {
        SCOPED_TRACE(library);
        int absent = 0;
        std::optional<std::string> found;
        for (const std::string& name : engineWalk(library)) {
            const IcuLookup lookup = icuLookup(name, kIcu72);
            ASSERT_NE(lookup.kind, Kind::Loader) << name;
            if (lookup.kind == Kind::Path) {
                found = lookup.path;
                break;
            }
            ++absent;
        }
        // Reached as "72" of major 7, minor 2, as the engine itself reaches it.
        EXPECT_EQ(found, "/usr/lib/x86_64-linux-gnu/" + std::string(library) + "72");
        EXPECT_GT(absent, 400);  // each of them a failed search without the answer
    }
}

TEST(LibraryLookup, LoadedIcuFromItsPath) {
    struct Case {
        const char* path;
        std::optional<std::string> major;
    };
    const Case cases[] = {
        {"/lib/x86_64-linux-gnu/libicuuc.so.72", "72"},
        {"/lib/x86_64-linux-gnu/libicuuc.so.72.1", "72"},
        {"/opt/icu/libicuuc.so.63_1", "63"},
        {"/lib/x86_64-linux-gnu/libicuuc.so.x", std::nullopt},
        {"/lib/x86_64-linux-gnu/libicudata.so.72", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<LoadedIcu> loaded = loadedIcuOf(c.path);
        ASSERT_EQ(loaded.has_value(), c.major.has_value());
        if (!loaded) continue;
        EXPECT_EQ(loaded->major, *c.major);
        EXPECT_EQ(loaded->folder, std::filesystem::path(c.path).parent_path());
    }
}

TEST(LibraryLookup, PathAndFolderOfALoadedLibrary) {
    const std::filesystem::path path = loadedLibraryPath("libc.so.");
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(loadedLibraryFolder("libc.so."), path.parent_path());
    EXPECT_TRUE(std::filesystem::exists(loadedLibraryFolder("libc.so.") / "libc.so.6"));
    EXPECT_TRUE(loadedLibraryPath("libnot-loaded-anywhere.so.").empty());
    EXPECT_TRUE(loadedLibraryFolder("libnot-loaded-anywhere.so.").empty());
}

}  // namespace
}  // namespace platform
