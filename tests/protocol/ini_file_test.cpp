/*
 * Checks IniFile through real files: a test writes exact bytes into a scratch folder, loads them,
 * and compares lookups or the bytes that save puts back. The fixture gives each test its own
 * folder and deletes it afterwards. flatValue is tested as a search that ignores sections, value
 * as a search inside one named section, and the two treat spaces differently. Edits are checked by
 * reading the file after save.
 */
#include "protocol/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace protocol {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run at the same time out of
        // each other's folders.
        m_dir = fs::temp_directory_path() /
                ("ini_file_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = m_dir / name;
        // Binary mode keeps "\r\n" and "\n" as given. The unnamed stream closes at the end of this
        // statement, so the file is complete before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // The empty braces become a default iterator, which marks the end of the stream.
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path m_dir;
};

TEST_F(IniFileTest, MissingFileIsEmptyAndSaveCreatesIt) {
    IniFile ini(m_dir / "Server.INI");
    EXPECT_TRUE(ini.lines().empty());
    EXPECT_FALSE(ini.flatValue("DEBUGGING"));
    ini.appendLine("DEBUGGING=F");
    ini.save();
    EXPECT_EQ(read(m_dir / "Server.INI"), "DEBUGGING=F\n");
}

TEST_F(IniFileTest, UnreadableFileThrows) {
    // A folder exists under this name but can't be read as a file, so it must not pass for a
    // missing file, which loads as empty.
    fs::create_directories(m_dir / "dir.INI");
    EXPECT_THROW(IniFile(m_dir / "dir.INI"), std::system_error);
}

TEST_F(IniFileTest, FlatLookup) {
    const fs::path p = write("a.INI",
                             "# comment DEBUGGING=T\n"
                             "[EMP1]\n"
                             "Name=Central\n"
                             "enalbe_log=T\n"
                             "ENALBE_LOG=F\n"
                             "DEBUGGING =T\n"
                             "MODELO_REPORTE=\n"
                             "FORMULA=a=b\n"
                             "SPACED= x \n");
    const IniFile ini(p);
    struct Case {
        const char* name;
        // std::nullopt means that no line has the name, while "" means that the line is there with
        // nothing after the equals sign. FORMULA=a=b splits at the first equals sign and gives
        // "a=b".
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"ENALBE_LOG", "T"},  // the first line wins, name case ignored, section ignored
        {"Enalbe_Log", "T"},    {"DEBUGGING", std::nullopt},  // "DEBUGGING " is another name
        {"MODELO_REPORTE", ""}, {"FORMULA", "a=b"},
        {"SPACED", " x "},  // the value is kept as it is
        {"NAME", "Central"},    {"MISSING", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.flatValue(c.name), c.expected) << c.name;
}

TEST_F(IniFileTest, SectionLookup) {
    const fs::path p = write("b.INI",
                             "TOP=1\n"
                             "[Companies]\n"
                             "A=EMP1\n"
                             "B = EMP2 \n"
                             "; C=EMP3\n"
                             "# D=EMP4\n"
                             "\n"
                             "[EMP1]\n"
                             "Name=Central\n"
                             "base=C:\\Datos\\BASE.fdb\n"
                             "Name=Second\n"
                             "[ emp2 ]\n"
                             "Name=Sucursal\n"
                             "ip=srv1\n"
                             "[EMP1]\n"
                             "log=later\n");
    const IniFile ini(p);
    EXPECT_EQ(ini.value("", "TOP"), "1");
    // Unlike flatValue, value drops the spaces around both name and value, so "B = EMP2 " is found
    // as "b" and gives "EMP2".
    EXPECT_EQ(ini.value("companies", "b"), "EMP2");
    EXPECT_EQ(ini.value("Companies", "C"), std::nullopt);
    EXPECT_EQ(ini.value("EMP1", "NAME"), "Central");  // the first key wins
    EXPECT_EQ(ini.value("EMP1", "base"), "C:\\Datos\\BASE.fdb");
    EXPECT_EQ(ini.value("EMP1", "log"), std::nullopt);  // only the first EMP1 section
    EXPECT_EQ(ini.value("EMP2", "ip"), "srv1");
    // TOP stands before the first header and belongs to the section named ""; other sections don't
    // fall back to it.
    EXPECT_EQ(ini.value("EMP2", "TOP"), std::nullopt);
    EXPECT_EQ(ini.value("NONE", "Name"), std::nullopt);
    EXPECT_EQ(ini.readString("NONE", "Name", "dflt"), "dflt");
    EXPECT_TRUE(ini.hasSection("emp2"));
    EXPECT_FALSE(ini.hasSection("EMP3"));
    EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Companies", "EMP1", "emp2", "EMP1"}));
    const auto entries = ini.sectionEntries("Companies");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "A");
    EXPECT_EQ(entries[0].value, "EMP1");
    EXPECT_EQ(entries[1].name, "B");
    EXPECT_EQ(entries[1].value, "EMP2");
    EXPECT_TRUE(ini.sectionEntries("NONE").empty());
}

