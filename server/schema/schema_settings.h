#pragma once
// Settings of the schema seed: the initial passwords of the two built-in
// login accounts. The defaults are the values the product always shipped
// with; a site may give others. Only their hashes reach the database.
// Value type.

#include <string>
#include <string_view>

namespace server::schema {

inline constexpr std::string_view kDemoAccountUuid = "USR_DEMO";
inline constexpr std::string_view kAdminAccountUuid = "USR_ADMIN";

struct SchemaSettings {
    std::string demoPassword = "KUVA";    // account "KUVA" (USR_DEMO)
    std::string adminPassword = "KOTAR";  // account "KOTAR" (USR_ADMIN)

    // The password of a seeded account by its UUID; empty for another UUID.
    std::string passwordFor(std::string_view accountUuid) const {
        if (accountUuid == kDemoAccountUuid) return demoPassword;
        if (accountUuid == kAdminAccountUuid) return adminPassword;
        return {};
    }
};

}  // namespace server::schema
