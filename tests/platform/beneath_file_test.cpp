// Files beneath a folder: planted links (dangling, to /etc/hostname, to a
// folder outside) are refused for reads and writes alike, with openat2 and
// with the per-component fallback.

#include "platform/beneath_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Each TEST_P body runs once per resolver, over a fresh tree. "folder" is the root handed to
// openBeneath and "outside" is its sibling, so a file that turns up in "outside" means a link or a
// ".." was followed out of the root.
class BeneathFileTest : public ::testing::TestWithParam<BeneathResolver> {
  protected:
    // "sub" has to exist beforehand because O_CREAT makes a file, not its parent folders. The
    // target of "dangling" is deliberately not made: a create that followed the link would bring
    // it into being.
    BeneathFileTest() {
        fs::create_directories(m_root / "folder" / "sub");
        fs::create_directories(m_root / "outside");
        m_root.write("folder/plain.txt", "inside");
        // The planted links.
        fs::create_symlink(m_root / "outside" / "made.txt", folder() / "dangling");
        fs::create_symlink("/etc/hostname", folder() / "hostname");
        fs::create_directory_symlink(m_root / "outside", folder() / "escape");
        fs::create_symlink("plain.txt", folder() / "near");  // a link, even inside
    }
    fs::path folder() const { return m_root.path() / "folder"; }

    // Hands back only the error; the descriptor stays local to the call. It also checks on every
    // open that a descriptor is valid exactly when no error is reported.
    std::error_code open(const fs::path& relative, int flags) {
        std::error_code error;
        UniqueFd fd = openBeneath(folder(), relative, flags, error, 0644, GetParam());
        EXPECT_EQ(fd.valid(), !error);
        return error;
    }

    // Member initialisers run before the constructor body, so the folder is there when the body
    // fills it.
    TempFolder m_root{"beneath"};
};

TEST_P(BeneathFileTest, LinksAndEscapesAreRefusedForReadAndWrite) {
    struct Case {
        const char* path;
        int flags;
    };
    // Creating and reading are both tried, since a create can do harm where a read would merely
    // fail. "sub/../../outside/x" steps into sub, back to folder, up to the root's parent and then
    // into outside.
    const Case refused[] = {
        {"dangling", O_WRONLY | O_CREAT | O_TRUNC},
        {"dangling", O_RDONLY},
        {"hostname", O_RDONLY},
        {"hostname", O_WRONLY | O_APPEND},
        {"escape/new.txt", O_WRONLY | O_CREAT},
        {"escape/new.txt", O_RDONLY},
        {"near", O_RDONLY},
        {"sub/../../outside/x", O_WRONLY | O_CREAT},
        {"/etc/hostname", O_RDONLY},
    };
    // A set error code converts to true, so EXPECT_TRUE means refused. The particular code is left
    // open, as the two resolvers may report different ones.
    for (const Case& c : refused) {
        EXPECT_TRUE(open(c.path, c.flags)) << c.path;
    }
    // A refusal must also come without side effects: an error returned after the target was
    // created would still fail here.
    EXPECT_FALSE(fs::exists(m_root.path() / "outside" / "made.txt"));
    EXPECT_FALSE(fs::exists(m_root.path() / "outside" / "new.txt"));

    // Ordinary paths must still open, or a resolver that refused everything would pass. The last
    // open reads the file the second one created, through a path with "./" and a doubled slash.
    EXPECT_FALSE(open("plain.txt", O_RDONLY));
    EXPECT_FALSE(open("sub/new.txt", O_WRONLY | O_CREAT));
    EXPECT_FALSE(open("./sub//new.txt", O_RDONLY));
}

INSTANTIATE_TEST_SUITE_P(Resolvers, BeneathFileTest,
                         ::testing::Values(BeneathResolver::Automatic, BeneathResolver::Components),
                         [](const ::testing::TestParamInfo<BeneathResolver>& info) {
                             // The returned text becomes part of the test's name, so it must be
                             // unique within the suite.
                             return info.param == BeneathResolver::Automatic ? "Openat2"
                                                                             : "PerComponent";
                         });

// The steps share one tree and build on each other: a.txt is written, extended, read, then moved
// into folders made along the way, so their order matters.
TEST(BeneathFile, ReadWriteRemoveAndRename) {
    TempFolder root("beneath_rw");
    fs::create_directories(root / "outside");
    fs::create_symlink(root / "outside" / "made.txt", root / "dangling");
    fs::create_symlink("/etc/hostname", root / "hostname");
    fs::create_directory_symlink(root / "outside", root / "escape");

    EXPECT_FALSE(writeFileBeneath(root.path(), "a.txt", "one"));
    EXPECT_FALSE(writeFileBeneath(root.path(), "a.txt", "two", WriteMode::Append));
    std::string text;
    EXPECT_FALSE(readFileBeneath(root.path(), "a.txt", 100, text));
    EXPECT_EQ(text, "onetwo");
    // The file holds 6 bytes, one over the limit of 5. Comparing two error codes compares their
    // categories too, so the result must be in the generic category.
    EXPECT_EQ(readFileBeneath(root.path(), "a.txt", 5, text),
              std::make_error_code(std::errc::file_too_large));

    // Through the planted links: nothing read, nothing made outside.
    EXPECT_TRUE(writeFileBeneath(root.path(), "dangling", "x"));
    EXPECT_TRUE(writeFileBeneath(root.path(), "dangling", "x", WriteMode::Append));
    // The limit is generous so that the link, not the size, is what stops the read.
    EXPECT_TRUE(readFileBeneath(root.path(), "hostname", 1 << 20, text));
    EXPECT_TRUE(createFoldersBeneath(root.path(), "escape/deeper"));
    EXPECT_FALSE(fs::exists(root / "outside" / "made.txt"));
    EXPECT_FALSE(fs::exists(root / "outside" / "deeper"));
    EXPECT_FALSE(isRegularFileBeneath(root.path(), "hostname"));
    EXPECT_TRUE(isRegularFileBeneath(root.path(), "a.txt"));

    EXPECT_FALSE(createFoldersBeneath(root.path(), "b/c/d"));
    EXPECT_TRUE(fs::is_directory(root / "b" / "c" / "d"));
    // The rename needs b/c from the call above, and leaves b/c/d empty for the removal at the end.
    EXPECT_FALSE(renameBeneath(root.path(), "a.txt", "b/c/a.txt"));
    EXPECT_TRUE(isRegularFileBeneath(root.path(), "b/c/a.txt"));
    // A link is removed itself, never what it points at.
    EXPECT_FALSE(removeBeneath(root.path(), "hostname"));
    EXPECT_TRUE(fs::exists("/etc/hostname") || !fs::exists("/etc"));
    EXPECT_TRUE(removeBeneath(root.path(), "escape/anything"));
    // Removing a folder takes the explicit last argument; without it the call fails and the folder
    // stays for the next line.
    EXPECT_TRUE(removeBeneath(root.path(), "b/c/d"));  // a folder, not asked for
    EXPECT_FALSE(removeBeneath(root.path(), "b/c/d", true));
}

}  // namespace
}  // namespace platform
