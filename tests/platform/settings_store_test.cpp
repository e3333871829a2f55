/*
 * Checks the settings store, a tree of backslash-separated keys with named values, in two forms:
 * MemorySettingsStore, which can be told to fail, and FileSettingsStore, which keeps the tree in a
 * text file. Value names are found whatever their case. In the file form a read reflects what is
 * on disk at that moment, and a write re-reads the file under a lock before replacing it, so
 * several objects can share one file. The file tests therefore look at the file and its folder as
 * well as at the values returned.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_settings_store.h"
#include "platform/memory_settings_store.h"
#include "temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const std::string kServer = instanceSettingsKey("Server");

TEST(SettingsStoreTest, InstanceKeys) {
    EXPECT_EQ(kServer, "\\Software\\Varnolet\\Quiltera\\Server");
    EXPECT_EQ(instanceSettingsKey("Branch2"), "\\Software\\Varnolet\\Quiltera\\Branch2");
}

TEST(SettingsStoreTest, ReadIntegerFromStringsAndIntegers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // Blanks and tabs around the number are ignored and one sign is allowed; anything else voids
    // the whole value, so "7000x" gives nothing rather than 7000. The last two rows are the
    // largest 64-bit value and the one after it, which is refused and not clamped.
    const Case cases[] = {
        {"7000", 7000},
        {" 7000\t", 7000},
        {"+5", 5},
        {"-5", -5},
        {"0", 0},
        {"7000x", {}},
        {"", {}},
        {"  ", {}},
        {"+-5", {}},
        {"+", {}},
        {"0x10", {}},
        {"1 2", {}},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", {}},
    };
    MemorySettingsStore store;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        store.writeString(kServer, "Port", c.text);
        EXPECT_EQ(store.readInteger(kServer, "Port"), c.expected);
        // Parsing happens on reading only: the stored text comes back as written, blanks included.
        EXPECT_EQ(store.readString(kServer, "Port"), c.text);
    }
    store.writeInteger(kServer, "Port", -42);
    // Written as "Port" and read as "port". An integer is also readable as its decimal text.
    EXPECT_EQ(store.readInteger(kServer, "port"), -42);
    EXPECT_EQ(store.readString(kServer, "port"), "-42");
    EXPECT_FALSE(store.readInteger(kServer, "Missing"));
    // A missing key is answered like a missing value, with no result and no exception.
    EXPECT_FALSE(store.readString("\\No\\Such\\Key", "Port"));
}

TEST(SettingsStoreTest, DependenciesAreValueNames) {
    MemorySettingsStore store;
    EXPECT_TRUE(store.valueNames(kDependenciesSettingsKey).empty());
    // A key can exist without holding any value, and asking a key not yet created for its names,
    // as above, gives an empty list.
    store.createKey(kDependenciesSettingsKey);
    EXPECT_TRUE(store.keyExists(kDependenciesSettingsKey));
    // The dependency itself is the value's name; the data stays empty.
    store.writeString(kDependenciesSettingsKey, "firebird3.0", "");
    store.writeString(kDependenciesSettingsKey, "remote-fs.target", "");
    const std::vector<std::string> expected = {"firebird3.0", "remote-fs.target"};
    EXPECT_EQ(store.valueNames(kDependenciesSettingsKey), expected);
    // Subkeys are listed by their last part, not by their full path.
    EXPECT_EQ(store.subkeyNames(kProductSettingsKey), std::vector<std::string>{"Dependencies"});
}

TEST(SettingsStoreTest, FakeFailuresChangeNothing) {
    MemorySettingsStore store;
    store.writeString(kServer, "Port", "7000");
    ASSERT_EQ(store.writeCount(), 1);
    store.writeString(kServer, "Port", "7000");  // no change, no write
    EXPECT_EQ(store.writeCount(), 1);

    // The failure stays set until it is cleared with an empty error code. Reads have a switch of
    // their own, so the old value can still be checked after the refused writes.
    store.failWrites(std::make_error_code(std::errc::read_only_file_system));
    EXPECT_THROW(store.writeString(kServer, "Port", "1"), std::system_error);
    EXPECT_THROW(store.deleteKey(kServer), std::system_error);
    EXPECT_EQ(store.readString(kServer, "Port"), "7000");
    EXPECT_EQ(store.writeCount(), 1);

    store.failReads(std::make_error_code(std::errc::io_error));
    EXPECT_THROW(store.readString(kServer, "Port"), std::system_error);
    EXPECT_THROW(store.keyExists(kServer), std::system_error);
    store.failReads({});
    store.failWrites({});
    // The refused deleteKey left the key in place, so there is still a value to delete, and true
    // reports that it was found.
    EXPECT_TRUE(store.deleteValue(kServer, "PORT"));
    EXPECT_FALSE(store.readString(kServer, "Port"));
}

class FileSettingsStoreTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so every test starts with an empty folder and
    // can count the entries in it.
    TempFolder m_dir{"file_settings_store_test"};
};

TEST_F(FileSettingsStoreTest, MissingFileIsEmptyAndFirstWriteCreatesFolderAndFile) {
    const fs::path file = m_dir / "data/sub/Quiltera.settings";
    FileSettingsStore store(file);
    // A missing file reads as an empty store, and these reads must not create it; only the write
    // below does.
    EXPECT_FALSE(store.keyExists(kProductSettingsKey));
    EXPECT_FALSE(store.readString(kServer, "Port"));
    EXPECT_FALSE(fs::exists(file));
    store.writeString(kServer, "Port", "7000");
    EXPECT_EQ(TempFolder::read(file),
              "[\\Software\\Varnolet\\Quiltera\\Server]\n\"Port\"=\"7000\"\n");
    // The expected mode is 0644. The mask limits the comparison to the read, write and execute
    // bits.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

TEST_F(FileSettingsStoreTest, ReadsAHandWrittenFile) {
    // What an administrator writes for a second listener on 7000 at loopback.
    const fs::path file = m_dir.write("Quiltera.settings",
                                      "; listener of this machine\r\n"
                                      "[\\Software\\Varnolet\\Quiltera\\Server]\r\n"
                                      "Port=7000\r\n"
                                      "ListenAddr=127.0.0.1\r\n");
    // The store itself writes quoted names and values with plain line ends, but it must also
    // accept unquoted ones, comment lines and CR LF ends.
    FileSettingsStore store(file);
    EXPECT_EQ(store.readInteger(kServer, "PORT"), 7000);
    EXPECT_EQ(store.readString(kServer, "listenaddr"), "127.0.0.1");
}

TEST_F(FileSettingsStoreTest, EveryReadSeesTheLatestWriteOfAnyWriter) {
    const fs::path file = m_dir / "Quiltera.settings";
    FileSettingsStore reader(file);
    FileSettingsStore writer(file);
    // The reader is older than both writes and reads between them, so getting {B} at the end shows
    // that it does not keep the content of its first read.
    writer.writeString(kProductSettingsKey, "NODE_UUID", "{A}");
    EXPECT_EQ(reader.readString(kProductSettingsKey, "node_uuid"), "{A}");
    writer.writeString(kProductSettingsKey, "NODE_UUID", "{B}");
    EXPECT_EQ(reader.readString(kProductSettingsKey, "node_uuid"), "{B}");
}

TEST_F(FileSettingsStoreTest, ConcurrentWritersLoseNothing) {
    // Separate objects stand for separate processes: each write re-reads the
    // file under the file lock.
    const fs::path file = m_dir / "Quiltera.settings";
    // 4 writers with 25 values each make 100 writes to one file. Each thread has its own key, yet
    // a write based on an outdated copy of the file would drop values of the other threads, and
    // the counts below would fall short of 25.
    constexpr int kWriters = 4;
    constexpr int kWrites = 25;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&file, w] {
            FileSettingsStore store(file);
            for (int i = 0; i < kWrites; ++i)
                store.writeInteger("\\Writers\\W" + std::to_string(w), "V" + std::to_string(i), i);
        });
    }
    for (auto& t : threads) t.join();
    FileSettingsStore store(file);
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(store.valueNames("\\Writers\\W" + std::to_string(w)).size(), size_t{kWrites});
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir.path())) ++entries;
    EXPECT_EQ(entries, 2);  // the file and its lock file
}

TEST_F(FileSettingsStoreTest, MalformedFileIsReportedAndNotOverwritten) {
    // The quote on the second line is never closed. Replacing a file that could not be parsed
    // would lose whatever the administrator had in it, so the write has to fail too and leave
    // every byte as it was.
    const std::string bad = "[\\A]\n\"unterminated\n";
    const fs::path file = m_dir.write("Quiltera.settings", bad);
    FileSettingsStore store(file);
    EXPECT_THROW(store.readString("\\A", "x"), SettingsError);
    EXPECT_THROW(store.writeString("\\A", "x", "1"), SettingsError);
    EXPECT_EQ(TempFolder::read(file), bad);
}

TEST_F(FileSettingsStoreTest, UnreadableFileThrowsSystemError) {
    // A folder in the file's place cannot be read as a file, whatever rights the test runs with.
    // Unlike a missing file, this must not pass for an empty store.
    fs::create_directories(m_dir / "Quiltera.settings");
    FileSettingsStore store(m_dir / "Quiltera.settings");
    EXPECT_THROW(store.readString("\\A", "x"), std::system_error);
}

TEST_F(FileSettingsStoreTest, FailedAtomicWriteLeavesTargetAndNoTemporary) {
    // A non-empty folder in the target's place makes the rename fail.
    const fs::path target = m_dir / "target";
    fs::create_directories(target / "inside");
    EXPECT_THROW(writeFileAtomically(target, "data"), std::system_error);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    // Only the target folder may be left; a forgotten temporary file would make the count 2.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir.path())) ++entries;
    EXPECT_EQ(entries, 1);

    // On an existing file the second write replaces the whole content and does not append to it.
    writeFileAtomically(m_dir / "plain", "first");
    writeFileAtomically(m_dir / "plain", "second");
    EXPECT_EQ(TempFolder::read(m_dir / "plain"), "second");
}

}  // namespace
}  // namespace platform
