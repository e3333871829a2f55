/*
 * Exercises the debug log on real files: a switch in an INI file decides whether a line is
 * written, and the clock and an optional channel name choose the file it goes to. Configuration,
 * clock and error box handler are set through free functions and outlive a test, so the fixture
 * points them at a private folder and a fixed time first and restores them afterwards. A typical
 * test writes the INI, logs some lines and compares the bytes on disk.
 */
#include "protocol/debug_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace protocol {
namespace {

namespace fs = std::filesystem;

// The two comment lines are compared byte for byte with what the log module puts in the INI, so a
// change of wording there must be made here too. Accented letters are single bytes, not UTF-8.
const std::string kComment1 =
    "# Poniendo la clausula DEBUGGING en 'T' se activa el modo de depuraci\xF3n que genera un "
    "archivo";
const std::string kComment2 = "# de registro de ejecuci\xF3n para encontrar problemas de arranque.";

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot be used in a
// function that returns a DateTime.
DateTime at(int y, int mo, int d, int h, int mi, int s, int ms) {
    DateTime out;
    EXPECT_TRUE(DateTime::tryFromCivil({y, mo, d, h, mi, s, ms}, out));
    return out;
}

class DebugLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name keeps parallel runs and neighbouring tests out of each other's
        // files. The folder is emptied first in case an earlier run ended before TearDown.
        m_dir = fs::temp_directory_path() /
                ("debug_log_test_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        configure(m_dir / "log");
        setClock(at(2024, 1, 31, 8, 5, 9, 123));
    }
    void TearDown() override {
        // The clock callback captures this fixture, so it must be dropped before the fixture is
        // destroyed.
        setDebugLogClock({});
        setErrorBoxHandler({});
        setDebugLogConfig(defaultDebugLogConfig());
        fs::remove_all(m_dir);
    }

