/*
 * Composes the systemd unit file and adds it to, or removes it from, the unit folder.
 * serviceUnitOptionsFor turns resolved paths into options, serviceUnitText checks and renders
 * them, and installServiceUnit writes the text and links it. Uninstalling needs only the service
 * name and unit folder, which must be those used to install. Failures while installing are caught
 * and reported in the result, whereas serviceUnitText called directly throws.
 */
#include "platform/service_unit.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "platform/command_line.h"
#include "platform/file_settings_store.h"
#include "platform/program_paths.h"

namespace platform {
namespace {

constexpr std::string_view kWantsFolder = "multi-user.target.wants";

// A '/' is not among the accepted characters, so a valid name is always a single file name and
// cannot lead into another folder.
bool validUnitName(std::string_view name) {
    if (name.empty() || name[0] == '-' || name.size() > 255) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == ':' || c == '_' || c == '.' || c == '-' || c == '@' || c == '\\';
    });
}

// A unit file is read line by line, so a break inside a value would start a new setting.
void refuseLineBreak(std::string_view text, std::string_view what) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument(std::string(what) + " holds a line break");
}

// Description and folder lines: '%' starts a specifier there too.
std::string escapeSpecifiers(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The action must be a feminine noun such as "instalación", because the text puts "la" before it.
std::string failure(std::string_view action, std::string_view service, std::string_view error) {
    return "Falló la " + std::string(action) + " del servicio \"" + std::string(service) +
           "\" con el error: \"" + std::string(error) + "\"";
}

}  // namespace

std::string unitNameWithType(std::string_view unit) {
    static constexpr std::string_view kTypes[] = {".service",   ".socket", ".device", ".mount",
                                                  ".automount", ".swap",   ".target", ".path",
                                                  ".timer",     ".slice",  ".scope"};
    for (std::string_view type : kTypes)
        if (unit.size() > type.size() && unit.substr(unit.size() - type.size()) == type)
            return std::string(unit);
    return std::string(unit) + ".service";
}

ServiceUnitOptions serviceUnitOptionsFor(const ProgramPaths& paths, std::string_view instance,
                                         std::vector<std::string> after) {
    ServiceUnitOptions options;
    options.executable = paths.executable;
    // The data folder is always passed, even the default one, so the service resolves it from the
    // switch, which wins over the environment and the executable's folder.
    options.arguments.push_back(std::string(kDataSwitch) + paths.dataFolder.string());
    // Both sides are normalized, so "/srv/q/./log" still counts as the default for "/srv/q" and
    // adds no switch.
    if (paths.logFolder.lexically_normal() != (paths.dataFolder / "log").lexically_normal())
        options.arguments.push_back(std::string(kLogSwitch) + paths.logFolder.string());
    if (instance != "Server")
        options.arguments.push_back(std::string(kInstanceSwitch) + std::string(instance));
    options.workingDirectory = paths.dataFolder;
    options.after = std::move(after);
    return options;
}

