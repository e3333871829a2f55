#pragma once
// IniFile: the programs' INI files as a list of lines, read and written byte
// for byte (ISO-8859-1 text is not converted). Two ways to look a key up:
//  - flat: the first line NAME=value anywhere in the file, name compared
//    without regard to ASCII case and without trimming, sections ignored
//    (the switches DEBUGGING, ENALBE_LOG, MODELO_REPORTE ...);
//  - by section: [Section] headers and Key=Value lines, section and key
//    compared without regard to case, blanks around them and around the
//    value trimmed, lines starting with ";" or "#" skipped, the first
//    matching section and key win (the [Companies] list, per-company sections).
// Lines are ended by LF or CR LF; a file saved keeps the ending of its first
// line (LF for a new file). Saving writes a temporary file beside the target
// and renames it over the target, so readers never see half a file.
// Value type; not thread-safe (one thread uses an object at a time).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

struct IniEntry {
    std::string name;
    std::string value;
};

class IniFile {
  public:
    IniFile() = default;
    // Loads the file at `path` (see load).
    explicit IniFile(std::filesystem::path path);

    // Replaces the contents with the file's lines and remembers the path for
    // save(). A missing file gives an empty list (and save() creates it);
    // one that exists but cannot be read throws std::system_error.
    void load(std::filesystem::path path);
    const std::filesystem::path& path() const { return m_path; }
    const std::vector<std::string>& lines() const { return m_lines; }

    // Flat lookup: the value of the first line NAME=value; nullopt when none.
    std::optional<std::string> flatValue(std::string_view name) const;

    // Section lookup ("" is the part before the first section header).
    std::optional<std::string> value(std::string_view section, std::string_view name) const;
    std::string readString(std::string_view section, std::string_view name,
                           std::string_view fallback = {}) const;
    bool hasSection(std::string_view section) const;
    std::vector<std::string> sectionNames() const;
    // The Key=Value lines of the section, in file order.
    std::vector<IniEntry> sectionEntries(std::string_view section) const;

    // Editing. appendLine adds a line at the end as it is. setValue replaces
    // the first Key=Value line of the section, or adds one after the
    // section's last entry, or adds the section at the end of the file.
    void appendLine(std::string line);
    void setValue(std::string_view section, std::string_view name, std::string_view value);

    // Writes the lines to path() (temporary file + rename). Throws
    // std::system_error when the file cannot be written; the old file then
    // stays as it was.
    void save() const;
    void saveAs(const std::filesystem::path& path) const;

  private:
    // Index range [begin, end) of the lines of the first section named so, or
    // nullopt. For "" the range runs up to the first header.
    struct Range {
        size_t header;  // index of the header line, or npos for ""
        size_t begin;
        size_t end;
    };
    std::optional<Range> findSection(std::string_view section) const;

    std::filesystem::path m_path;
    std::vector<std::string> m_lines;
    bool m_crlf = false;
};

}  // namespace protocol