    void configure(const fs::path& logFolder) {
        // Setting the configuration also discards the remembered switch value, so the next query
        // reads the INI again. The log folder itself is not created here.
        setDebugLogConfig({m_dir / "Server.INI", "Server", logFolder});
    }
    void setClock(DateTime when) {
        m_now = when;
        // The callback reads m_now at each call, so the time stands still until a test moves it.
        setDebugLogClock([this] { return m_now; });
    }
    void writeIni(const std::string& bytes) {
        // Binary mode keeps line endings exactly as given. The temporary stream closes at the end
        // of the statement, so the bytes are on disk before the code under test reads them.
        std::ofstream(m_dir / "Server.INI", std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a missing log shows up as a
    // mismatch with the expected text.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path logFile(const std::string& name) const { return m_dir / "log" / name; }

    fs::path m_dir;
    DateTime m_now;
};

TEST_F(DebugLogTest, MissingIniIsCreatedWithCommentsAndNoTrace) {
    EXPECT_FALSE(IsDebugLogEnabled());
    EXPECT_EQ(read(m_dir / "Server.INI"), kComment1 + "\n" + kComment2 + "\nDEBUGGING=F\n");
    WriteDebugLog("not written");
    // A refused line must not even create the log folder.
    EXPECT_FALSE(fs::exists(m_dir / "log"));
}

TEST_F(DebugLogTest, MissingKeyIsAppendedToExistingIni) {
    // A similar key does not count as the switch. The added lines take the CRLF endings of the
    // existing text, whereas a newly created INI uses plain LF.
    writeIni("[Companies]\r\nA=EMP1\r\nENALBE_LOG=T\r\n");
    EXPECT_FALSE(IsDebugLogEnabled());
    EXPECT_EQ(read(m_dir / "Server.INI"), "[Companies]\r\nA=EMP1\r\nENALBE_LOG=T\r\n" + kComment1 +
                                              "\r\n" + kComment2 + "\r\nDEBUGGING=F\r\n");
}

TEST_F(DebugLogTest, SwitchValues) {
    struct Case {
        const char* ini;
        bool enabled;
    };
    const Case cases[] = {
        {"DEBUGGING=T\n", true},   {"[Any]\nDEBUGGING=T\n", true},  // sections play no part
        {"debugging=T\n", true},  // the name's case does not matter
        {"DEBUGGING=t\n", false},  {"DEBUGGING=True\n", false},
        {"DEBUGGING=T \n", false}, {"DEBUGGING=F\n", false},
        {"DEBUGGING=\n", false},   {"DEBUGGING=F\nDEBUGGING=T\n", false},  // the first line counts
    };
    for (const Case& c : cases) {
        writeIni(c.ini);
        configure(m_dir / "log");  // forget the kept answer
        EXPECT_EQ(IsDebugLogEnabled(), c.enabled) << c.ini;
        EXPECT_EQ(read(m_dir / "Server.INI"), c.ini) << "the INI is left alone";
    }
}

TEST_F(DebugLogTest, SwitchIsReadOnce) {
    writeIni("DEBUGGING=T\n");
    EXPECT_TRUE(IsDebugLogEnabled());
    // Neither a changed nor a deleted INI alters the answer once it has been read; only a new
    // configuration does.
    writeIni("DEBUGGING=F\n");
    EXPECT_TRUE(IsDebugLogEnabled());
    fs::remove(m_dir / "Server.INI");
    EXPECT_TRUE(IsDebugLogEnabled());
}

TEST_F(DebugLogTest, EnabledTraceWritesStampedLines) {
    writeIni("DEBUGGING=T\n");
    WriteDebugLog("Iniciando servidor");
    setClock(at(2024, 1, 31, 8, 5, 10, 7));
    WriteDebugLog("Cargando EMP1 (C:\\Datos\\BASE.fdb)");
    // The stamp carries milliseconds padded to three digits, so 7 becomes .007, and each line ends
    // in CRLF. The second call appends to the first.
    EXPECT_EQ(read(logFile("Server_20240131.LOG")),
              "2024/01/31 08:05:09.123: Iniciando servidor\r\n"
              "2024/01/31 08:05:10.007: Cargando EMP1 (C:\\Datos\\BASE.fdb)\r\n");
}

TEST_F(DebugLogTest, ForcedLineWrittenWhenOff) {
    writeIni("DEBUGGING=F\n");
    WriteDebugLog("not written");
    // The second argument forces the line out even though the switch is off.
    WriteDebugLog("Error de descarga", true);
    EXPECT_EQ(read(logFile("Server_20240131.LOG")),
              "2024/01/31 08:05:09.123: Error de descarga\r\n");
}

TEST_F(DebugLogTest, MidnightStartsANewFile) {
    writeIni("DEBUGGING=T\n");
    setClock(at(2024, 1, 31, 23, 59, 59, 999));
    WriteDebugLog("before");
    setClock(at(2024, 2, 1, 0, 0, 0, 1));
    WriteDebugLog("after");
    EXPECT_EQ(read(logFile("Server_20240131.LOG")), "2024/01/31 23:59:59.999: before\r\n");
    EXPECT_EQ(read(logFile("Server_20240201.LOG")), "2024/02/01 00:00:00.001: after\r\n");
}

TEST_F(DebugLogTest, ChannelFileName) {
    writeIni("DEBUGGING=F\n");
    WriteDebugLog("RX 02 41 03", true, "Comm");
    EXPECT_EQ(read(logFile("Server_20240131_Comm.LOG")),
              "2024/01/31 08:05:09.123: RX 02 41 03\r\n");
    EXPECT_FALSE(fs::exists(logFile("Server_20240131.LOG")));
    EXPECT_EQ(debugLogFilePath(at(2024, 12, 5, 1, 2, 3, 4), "Comm"),
              m_dir / "log" / "Server_20241205_Comm.LOG");
    EXPECT_EQ(debugLogFilePath(at(2024, 12, 5, 1, 2, 3, 4)), m_dir / "log" / "Server_20241205.LOG");
}

// A link planted in place of the day's file (dangling, or to a file
// elsewhere) is not written through: the line is lost, nothing changes
// outside the log folder.
TEST_F(DebugLogTest, APlantedLinkIsNotWrittenThrough) {
    writeIni("DEBUGGING=T\n");
    fs::create_directories(m_dir / "log");
    std::ofstream(m_dir / "victim.txt") << "intact";
    // One link has an existing target, whose content must stay as it is; the other has none, and
    // an ordinary open for writing would create it.
    fs::create_symlink(m_dir / "victim.txt", logFile("Server_20240131.LOG"));
    fs::create_symlink(m_dir / "made.txt", logFile("Server_20240131_Comm.LOG"));
    WriteDebugLog("through the link");
    WriteDebugLog("through the dangling link", true, "Comm");
    EXPECT_EQ(read(m_dir / "victim.txt"), "intact");
    EXPECT_FALSE(fs::exists(m_dir / "made.txt"));
}

TEST_F(DebugLogTest, MissingFolderIsCreated) {
    configure(m_dir / "data" / "log" / "deep");
    writeIni("DEBUGGING=T\n");
    WriteDebugLog("x");
    EXPECT_TRUE(fs::exists(m_dir / "data" / "log" / "deep" / "Server_20240131.LOG"));
}

TEST_F(DebugLogTest, UnwritablePlacesDoNotThrow) {
    std::ofstream(m_dir / "plain_file") << "x";
    // The log folder cannot be made: its parent is a file.
    configure(m_dir / "plain_file" / "log");
    writeIni("DEBUGGING=T\n");
    // Logging must not disturb its caller, so a line that cannot be stored is dropped silently,
    // forced or not.
    EXPECT_NO_THROW(WriteDebugLog("lost"));
    EXPECT_NO_THROW(WriteDebugLog("lost", true, "Comm"));
    EXPECT_FALSE(fs::is_directory(m_dir / "plain_file"));

    // The INI can be neither read nor written.
    setDebugLogConfig({m_dir / "plain_file" / "Server.INI", "Server", m_dir / "log"});
    // With no INI to read and no way to create one, the switch counts as off.
    EXPECT_FALSE(IsDebugLogEnabled());
    // An INI path that is a folder is left alone.
    fs::create_directories(m_dir / "folder.INI");
    setDebugLogConfig({m_dir / "folder.INI", "Server", m_dir / "log"});
    EXPECT_FALSE(IsDebugLogEnabled());
    EXPECT_TRUE(fs::is_directory(m_dir / "folder.INI"));
}

TEST_F(DebugLogTest, LinesOfSeveralThreadsDoNotMix) {
    writeIni("DEBUGGING=T\n");
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Thread numbers must stay at one digit, since the length check below counts on it.
            // Each thread repeats its own letter, so a fragment of another thread's line is
            // recognisable.
            const std::string text =
                "thread " + std::to_string(t) + " " + std::string(300, 'a' + t);
            for (int i = 0; i < kLines; ++i) WriteDebugLog(text);
        });
    }
    for (auto& th : threads) th.join();
    const std::string content = read(logFile("Server_20240131.LOG"));
    size_t count = 0, pos = 0;
    while (pos < content.size()) {
        const size_t end = content.find("\r\n", pos);
        // Without this stop, a missing terminator would leave end at npos, and end + 2 would wrap
        // round to 1.
        ASSERT_NE(end, std::string::npos);
        const std::string line = content.substr(pos, end - pos);
        // 25 characters of stamp with colon and blank, 9 of "thread N " and 300 letters. Two mixed
        // lines would break either this length or the run of equal letters.
        ASSERT_EQ(line.size(), 25u + 9u + 300u) << line;
        const char letter = line.back();
        EXPECT_EQ(line.substr(25 + 9), std::string(300, letter));
        ++count;
        pos = end + 2;
    }
    // 4 threads of 200 lines must give 800, so no line may be lost, not even while the threads
    // race to read the switch and create the file.
    EXPECT_EQ(count, size_t{kThreads * kLines});
}

TEST_F(DebugLogTest, OutputRoutines) {
    ::testing::internal::CaptureStderr();
    // With no handler set, both routines write to standard error, and only the error box adds the
    // "Error: " prefix.
    DebugOutput("Deteniendo escuchas");
    ShowErrorBox("No se pudo abrir el puerto");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Deteniendo escuchas\nError: No se pudo abrir el puerto\n");

    std::string shown;
    // A handler receives the bare text, without the prefix.
    setErrorBoxHandler([&](std::string_view text) { shown = text; });
    ShowErrorBox("en ventana");
    EXPECT_EQ(shown, "en ventana");
}

}  // namespace
}  // namespace protocol
