/*
 * Resolves export file names below a root folder and appends lines to the files they name. Each
 * test builds its own temporary tree and puts the root one level down, so that a write which got
 * out would land beside it where the test can look. A name that leads out gives an empty optional
 * from exportFileUnder and a std::runtime_error from appendExportLines.
 */
#include "server/core/punches/export_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace server::core {
namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        // mkdtemp writes the chosen name over the six X's of its argument, so the pattern needs a
        // writable buffer; path copies the result before that buffer ends.
        std::string pattern = ::testing::TempDir() + "quiltera_export_XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        // remove_all deletes links themselves and does not follow them, so the targets of links
        // made by the tests stay.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

std::string contents(const fs::path& file) {
    // Binary mode, so that the "\r\n" line ends can be compared byte for byte.
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ExportFile, NamesStayInsideTheFolder) {
    Folder top;
    const fs::path root = top.path / "Export";
    fs::create_directories(root / "terminal");
    fs::create_directories(top.path / "outside");
    // The name "link/escape.txt" has no ".." in it; only resolving this link shows that it leaves
    // the root.
    fs::create_directory_symlink(top.path / "outside", root / "link");

    const struct {
        const char* name;
        const char* inside;  // expected path below the root; nullptr: refused
    } cases[] = {
        {"EXPORT.TXT", "EXPORT.TXT"},
        {"terminal/uno.txt", "terminal/uno.txt"},
        {"terminal\\dos.txt", "terminal/dos.txt"},
        {"nueva/tres.txt", "nueva/tres.txt"},
        {"./a/../b.txt", "b.txt"},
        {"", nullptr},
        {".", nullptr},
        {"terminal/..", nullptr},
        {"../EXPORT.TXT", nullptr},
        {"..\\EXPORT.TXT", nullptr},
        {"terminal/../../x.txt", nullptr},
        {"/etc/passwd", nullptr},
        {"\\\\server\\share\\x.txt", nullptr},
        {"C:\\Export\\EXPORT.TXT", nullptr},
        {"link/escape.txt", nullptr},  // a link that leads out of the folder
    };
    // The result is compared with the resolved root, since the temporary folder may itself be
    // reached through a link.
    const fs::path base = fs::canonical(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = exportFileUnder(root, c.name);
        if (!c.inside) {
            // The message is built only when the check fails, so an empty optional is not
            // dereferenced here.
            EXPECT_FALSE(file.has_value()) << file->string();
        } else {
            ASSERT_TRUE(file.has_value());
            EXPECT_EQ(*file, base / c.inside);
        }
    }
}

TEST(ExportFile, AppendsLinesAndRefusesEscapes) {
    Folder top;
    const fs::path root = top.path / "Export";
    // Neither Export nor reloj exists yet: the first call makes both, the second adds to the file
    // it finds.
    appendExportLines(root, "reloj/EXPORT.TXT", {"uno", "dos"});
    appendExportLines(root, "reloj/EXPORT.TXT", {"tres"});
    EXPECT_EQ(contents(root / "reloj" / "EXPORT.TXT"), "uno\r\ndos\r\ntres\r\n");

    EXPECT_THROW(appendExportLines(root, "../fuera.txt", {"x"}), std::runtime_error);
    EXPECT_THROW(appendExportLines(root, "/tmp/fuera.txt", {"x"}), std::runtime_error);
    // "../fuera.txt" taken from the root would land here.
    EXPECT_FALSE(fs::exists(top.path / "fuera.txt"));
}

// Links planted in the export folder: a dangling one (whose target would be
// made outside), one to /etc/hostname, and a folder link on the way.
TEST(ExportFile, PlantedLinksAreNotWrittenThrough) {
    Folder top;
    const fs::path root = top.path / "Export";
    fs::create_directories(root / "reloj");
    fs::create_directories(top.path / "outside");
    fs::create_symlink(top.path / "outside" / "made.txt", root / "EXPORT.TXT");
    fs::create_symlink("/etc/hostname", root / "reloj" / "host.txt");
    fs::create_directory_symlink(root / "reloj", root / "atajo");
    for (const char* name : {"EXPORT.TXT", "reloj/host.txt", "atajo/otro.txt"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "atajo/otro.txt") {
            // A link that stays inside resolves to its place there.
            appendExportLines(root, name, {"x"});
            EXPECT_EQ(contents(root / "reloj" / "otro.txt"), "x\r\n");
        } else {
            EXPECT_THROW(appendExportLines(root, name, {"x"}), std::runtime_error);
        }
    }
    // The refusal must come before the link's missing target is created, and the link must not be
    // replaced by a plain file.
    EXPECT_FALSE(fs::exists(top.path / "outside" / "made.txt"));
    EXPECT_TRUE(fs::is_symlink(root / "EXPORT.TXT"));
}

}  // namespace
}  // namespace server::core
