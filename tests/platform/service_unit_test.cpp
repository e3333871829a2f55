/*
 * Checks the systemd unit made for the server, from its options to the files on disk.
 * serviceUnitOptionsFor turns program paths into ServiceUnitOptions, serviceUnitText checks and
 * renders them, and installServiceUnit and uninstallServiceUnit write or remove the unit file and
 * the link that enables it. serviceUnitText rejects bad options by throwing, while the install
 * calls report failure in a result with a message. Installs here go to temporary folders, so the
 * system's own units stay untouched.
 */
#include "platform/service_unit.h"

#include <gtest/gtest.h>

#include "platform/program_paths.h"
#include "temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Leaves the service name and description at their defaults, which the expected texts below show
// as VARNSERVER and "Servidor Varnolet". Tests that install pass a temporary folder here.
ServiceUnitOptions optionsIn(const fs::path& folder) {
    ServiceUnitOptions o;
    o.executable = "/opt/quiltera/bin/Server";
    o.arguments = {"-DATA=/var/lib/quiltera"};
    o.workingDirectory = "/var/lib/quiltera";
    o.unitFolder = folder;
    return o;
}

TEST(ServiceUnitTest, UnitText) {
    ServiceUnitOptions o = optionsIn("/etc/systemd/system");
    o.after = {"firebird3.0", "remote-fs.target"};
    EXPECT_EQ(serviceUnitPath(o), "/etc/systemd/system/VARNSERVER.service");
    EXPECT_EQ(serviceUnitText(o),
              "# Written by the server's INSTALL switch; removed by UNINSTALL.\n"
              "[Unit]\n"
              "Description=Servidor Varnolet\n"
              "Wants=network-online.target\n"
              "After=network-online.target firebird3.0.service remote-fs.target\n"
              "\n[Service]\n"
              "Type=notify\n"
              "NotifyAccess=main\n"
              "ExecStart=\"/opt/quiltera/bin/Server\" \"-DATA=/var/lib/quiltera\"\n"
              "WorkingDirectory=/var/lib/quiltera\n"
              "TimeoutStartSec=15min\n"
              "TimeoutStopSec=2min\n"
              "Restart=on-failure\n"
              "RestartSec=5s\n"
              "\n[Install]\n"
              "WantedBy=multi-user.target\n");
}

TEST(ServiceUnitTest, UnitTypes) {
    // A dot alone does not make a unit type: ".0" is none, so ".service" is added, while real
    // types such as ".target" and ".mount" are kept.
    EXPECT_EQ(unitNameWithType("firebird3.0"), "firebird3.0.service");
    EXPECT_EQ(unitNameWithType("nfs"), "nfs.service");
    EXPECT_EQ(unitNameWithType("postgresql.service"), "postgresql.service");
    EXPECT_EQ(unitNameWithType("remote-fs.target"), "remote-fs.target");
    EXPECT_EQ(unitNameWithType("srv-data.mount"), "srv-data.mount");
    // A type with nothing before it is not a complete unit name, so the whole text is taken as the
    // name and gets the suffix.
    EXPECT_EQ(unitNameWithType(".service"), ".service.service");
}

TEST(ServiceUnitTest, OptionsForThisProgram) {
    ProgramPaths paths;
    paths.executable = "/opt/q/Server";
    paths.dataFolder = "/var/lib/q";
    paths.logFolder = "/var/lib/q/log";
    // The log folder is the default "log" below the data folder and the instance is "Server", so
    // only -DATA is expected among the arguments.
    ServiceUnitOptions o = serviceUnitOptionsFor(paths, "Server", {"firebird3.0"});
    EXPECT_EQ(o.serviceName, "VARNSERVER");
    EXPECT_EQ(o.description, "Servidor Varnolet");
    EXPECT_EQ(o.executable, "/opt/q/Server");
    EXPECT_EQ(o.arguments, std::vector<std::string>{"-DATA=/var/lib/q"});
    EXPECT_EQ(o.workingDirectory, "/var/lib/q");
    EXPECT_EQ(o.after, std::vector<std::string>{"firebird3.0"});
    EXPECT_EQ(o.unitFolder, "/etc/systemd/system");

    // A log folder elsewhere and another instance name each add a switch, so that the started
    // service resolves the same folders and settings as the program that installed it.
    paths.logFolder = "/var/log/q";
    o = serviceUnitOptionsFor(paths, "Branch2");
    EXPECT_EQ(o.arguments,
              (std::vector<std::string>{"-DATA=/var/lib/q", "-LOG=/var/log/q", "-REG=Branch2"}));
}

