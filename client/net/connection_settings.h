#pragma once
// Where the client looks for its server: the command line (-S=host,
// -P=port, -REG=... accepted and ignored in the first argument), then the
// current user's settings (IP_SERVER and PORT, both texts, in the
// QSettings of "Varnolet"/"Quiltera"), then 127.0.0.1 and 6500.
//
// Pure functions apart from the QSettings reads and writes; main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace client {

inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr uint16_t kDefaultPort = 6500;
inline constexpr char kSettingsOrganization[] = "Varnolet";
inline constexpr char kSettingsApplication[] = "Quiltera";

struct ServerAddress {
    std::string host;
    uint16_t port = 0;
    bool hostGiven = false;
    bool portGiven = false;
};

// Reads the first two program arguments (arguments[0] is the program).
// Switches are case-insensitive; a port that does not read is 6500 and
// still counts as given.
void ReadCommandLine(const std::vector<std::string>& arguments, ServerAddress& address);
// Fills what is not given yet from IP_SERVER and PORT, then the defaults.
void ReadSavedAddress(ServerAddress& address);
// Stores the host in IP_SERVER (the port is never written).
void SaveServerHost(const std::string& host);

}  // namespace client
