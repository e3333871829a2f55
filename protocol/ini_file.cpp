/*
 * Splits an INI file into a list of lines without their line ends, answers lookups by scanning
 * that list, and writes it back out. Nothing is indexed: findSection turns a section name into an
 * index range, and value, sectionEntries and setValue walk that range with splitEntry, while
 * flatValue ignores sections and compares raw text. Edits stay in memory until save or saveAs
 * runs. Comments and unrecognised lines survive a load and save because they remain in the list.
 */
#include "protocol/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace protocol {
namespace {

// Changes only A-Z, so bytes from 0x80 up, such as ISO-8859-1 accented letters, have to match
// exactly and the locale plays no part.
char lowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t");
    // An all-blank string has to leave here, because substr with npos as its start throws
    // std::out_of_range.
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool isComment(std::string_view trimmed) {
    return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
}

// The section name of a header line "[name]", or nullopt for other lines.
std::optional<std::string_view> headerName(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t[0] != '[') return std::nullopt;
    // The first ] ends the name and text after it is ignored: in "[ Main ] x" close is 7, substr
    // takes " Main " and trim leaves "Main".
    const size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// Key and value of a section entry line; false for blank, comment and other lines.
bool splitEntry(std::string_view line, std::string_view& key, std::string_view& value) {
    const std::string_view t = trim(line);
    if (t.empty() || isComment(t)) return false;
    // Only the first = separates, so "a=b=c" gives key "a" and value "b=c". Both views point into
    // the caller's line and are valid only while it stays unchanged.
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return true;
}

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void writeAll(int fd, const std::string& data, const std::string& what) {
    size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked, so done advances by what was taken and the loop
        // sends the rest.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwErrno(what);
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) {
    load(std::move(path));
}

void IniFile::load(std::filesystem::path path) {
    m_path = std::move(path);
    m_lines.clear();
    m_crlf = false;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return;
        throwErrno("cannot open " + m_path.string());
    }
    std::string data;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw std::system_error(err, std::generic_category(), "cannot read " + m_path.string());
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);

    size_t start = 0;
    bool first = true;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        const bool terminated = end != std::string::npos;
        if (!terminated) end = data.size();
        std::string line = data.substr(start, end - start);
        // A CR is dropped only in front of an LF; at the end of an unterminated last line it stays
        // as data.
        if (terminated && !line.empty() && line.back() == '\r') {
            line.pop_back();
            if (first) m_crlf = true;
        }
        first = first && !terminated;
        m_lines.push_back(std::move(line));
        start = end + 1;
    }
}

std::optional<std::string> IniFile::flatValue(std::string_view name) const {
    for (const std::string& line : m_lines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The key is everything before the =, blanks included, so "NAME =1" does not match NAME,
        // and the value keeps its blanks.
        if (equalsNoCase(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1);
    }
    return std::nullopt;
}

std::optional<IniFile::Range> IniFile::findSection(std::string_view section) const {
    size_t i = 0;
    if (!trim(section).empty()) {
        for (; i < m_lines.size(); ++i) {
            const auto name = headerName(m_lines[i]);
            if (name && equalsNoCase(*name, trim(section))) break;
        }
        if (i == m_lines.size()) return std::nullopt;
    }
    Range r{trim(section).empty() ? std::string::npos : i, trim(section).empty() ? 0 : i + 1, 0};
    size_t j = r.begin;
    while (j < m_lines.size() && !headerName(m_lines[j])) ++j;
    r.end = j;
    return r;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view name) const {
    const auto r = findSection(section);
    if (!r) return std::nullopt;
    for (size_t i = r->begin; i < r->end; ++i) {
        std::string_view key, val;
        if (splitEntry(m_lines[i], key, val) && equalsNoCase(key, trim(name))) {
            return std::string(val);
        }
    }
    return std::nullopt;
}

std::string IniFile::readString(std::string_view section, std::string_view name,
                                std::string_view fallback) const {
    auto v = value(section, name);
    return v ? *v : std::string(fallback);
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(section).has_value();
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (const std::string& line : m_lines) {
        if (const auto name = headerName(line)) names.emplace_back(*name);
    }
    return names;
}

std::vector<IniEntry> IniFile::sectionEntries(std::string_view section) const {
    std::vector<IniEntry> entries;
    const auto r = findSection(section);
    if (!r) return entries;
    for (size_t i = r->begin; i < r->end; ++i) {
        std::string_view key, val;
        if (splitEntry(m_lines[i], key, val))
            entries.push_back({std::string(key), std::string(val)});
    }
    return entries;
}

void IniFile::appendLine(std::string line) {
    m_lines.push_back(std::move(line));
}

void IniFile::setValue(std::string_view section, std::string_view name, std::string_view value) {
    std::string line(trim(name));
    line += '=';
    line += value;
    const auto r = findSection(section);
    if (!r) {
        if (!m_lines.empty() && !trim(m_lines.back()).empty()) m_lines.emplace_back();
        m_lines.push_back("[" + std::string(trim(section)) + "]");
        m_lines.push_back(std::move(line));
        return;
    }
    size_t insertAt = r->header == std::string::npos ? r->begin : r->header + 1;
    for (size_t i = r->begin; i < r->end; ++i) {
        std::string_view key, val;
        if (!splitEntry(m_lines[i], key, val)) continue;
        if (equalsNoCase(key, trim(name))) {
            m_lines[i] = std::move(line);
            return;
        }
        // Keeps the new key next to the other entries: with [A] at 3, x=1 at 4, a blank line at 5
        // and [B] at 6, it goes in at 5, above the blank.
        insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

void IniFile::save() const {
    saveAs(m_path);
}

void IniFile::saveAs(const std::filesystem::path& path) const {
    static std::atomic<unsigned> counter{0};
    std::string data;
    const char* eol = m_crlf ? "\r\n" : "\n";
    for (const std::string& line : m_lines) {
        data += line;
        data += eol;
    }
    std::filesystem::path temp = path;
    // The process id and the counter keep the names apart when several processes or threads save
    // to the same target at once.
    temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throwErrno("cannot create " + temp.string());
    try {
        writeAll(fd, data, "cannot write " + temp.string());
        // Flushed before the rename, so that the target's name does not come to point at data
        // still missing from the disk.
        if (::fsync(fd) != 0) throwErrno("cannot write " + temp.string());
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    // A failed close skips the rename and leaves the target untouched; errno is saved before
    // unlink can change it.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw std::system_error(err, std::generic_category(), "cannot save " + path.string());
    }
}

}  // namespace protocol
