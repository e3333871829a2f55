/*
 * Asks the system for the machine's name and builds the computer label from it.
 */
#include "platform/host_info.h"

#include <limits.h>
#include <unistd.h>

namespace platform {

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is withheld from the call, so the name stays zero-terminated even if cut
    // short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

std::string ComputerNameText() {
    return "Equipo: " + hostName();
}

bool IsRunningUnderWine() {
    return false;
}

}  // namespace platform
