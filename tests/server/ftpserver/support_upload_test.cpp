// The support upload against a private FTP server (scripts/ftp-server,
// started by ctest before these tests): the file arrives whole under its
// name with its progress; a failed session and a failed transfer are told
// apart and never carry the password; and SYSTEM_BACKUP with SEND_SUPPORT
// sends the archive it made, or fails with the texts of each case after
// making it.

#include "server/core/system/support_upload.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "tests/server/staff/staff_tcp_world.h"
#include "tests/support/ftp_server.h"

namespace server::core {
namespace {

using server::app::testing::FreePort;
using server::app::testing::TempDir;

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The empty braces are the end-of-stream iterator, so the bytes are copied unchanged up to the
    // end. A file that cannot be opened gives an empty string, not an error, which is why the
    // callers assert that a file exists, or count the files, before comparing contents.
    return {std::istreambuf_iterator<char>(in), {}};
}

// The files the FTP accounts' folder holds.
std::vector<std::filesystem::path> uploaded(const test_support::FtpServer& ftp) {
    // Only the top level of the folder is listed, in no particular order. The paths are gathered
    // first so that callers can delete the files without disturbing a directory walk in progress.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(ftp.root))
        files.push_back(entry.path());
    return files;
}

class SupportUpload : public ::testing::Test {
  protected:
    // A fatal assertion here keeps the test body from running, so no test works with an unset
    // m_ftp. The folder is shared by the tests, and files left by an earlier one would break the
    // checks on its contents, so it is emptied before each.
    void SetUp() override {
        auto found = test_support::ftpServerFromFile(QUILTERA_FTP_ENV_FILE);
        ASSERT_TRUE(found) << "No FTP server for these tests: " << QUILTERA_FTP_ENV_FILE
                           << " is missing. ctest starts one (scripts/ftp-server, the "
                              "ftpserver_start test); it needs Debian's python3-pyftpdlib.";
        m_ftp = *found;
        for (const auto& file : uploaded(m_ftp)) std::filesystem::remove(file);
    }

