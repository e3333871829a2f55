#pragma once
// Test support: the private FTP server of scripts/ftp-server, as its
// server.env file (NAME=value lines) describes it.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace test_support {

struct FtpServer {
    std::string host;  // "127.0.0.1:<port>"
    std::filesystem::path root;
    std::string user;  // may write
    std::string password;
    std::string reader;  // may only read
    std::string readerPassword;
};

// None when the file is missing or incomplete.
inline std::optional<FtpServer> ftpServerFromFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        auto equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    FtpServer server{values["QUILTERA_FTP_HOST"],   values["QUILTERA_FTP_ROOT"],
                     values["QUILTERA_FTP_USER"],   values["QUILTERA_FTP_PASSWORD"],
                     values["QUILTERA_FTP_READER"], values["QUILTERA_FTP_READER_PASSWORD"]};
    if (server.host.empty() || server.root.empty() || server.user.empty() || server.reader.empty())
        return std::nullopt;
    return server;
}

}  // namespace test_support
