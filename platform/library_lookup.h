#pragma once
// Where this process looks for the ICU libraries that a plug-in loads by
// their bare file names.
//
// The embedded Firebird engine finds ICU by asking the dynamic loader for
// every version it knows by name, lowest first ("libicuuc.so.4",
// "libicuuc.so.4_19", "libicuuc.so.419" ... up to the installed one): about
// a thousand names, each searched through the loader's whole path and
// cache (a map and an unmap of the cache each, which a process with many
// threads pays in TLB shoot-downs) before a company database is first
// opened. The program narrows that search (server/icu_library_lookup.cpp):
// a bare ICU name is looked for only in the folder of the ICU the process
// has loaded already (the one the program links through Qt), so each name
// the engine tries costs one file look-up, and the installed version is
// the library already in memory. Pure functions; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The folder of a shared object loaded in this process whose file name
// begins with `prefix` ("libicuuc.so."); empty when none is loaded.
std::filesystem::path loadedLibraryFolder(std::string_view prefix);

// Whether the name is a bare ICU library name: "libicuuc.so." or
// "libicui18n.so." and a version, without a folder.
bool isBareIcuLibraryName(std::string_view file);

// For a bare ICU library name ("libicuuc.so.72", "libicui18n.so.7_2"): the
// same name in `icuFolder`. Nothing for another name, a name with a folder,
// or an empty folder (the loader's own search then applies).
std::optional<std::string> icuLibraryPath(std::string_view file,
                                          const std::filesystem::path& icuFolder);

}  // namespace platform
