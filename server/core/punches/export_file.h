#pragma once
// Punch export files on the server: the files a terminal's automatic export
// appends its punch lines to. Their names come from stored rows that a
// client wrote (EXPORT_FILENAME of CLOCK_DEVICES), so a name is only ever
// taken as a path inside the server's configured export folder: relative,
// and still inside the folder once "..", "." and symbolic links are
// resolved. Backslashes count as folder separators (names written on
// Windows machines); a drive ("C:") or a leading separator makes a name
// absolute, which is refused.
// Free functions; any thread (concurrent appends to one file are the
// caller's to serialise).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::core {

// The file `name` names inside `root`, made canonical; nothing when the name
// is empty, absolute, or leaves the root (the root itself does not count as
// a file). The root need not exist yet.
std::optional<std::filesystem::path> exportFileUnder(const std::filesystem::path& root,
                                                     std::string_view name);

// Appends each line followed by CR LF to the file `name` inside `root`,
// creating the folders up to it. Throws std::runtime_error when the name is
// refused (see exportFileUnder) or the file cannot be written.
void appendExportLines(const std::filesystem::path& root, std::string_view name,
                       const std::vector<std::string>& lines);

}  // namespace server::core
