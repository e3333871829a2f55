#pragma once
// Test and benchmark support: the Firebird server that companies may run
// on instead of the embedded engine, as scripts/firebird-server describes it
// (a file of NAME=value lines), or from the environment variables of the same
// names (QUILTERA_FB_HOST, QUILTERA_FB_USER, QUILTERA_FB_PASSWORD,
// QUILTERA_FB_DATA).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "server/core/db/db_settings.h"

namespace test_support {

struct FirebirdServer {
    std::string host;                  // "127.0.0.1/<port>"
    std::string user;                  // the database account
    std::string password;              // its password, made for this run
    std::filesystem::path dataFolder;  // where the server may create databases

    // "host:path", the name a connection gives for a database of the server.
    std::string databaseName(const std::filesystem::path& path) const {
        return host + ":" + path.string();
    }
    server::db::ConnectionParams params(const std::filesystem::path& path) const {
        server::db::ConnectionParams p;
        p.database = databaseName(path);
        p.userName = user;
        p.password = password;
        return p;
    }
};

inline std::optional<FirebirdServer> firebirdServerOf(
    const std::map<std::string, std::string>& values) {
    auto value = [&values](const char* name) {
        auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
    FirebirdServer server{value("QUILTERA_FB_HOST"), value("QUILTERA_FB_USER"),
                          value("QUILTERA_FB_PASSWORD"), value("QUILTERA_FB_DATA")};
    if (server.host.empty() || server.user.empty() || server.dataFolder.empty())
        return std::nullopt;
    return server;
}

// The server a scripts/firebird-server file describes; none when the file
// is missing or incomplete.
inline std::optional<FirebirdServer> firebirdServerFromFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return firebirdServerOf(values);
}

// The server the environment names; none when it names none.
inline std::optional<FirebirdServer> firebirdServerFromEnvironment() {
    std::map<std::string, std::string> values;
    for (const char* name :
         {"QUILTERA_FB_HOST", "QUILTERA_FB_USER", "QUILTERA_FB_PASSWORD", "QUILTERA_FB_DATA"}) {
        if (const char* text = std::getenv(name)) values[name] = text;
    }
    return firebirdServerOf(values);
}

}  // namespace test_support
