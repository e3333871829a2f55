#pragma once
// How this process answers the embedded Firebird engine's look-ups of the
// ICU libraries, which it asks the dynamic loader for by bare file names.
//
// The engine has no setting for the ICU version of its conversions: it
// tries every version it knows by name, a favourite first ("libicuuc.so.5",
// "libicuuc.so.5_2", "libicuuc.so.52") and then from 4 upwards, each in
// three spellings and, when that fails, with ".so" added: about a thousand
// names before it reaches the installed one, each a failed search through
// the loader's path and cache. The program (server/icu_library_lookup.cpp)
// answers those names from the ICU it has loaded already (the one it links
// through Qt, of the same Debian package the engine was built against): a
// name of that ICU's major version is the library already in memory (its
// folder and name, which the loader finds among its loaded objects without
// opening a file); a name of any other version is answered "not found"
// without a look-up, so a second ICU never joins the one in memory. With no
// ICU loaded, every name takes the loader's own search. Pure functions; any
// thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A shared object loaded in this process whose file name begins with
// `prefix` ("libicuuc.so."): its path; empty when none is loaded.
std::filesystem::path loadedLibraryPath(std::string_view prefix);
// The folder of that object; empty when none is loaded.
std::filesystem::path loadedLibraryFolder(std::string_view prefix);

// Whether the name is a bare ICU library name: "libicuuc.so." or
// "libicui18n.so." and a version, without a folder.
bool isBareIcuLibraryName(std::string_view file);

// The ICU this process has loaded: the folder of its libicuuc and the major
// version its file name carries ("72" of "libicuuc.so.72" or
// "libicuuc.so.72.1").
struct LoadedIcu {
    std::filesystem::path folder;
    std::string major;
};
// From the path of the loaded libicuuc; none for an empty path or a name
// without a version.
std::optional<LoadedIcu> loadedIcuOf(const std::filesystem::path& libicuuc);

// How a look-up of `file` is answered.
struct IcuLookup {
    enum class Kind {
        Loader,  // not a bare ICU name, or no ICU loaded: the loader's own search
        Path,    // the loaded ICU's version: `path`, in the loaded ICU's folder
        Absent,  // another version: not found, without a look-up
    };
    Kind kind = Kind::Loader;
    std::string path;
    bool operator==(const IcuLookup&) const = default;
};
IcuLookup icuLookup(std::string_view file, const std::optional<LoadedIcu>& loaded);

}  // namespace platform