std::string quoteUnitWord(std::string_view word) {
    std::string out = "\"";
    // One pass over the input keeps added backslashes from being escaped again: a\b "c" 5% becomes
    // "a\\b \"c\" 5%%", outer quotes included.
    for (char c : word) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '%':
                out += "%%";
                break;
            case '$':
                out += "$$";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

std::filesystem::path serviceUnitPath(const ServiceUnitOptions& options) {
    return options.unitFolder / (options.serviceName + ".service");
}

std::string serviceUnitText(const ServiceUnitOptions& options) {
    // A dot is refused because serviceUnitPath always appends ".service"; a name that already had
    // it would end up with it twice. All checks run before any text is built.
    if (!validUnitName(options.serviceName) || options.serviceName.find('.') != std::string::npos)
        throw std::invalid_argument("invalid service name: " + options.serviceName);
    if (!options.executable.is_absolute())
        throw std::invalid_argument("the program's path must be absolute");
    refuseLineBreak(options.description, "the description");
    refuseLineBreak(options.executable.string(), "the program's path");
    refuseLineBreak(options.workingDirectory.string(), "the working folder");
    for (const std::string& arg : options.arguments) refuseLineBreak(arg, "an argument");
    for (const std::string& unit : options.after)
        if (!validUnitName(unit)) throw std::invalid_argument("invalid unit name: " + unit);

    // After= sets only the order. The network target is also pulled in by Wants= below, while the
    // caller's units are not started on the server's account. For "firebird3.0" the line reads
    // "After=network-online.target firebird3.0.service".
    std::string after = "network-online.target";
    for (const std::string& unit : options.after) after += " " + unitNameWithType(unit);
    std::string exec = quoteUnitWord(options.executable.string());
    for (const std::string& arg : options.arguments) exec += " " + quoteUnitWord(arg);

    std::string text;
    text += "# Written by the server's INSTALL switch; removed by UNINSTALL.\n";
    text += "[Unit]\n";
    text += "Description=" + escapeSpecifiers(options.description) + "\n";
    text += "Wants=network-online.target\n";
    text += "After=" + after + "\n";
    text += "\n[Service]\n";
    text += "Type=notify\n";
    // The manager takes notifications only from the service's main process, so READY=1 sent by a
    // child process would not count.
    text += "NotifyAccess=main\n";
    text += "ExecStart=" + exec + "\n";
    // Not quoted like the ExecStart words: this setting takes the rest of the line as one path,
    // blanks included.
    if (!options.workingDirectory.empty())
        text += "WorkingDirectory=" + escapeSpecifiers(options.workingDirectory.string()) + "\n";
    // The start may wait up to 10 minutes for the dependencies before READY=1.
    text += "TimeoutStartSec=15min\n";
    text += "TimeoutStopSec=2min\n";
    // An exit with status 0 is not restarted; a crash, an error status or a timeout is, after the
    // 5 seconds below.
    text += "Restart=on-failure\n";
    text += "RestartSec=5s\n";
    text += "\n[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

ServiceInstallResult installServiceUnit(const ServiceUnitOptions& options) {
    try {
        // Rendering comes first, so invalid options throw before anything on disk is touched.
        const std::string text = serviceUnitText(options);
        const std::filesystem::path unit = serviceUnitPath(options);
        writeFileAtomically(unit, text, 0644);
        const std::filesystem::path wants = options.unitFolder / kWantsFolder;
        std::filesystem::create_directories(wants);
        const std::filesystem::path link = wants / unit.filename();
        std::error_code ec;
        // create_symlink fails when the name exists, so a link from an earlier install is removed
        // first. The error is ignored because the link is usually absent; a real obstacle shows up
        // in the next call.
        std::filesystem::remove(link, ec);
        // The target is relative to the folder that holds the link, "../VARNSERVER.service", so it
        // stays right if the whole unit folder is moved.
        std::filesystem::create_symlink(std::filesystem::path("..") / unit.filename(), link);
        return {true, "El servicio se instaló con éxito"};
    } catch (const std::system_error& e) {
        // Filesystem errors land here and give only the system's error text, without the paths
        // that what() would add. Invalid options reach the handler below.
        return {false, failure("instalación", options.serviceName, e.code().message())};
    } catch (const std::exception& e) {
        return {false, failure("instalación", options.serviceName, e.what())};
    }
}

ServiceInstallResult uninstallServiceUnit(const ServiceUnitOptions& options) {
    const std::filesystem::path unit = serviceUnitPath(options);
    std::error_code ec;
    // The link goes first, so it is not left pointing at a removed unit. A missing link is no
    // failure; the removal of the unit file alone decides the result.
    std::filesystem::remove(options.unitFolder / kWantsFolder / unit.filename(), ec);
    if (!std::filesystem::remove(unit, ec)) {
        // remove answers false with ec clear when the file does not exist, so that case gets its
        // own error code.
        const std::error_code why =
            ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
        return {false, failure("desinstalación", options.serviceName, why.message())};
    }
    return {true, "Servició desinstalado con éxito"};
}

}  // namespace platform
