#include "server/app/server_switches.h"

#include <string_view>

#include "platform/command_line.h"
#include "protocol/ascii.h"

namespace server::app {

namespace {

using protocol::equalsIgnoreCaseAscii;

// Switches that carry a value after "=".
constexpr std::string_view kValueSwitches[] = {
    platform::kDataSwitch, platform::kLogSwitch,   platform::kInstanceSwitch, "-PORT=", "-LISTEN=",
    "-DISCOVERYPORT=",     "-DISCOVERYREPLYPORT=",
};
// Switches without a value, after their introducer.
constexpr std::string_view kFlagSwitches[] = {
    platform::kInstallSwitch,
    platform::kUninstallSwitch,
    platform::kSilentSwitch,
    "HEADLESS",
    "NODISCOVERY",
};
constexpr std::string_view kHelpSwitches[] = {"-h", "--help", "-help", "/help", "-?", "/?", "/h"};

bool isValueSwitch(std::string_view arg) {
    for (std::string_view prefix : kValueSwitches) {
        if (arg.size() >= prefix.size() &&
            equalsIgnoreCaseAscii(arg.substr(0, prefix.size()), prefix))
            return true;
    }
    return false;
}

bool isFlagSwitch(std::string_view arg) {
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/' && arg[0] != '\\')) return false;
    for (std::string_view name : kFlagSwitches) {
        if (equalsIgnoreCaseAscii(arg.substr(1), name)) return true;
    }
    return false;
}

bool isHelpSwitch(std::string_view arg) {
    for (std::string_view help : kHelpSwitches) {
        if (equalsIgnoreCaseAscii(arg, help)) return true;
    }
    return false;
}

}  // namespace

CommandLineCheck checkServerCommandLine(const std::vector<std::string>& args) {
    CommandLineCheck check;
    for (const std::string& arg : args) {
        if (isHelpSwitch(arg)) {
            check.request = CommandLineRequest::Help;
        } else if (!isValueSwitch(arg) && !isFlagSwitch(arg)) {
            check.request = CommandLineRequest::Refused;
            check.unknown = arg;
            return check;
        }
    }
    return check;
}

std::string serverSwitchesText(const std::string& programName) {
    return "Uso: " + programName +
           " [opciones]\n"
           "Sin opciones, inicia el servidor con la carpeta de datos junto al programa.\n"
           "\n"
           "  -DATA=<carpeta>          carpeta de datos (Server.INI, bases, configuración)\n"
           "  -LOG=<carpeta>           carpeta de los registros de depuración\n"
           "  -REG=<instancia>         instancia de la configuración (por omisión Server)\n"
           "  -PORT=<n>                puerto TCP de los clientes (los nodos usan n + 1)\n"
           "  -LISTEN=<dirección>      dirección en la que escucha (por omisión 0.0.0.0)\n"
           "  -DISCOVERYPORT=<n>       puerto UDP del descubrimiento (por omisión 6500;\n"
           "                           0: uno libre)\n"
           "  -DISCOVERYREPLYPORT=<n>  puerto al que responde el descubrimiento (6499)\n"
           "  -NODISCOVERY             sin descubrimiento por UDP\n"
           "  -HEADLESS                sin ventana aunque haya escritorio\n"
           "  -INSTALL                 instala el servicio de systemd y termina\n"
           "  -UNINSTALL               quita el servicio de systemd y termina\n"
           "  -SILENT                  con -INSTALL o -UNINSTALL, sin informe\n"
           "  -h, --help               muestra esta ayuda y termina\n"
           "\n"
           "Las opciones no distinguen mayúsculas; las que no llevan valor pueden\n"
           "empezar por '-', '/' o '\\'.\n";
}

}  // namespace server::app
