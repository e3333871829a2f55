#pragma once
// The systemd unit of the server, written by the switch INSTALL and removed
// by UNINSTALL: service `VARNSERVER`, "Servidor Varnolet", Type=notify (the
// server says READY=1 once its client listener is open), started at boot.
//
// Installing writes "<unit folder>/VARNSERVER.service" atomically and links
// it from "multi-user.target.wants" in the same folder (what `systemctl
// enable` does); uninstalling removes both. Neither runs systemctl: the
// service manager sees the change after `systemctl daemon-reload`, which the
// program may run itself (RunProcess) and which tests never do.
// Reports carry the system's own texts (UTF-8).
// Pure functions of their arguments and the unit folder; any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProgramPaths;

inline constexpr std::string_view kServiceName = "VARNSERVER";
inline constexpr std::string_view kServiceDescription = "Servidor Varnolet";
inline constexpr std::string_view kSystemUnitFolder = "/etc/systemd/system";

struct ServiceUnitOptions {
    std::string serviceName{kServiceName};
    std::string description{kServiceDescription};
    // Absolute path of the program, and its arguments (the data-folder
    // switch, an instance switch ...).
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    // Empty: no WorkingDirectory line.
    std::filesystem::path workingDirectory;
    // Units to start after (the Dependencies), besides network-online.target;
    // a name without a unit type gets ".service" ("firebird3.0" ->
    // "firebird3.0.service"), as systemctl reads it.
    std::vector<std::string> after;
    std::filesystem::path unitFolder{kSystemUnitFolder};
};

// The unit of this program: its executable with -DATA= its data folder,
// -LOG= its log folder when that is not the data folder's "log", and -REG=
// the instance when that is not "Server"; working in the data folder;
// after the given units.
ServiceUnitOptions serviceUnitOptionsFor(const ProgramPaths& paths, std::string_view instance,
                                         std::vector<std::string> after = {});
// `unit` with ".service" appended when it names no unit type.
std::string unitNameWithType(std::string_view unit);

// The unit file's text. Throws std::invalid_argument for a relative
// executable, a service or unit name systemd would not take, or a line
// break in the description, an argument or a folder.
std::string serviceUnitText(const ServiceUnitOptions& options);
// "<unit folder>/<service name>.service".
std::filesystem::path serviceUnitPath(const ServiceUnitOptions& options);
// One ExecStart word: quoted, with '\' and '"' escaped, '%' doubled (no
// specifier) and '$' doubled (no variable).
std::string quoteUnitWord(std::string_view word);

struct ServiceInstallResult {
    bool ok = false;
    // "El servicio se instaló con éxito", "Servició desinstalado con éxito",
    // or the failure text with the service name and the error.
    std::string message;
};

ServiceInstallResult installServiceUnit(const ServiceUnitOptions& options);
// Removing a unit that is not installed fails (the error says so).
ServiceInstallResult uninstallServiceUnit(const ServiceUnitOptions& options);

}  // namespace platform