TEST_F(IniFileTest, BytesAndLineEndingsKept) {
    // The literals are split because a hex escape takes in every hex digit that follows, so
    // "\xF1a" would be read as one number. 0xF1 before "a" isn't valid UTF-8, so recoding the text
    // as UTF-8 would show up here.
    const std::string crlf =
        "[S]\r\nName=Espa\xF1"
        "a\r\n\r\nX=\xE9\r\n";
    const fs::path p = write("c.INI", crlf);
    IniFile ini(p);
    EXPECT_EQ(ini.value("S", "Name"),
              "Espa\xF1"
              "a");
    ini.save();
    EXPECT_EQ(read(p), crlf);

    const std::string lf = "A=1\n\nB=\xFF\n";
    const fs::path q = write("d.INI", lf);
    IniFile(q).save();
    EXPECT_EQ(read(q), lf);

    // A last line without an ending gets one on save.
    const fs::path r = write("e.INI", "A=1\r\nB=2");
    // The added ending is "\r\n", like that of the line before it, not a plain "\n".
    IniFile(r).save();
    EXPECT_EQ(read(r), "A=1\r\nB=2\r\n");
}

TEST_F(IniFileTest, SetValue) {
    const fs::path p = write("f.INI", "X=0\n[Companies]\nA=EMP1\n\n[EMP1]\nName=Old\n");
    IniFile ini(p);
    // The whole line is rewritten with the caller's spelling, so "Name=Old" becomes "name=New".
    ini.setValue("EMP1", "name", "New");       // replaced in place
    ini.setValue("Companies", "B", "EMP2");    // after the section's last entry
    ini.setValue("EMP2", "Name", "Sucursal");  // new section at the end
    ini.setValue("", "Y", "1");                // before the first header
    ini.save();
    EXPECT_EQ(
        read(p),
        "X=0\nY=1\n[Companies]\nA=EMP1\nB=EMP2\n\n[EMP1]\nname=New\n\n[EMP2]\nName=Sucursal\n");
}

TEST_F(IniFileTest, SaveIsAtomicAndReportsFailure) {
    const fs::path p = write("g.INI", "A=1\n");
    IniFile ini(p);
    ini.appendLine("B=2");
    ini.save();
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(m_dir)) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);  // no temporary file left behind
    EXPECT_EQ(read(p), "A=1\nB=2\n");

    // A target in a missing folder fails and leaves nothing.
    EXPECT_THROW(ini.saveAs(m_dir / "missing" / "h.INI"), std::system_error);
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    // A target that is a folder fails and stays a folder.
    fs::create_directories(m_dir / "folder.INI" / "x");
    EXPECT_THROW(ini.saveAs(m_dir / "folder.INI"), std::system_error);
    EXPECT_TRUE(fs::is_directory(m_dir / "folder.INI"));
}

}  // namespace
}  // namespace protocol
