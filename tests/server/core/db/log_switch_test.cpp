/*
 * Checks how the log switch is read from an INI file and how the answer is remembered.
 * readLogSwitch parses the file it is given on each call, whereas IsLogDatabaseEnabled keeps its
 * first answer until setLogSwitchIniFile is called again. The tests write small files into a
 * temporary folder and compare the result.
 */
#include "server/core/db/log_switch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/server/core/db/temp_database.h"

namespace server::db {
namespace {

// Binary mode keeps "\r\n" and "\n" exactly as given. The stream closes on return, so the text is
// on disk before the caller reads it, and an existing file is replaced.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST(LogSwitchTest, OnlyTheExactValueTEnablesTheLog) {
    struct Case {
        const char* ini;
        bool enabled;
    };
    // Nothing around '=' is trimmed: "= T" yields the value " T", and "ENALBE_LOG =T" is a
    // different key. Only the line break, CRLF included, is dropped.
    const Case cases[] = {
        {"ENALBE_LOG=T\n", true},
        {"[Companies]\nX=1\n[EMPRESA]\nbase=a\nENALBE_LOG=T\r\n", true},  // any section, CRLF
        {"enalbe_log=T\n", true},  // the name without regard to case
        {"ENALBE_LOG=T", true},    // no final line break
        {"ENALBE_LOG=t\n", false},
        {"ENALBE_LOG=True\n", false},
        {"ENALBE_LOG=F\n", false},
        {"ENALBE_LOG= T\n", false},
        {"ENALBE_LOG =T\n", false},
        {"ENABLE_LOG=T\n", false},                // the key keeps its spelling
        {"ENALBE_LOG=F\nENALBE_LOG=T\n", false},  // the first line counts
        {"", false},
        {"DEBUGGING=T\n", false},
    };
    test_support::TempFolder folder;
    for (const Case& c : cases) {
        std::filesystem::path ini = folder.path() / "Server.INI";
        writeFile(ini, c.ini);
        EXPECT_EQ(readLogSwitch(ini), c.enabled) << c.ini;
    }
}

TEST(LogSwitchTest, MissingFileRaises) {
    test_support::TempFolder folder;
    EXPECT_THROW(readLogSwitch(folder.path() / "none.INI"), std::runtime_error);
}

TEST(LogSwitchTest, KeepsTheFirstAnswer) {
    test_support::TempFolder folder;
    std::filesystem::path ini = folder.path() / "Server.INI";
    writeFile(ini, "ENALBE_LOG=T\n");
    setLogSwitchIniFile(ini);
    EXPECT_TRUE(IsLogDatabaseEnabled());
    writeFile(ini, "ENALBE_LOG=F\n");
    EXPECT_TRUE(IsLogDatabaseEnabled());  // read once per run
    // Setting the path, even the same one, discards the remembered answer, so the F written above
    // now counts.
    setLogSwitchIniFile(ini);             // a new file is read again
    EXPECT_FALSE(IsLogDatabaseEnabled());
}

TEST(LogSwitchTest, ProgramIniFileIsTheExecutableWithIniExtension) {
    std::filesystem::path ini = programIniFile();
    EXPECT_EQ(ini.extension(), ".INI");
    // Ties the test to the name of the test executable; renaming that target breaks it.
    EXPECT_EQ(ini.stem(), "db_tests");
}

}  // namespace
}  // namespace server::db