    // A file of `size` bytes that do not compress.
    std::filesystem::path makeFile(size_t size) const {
        // The name is fixed, so a second call within one test overwrites the first file.
        const auto path = m_folder.path() / "archive.vrk";
        // A fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 random(7);
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete on disk before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    test_support::FtpServer m_ftp;
    TempDir m_folder;
};

TEST_F(SupportUpload, TheArchiveArrivesWholeUnderItsNameWithItsProgress) {
    protocol::DateTime when;
    ASSERT_TRUE(protocol::DateTime::tryFromCivil({2024, 1, 31, 23, 59, 58, 0}, when));
    // The name carries the time down to the minute: 23:59:58 becomes 2359 and the seconds are
    // dropped.
    EXPECT_EQ(supportArchiveName(when), "Control_de_Quiltera_202401312359.zip");

    // 3,145,745 bytes: enough for many progress steps, and the odd 17 bytes make the last block a
    // partial one for block sizes that are powers of two.
    const auto file = makeFile(3 * 1024 * 1024 + 17);
    std::vector<uintmax_t> steps;
    const auto outcome = uploadToSupport({m_ftp.host, m_ftp.user, m_ftp.password}, file,
                                         "Control_de_Quiltera_202401312359.zip",
                                         [&steps](uintmax_t sent, uintmax_t total) {
                                             EXPECT_EQ(total, 3u * 1024 * 1024 + 17);
                                             steps.push_back(sent);
                                         });
    // Fatal, because the checks below read a file that is there only after a successful upload.
    ASSERT_EQ(outcome.result, SupportUploadResult::Sent) << outcome.detail;
    const auto arrived = m_ftp.root / "Control_de_Quiltera_202401312359.zip";
    ASSERT_TRUE(std::filesystem::exists(arrived));
    EXPECT_EQ(readAll(arrived), readAll(file));
    // Rising, at most once per percent, ending with the whole file.
    ASSERT_FALSE(steps.empty());
    // The percentages 0 to 100 are 101 values, hence the limit.
    EXPECT_LE(steps.size(), 101u);
    // Equal neighbours also pass here: the count sent may repeat but must not go back.
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    EXPECT_EQ(steps.back(), std::filesystem::file_size(file));
}

TEST_F(SupportUpload, AFailedSessionAndAFailedTransferAreToldApart) {
    const auto file = makeFile(100 * 1024);
    // The "nothing listens" row relies on this port still being unused when its upload runs.
    const std::string closedPort = "127.0.0.1:" + std::to_string(FreePort());
    // The first four rows fail before a session exists. The last one logs in with a valid account
    // that has no right to write, so its failure belongs to the transfer.
    const struct {
        const char* name;
        SupportServer server;
        SupportUploadResult expected;
    } cases[] = {
        {"wrong password",
         {m_ftp.host, m_ftp.user, "not-the-password"},
         SupportUploadResult::NotConnected},
        {"unknown account",
         {m_ftp.host, "nobody", m_ftp.password},
         SupportUploadResult::NotConnected},
        {"nothing listens",
         {closedPort, m_ftp.user, m_ftp.password},
         SupportUploadResult::NotConnected},
        {"not a host name",
         {m_ftp.host + "/other", m_ftp.user, m_ftp.password},
         SupportUploadResult::NotConnected},
        {"may not write",
         {m_ftp.host, m_ftp.reader, m_ftp.readerPassword},
         SupportUploadResult::TransferFailed},
    };
    for (const auto& c : cases) {
        // The progress callback is left out here; it is optional.
        const auto outcome = uploadToSupport(c.server, file, "Control_de_Quiltera_1.zip");
        EXPECT_EQ(outcome.result, c.expected) << c.name << ": " << outcome.detail;
        EXPECT_FALSE(outcome.detail.empty()) << c.name;
        EXPECT_EQ(outcome.detail.find(c.server.password), std::string::npos) << c.name;
    }
    // Nothing is deleted between the rows, so this one check covers the five attempts together,
    // including a partial file left by the refused write.
    EXPECT_TRUE(uploaded(m_ftp).empty());
    // A missing archive is a failed transfer, never an attempt.
    EXPECT_EQ(uploadToSupport({m_ftp.host, m_ftp.user, m_ftp.password},
                              m_folder.path() / "missing.vrk", "x.zip")
                  .result,
              SupportUploadResult::TransferFailed);
}

// SYSTEM_BACKUP's final reply and the texts of its progress messages.
struct BackupRun {
    protocol::TClientServerMessage reply;
    std::vector<std::string> progress;
};

// Sends the backup request and reads messages until its final reply comes, collecting progress
// texts on the way. If sending fails, the connection stops delivering or the message limit is
// reached, the reply keeps the code -100, which matches no expected code, so the caller's
// assertion fails.
BackupRun runBackup(server::app::testing::FrameClient& client) {
    using namespace std::chrono_literals;
    auto r = server::staff::testing::request("SYSTEM_BACKUP");
    r.SetAsBoolean("NO_LOG", true);
    r.SetAsBoolean("SEND_SUPPORT", true);
    const int id = r.GetAsInteger("RequestID");
    BackupRun run;
    run.reply.Code = -100;
    if (!client.send(r)) return run;
    // The count bounds the loop even if unrelated messages keep coming; each wait has its own
    // limit of 120 seconds.
    for (int i = 0; i < 500; ++i) {
        auto m = client.receive(120s);
        if (!m) break;
        if (m->Code == 999) run.progress.push_back(m->GetAsString("StatusText"));
        // Code 999 marks progress and 0 is passed over as well. The RequestID must also match, so
        // a message belonging to something else is not taken for the reply.
        if (m->Code != 0 && m->Code != 999 && m->GetAsInteger("RequestID") == id) {
            run.reply = std::move(*m);
            break;
        }
    }
    return run;
}

// The support account each run uses, set through the program's settings.
struct Account {
    std::string user;
    std::string password;
};

TEST_F(SupportUpload, ABackupSendsItsArchiveOrSaysWhyNot) {
    // The debug log of the run, to look for the passwords in it.
    const protocol::DebugLogConfig saved = protocol::currentDebugLogConfig();
    std::ofstream(m_folder.path() / "debug.INI") << "DEBUGGING=T\r\n";
    protocol::setDebugLogConfig({m_folder.path() / "debug.INI", "Server", m_folder.path() / "log"});

    // The reply's text is compared byte by byte in Latin-1, where "é" is one byte; in this
    // source's UTF-8 it is two.
    const std::string notConnected = protocol::utf8ToLatin1(
        "No se pudo conectar con el servidor de soporte técnico. Vuelva a intentarlo más tarde.");
    const std::string notSent = protocol::utf8ToLatin1(
        "No se pudo enviar el backup al servidor de soporte técnico. Vuelva a intentarlo más "
        "tarde.");
    // Both failures reply with code 4, so only the text tells a refused login from a refused
    // transfer.
    const struct {
        const char* name;
        Account account;
        int code;
        std::string text;
    } cases[] = {
        {"sent", {m_ftp.user, m_ftp.password}, 1, ""},
        {"refused account", {m_ftp.user, "Wr0ngSecret"}, 4, notConnected},
        {"read-only account", {m_ftp.reader, m_ftp.readerPassword}, 4, notSent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not once per row. Without this, the archive sent by
        // the first row would still be there when the later rows expect an empty folder.
        for (const auto& file : uploaded(m_ftp)) std::filesystem::remove(file);
        // The support account is a program option, so each row starts its own server with the
        // options filled in by this function.
        server::staff::testing::StaffTcpWorld world(
            8, 2, true, {}, [&](server::app::ProgramOptions& options) {
                options.system.supportHost = m_ftp.host;
                options.system.supportUser = c.account.user;
                options.system.supportPassword = c.account.password;
            });
        auto admin = server::staff::testing::connectClient(world);
        ASSERT_TRUE(admin);
        ASSERT_EQ(server::staff::testing::call(
                      *admin, server::staff::testing::request(
                                  "LOGIN", {{"UserName", "KOTAR"}, {"Password", "KOTAR"}}))
                      .Code,
                  1);
        const BackupRun run = runBackup(*admin);
        const std::string error = run.reply.GetAsString("ERROR_MSG");
        ASSERT_EQ(run.reply.Code, c.code) << error;
        // Expected in the refused-account row too, so the message has to go out without waiting
        // for a successful login.
        EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), "Enviando..."),
                  run.progress.end());
        // The archive is made whether it was sent or not.
        const auto archive = world.folder.path() / "Backup" / "EMP1" / "backup01.vrk";
        ASSERT_TRUE(std::filesystem::exists(archive));
        const auto files = uploaded(m_ftp);
        if (c.code == 1) {
            ASSERT_EQ(files.size(), 1u);
            const std::string name = files[0].filename().string();
            // The time in the name depends on the clock, so only the prefix and the total length
            // are compared.
            EXPECT_EQ(name.rfind("Control_de_Quiltera_", 0), 0u) << name;
            EXPECT_EQ(name.size(), std::string("Control_de_Quiltera_202401312359.zip").size())
                << name;
            EXPECT_EQ(readAll(files[0]), readAll(archive));
        } else {
            EXPECT_TRUE(files.empty());
            // Guards the subtraction below: with a shorter error the unsigned difference would
            // wrap around and substr would throw.
            ASSERT_GE(error.size(), c.text.size());
            // Only the ending is compared; the error may have other text before it.
            EXPECT_EQ(error.substr(error.size() - c.text.size()), c.text) << error;
            EXPECT_EQ(error.find(c.account.password), std::string::npos);
        }
    }
    protocol::setDebugLogConfig(saved);
    // The failures were traced, without a password.
    std::string traced;
    for (const auto& file : std::filesystem::directory_iterator(m_folder.path() / "log"))
        traced += readAll(file.path());
    // Shows that the log was really written. Without it, the search for passwords below would also
    // pass on an empty log.
    EXPECT_NE(traced.find("Envio a soporte (" + m_ftp.host + ")"), std::string::npos);
    for (const std::string& secret :
         {m_ftp.password, std::string("Wr0ngSecret"), m_ftp.readerPassword})
        EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace server::core
