#pragma once
// Settings of the schema seed: the initial passwords of the built-in login
// accounts, and the day the saved filters take as "today". The password
// defaults are the values the product always shipped with; a site may give
// others. Only their hashes reach the database.
// Value type.

#include <string>
#include <string_view>

#include "protocol/date_time.h"

namespace server::schema {

// Accounts of the login table USERS.
inline constexpr std::string_view kDemoAccountUuid = "USR_DEMO";
inline constexpr std::string_view kAdminAccountUuid = "USR_ADMIN";
// Accounts of the second framework's table USUARIOS (remote-database login).
inline constexpr std::string_view kRemoteAdminAccountUuid = "KOTAR";
inline constexpr std::string_view kRemoteUserAccountUuid = "USUARIO";

struct SchemaSettings {
    std::string demoPassword = "KUVA";    // account "KUVA" (USR_DEMO)
    std::string adminPassword = "KOTAR";  // account "KOTAR" (USR_ADMIN)
    // USUARIOS accounts. The product shipped "USUARIO" with an empty
    // password; that stays the default, and a site should set one.
    std::string remoteAdminPassword = "KOTAR";  // USUARIOS "KOTAR"
    std::string remoteUserPassword;             // USUARIOS "USUARIO"

    // "Today" of the saved-filter seed (date operands); the zero date means
    // the current local date.
    protocol::DateTime seedToday;

    // The password of a seeded account by its UUID; empty for another UUID.
    std::string passwordFor(std::string_view accountUuid) const {
        if (accountUuid == kDemoAccountUuid) return demoPassword;
        if (accountUuid == kAdminAccountUuid) return adminPassword;
        if (accountUuid == kRemoteAdminAccountUuid) return remoteAdminPassword;
        if (accountUuid == kRemoteUserAccountUuid) return remoteUserPassword;
        return {};
    }
};

}  // namespace server::schema