TEST(ServiceUnitTest, ExecStartWordsAreQuoted) {
    struct Case {
        const char* word;
        const char* quoted;
    };
    // Inside a quoted ExecStart word systemd still interprets backslashes, "%" specifiers and "$"
    // variables, so each is doubled, and a quote gets a backslash. An empty word needs its quotes
    // to remain an argument at all.
    const Case cases[] = {
        {"/opt/my server/Server", "\"/opt/my server/Server\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\data", "\"C:\\\\data\""},
        {"100%", "\"100%%\""},
        {"$HOME", "\"$$HOME\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteUnitWord(c.word), c.quoted);
}

TEST(ServiceUnitTest, RefusesWhatSystemdWouldMisread) {
    const auto base = optionsIn("/tmp");
    // One valid copy for each refusal, with a single field spoiled in each, so a throw can be
    // traced to that field. The count has to match the indices below.
    std::vector<ServiceUnitOptions> refused(7, base);
    refused[0].executable = "bin/Server";
    refused[1].serviceName = "VARN SERVER";
    // The suffix is added when the unit path is built, so a name that already carries it is
    // refused.
    refused[2].serviceName = "VARNSERVER.service";
    refused[3].description = "two\nlines";
    // Written out as it stands, the line break would end ExecStart and make the rest a directive
    // of its own.
    refused[4].arguments = {"-DATA=/a\nExecStartPre=/bin/false"};
    refused[5].after = {"-x"};
    refused[6].after = {"a b.service"};
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_THROW(serviceUnitText(refused[i]), std::invalid_argument) << i;
    // A percent sign is legal in a description, but systemd would read it as a specifier, so it is
    // doubled and not refused.
    ServiceUnitOptions percent = base;
    percent.description = "Servidor 100%";
    EXPECT_NE(serviceUnitText(percent).find("Description=Servidor 100%%\n"), std::string::npos);
}

TEST(ServiceUnitTest, InstallWritesTheUnitAndEnablesItUninstallRemovesBoth) {
    test::TempFolder dir("service_unit_test");
    const ServiceUnitOptions o = optionsIn(dir.path());
    const fs::path unit = dir / "VARNSERVER.service";
    // systemd treats a unit as enabled for a target when a link to it lies in the target's
    // ".wants" folder.
    const fs::path link = dir / "multi-user.target.wants/VARNSERVER.service";

    auto r = installServiceUnit(o);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "El servicio se instaló con éxito");
    EXPECT_EQ(test::TempFolder::read(unit), serviceUnitText(o));
    // The link text is relative to the folder holding the link, hence the "../"; the canonical
    // paths then show that it leads to the unit.
    EXPECT_EQ(fs::read_symlink(link), "../VARNSERVER.service");
    EXPECT_EQ(fs::canonical(link), fs::canonical(unit));

    r = installServiceUnit(o);  // again: replaces both
    EXPECT_TRUE(r.ok);

    r = uninstallServiceUnit(o);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Servició desinstalado con éxito");
    EXPECT_FALSE(fs::exists(unit));
    // fs::exists follows links and would also be false for a link left dangling after the unit was
    // removed, so the link itself is tested.
    EXPECT_FALSE(fs::is_symlink(link));

    // Nothing is installed any more: a second removal is a failure that carries the system's "no
    // such file" text.
    r = uninstallServiceUnit(o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Falló la desinstalación del servicio \"VARNSERVER\" con el error: \"" +
                             std::make_error_code(std::errc::no_such_file_or_directory).message() +
                             "\"");
}

TEST(ServiceUnitTest, FailedInstallReportsTheError) {
    test::TempFolder dir("service_unit_test");
    // The unit folder has to exist beforehand; installing does not create it.
    ServiceUnitOptions o = optionsIn(dir / "missing-folder");
    auto r = installServiceUnit(o);
    EXPECT_FALSE(r.ok);
    // Only the start of the message is compared, because the rest is the error's own text.
    EXPECT_EQ(
        r.message.rfind("Falló la instalación del servicio \"VARNSERVER\" con el error: \"", 0), 0u)
        << r.message;

    o = optionsIn(dir.path());
    // A relative executable is refused by serviceUnitText. Here that must come back as a failed
    // result, not as an exception, and leave no unit behind.
    o.executable = "Server";
    r = installServiceUnit(o);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(dir / "VARNSERVER.service"));
}

}  // namespace
}  // namespace platform
