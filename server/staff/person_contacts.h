#pragma once
// The addresses and phones of persons, one row at a time, through the
// table-object pattern (table_server.h). An address stores a one-line text
// of itself (REAL_ADDRESS, composed from the names the client sends when it
// sends none); a person keeps at most one legal ("L") and one delivery
// ("E") address and one legal phone: marking a row demotes the previous
// holder to "A". Immutable descriptions; any thread.

#include <string>

#include "protocol/client_server_message.h"
#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kPersonAddress;
extern const server::core::TableDescription kPersonPhone;

// The one-line address: road, number, optional "(detail)", then city,
// district, state and country after ", " each.
std::string composeRealAddress(const std::string& road, int number, const std::string& detail,
                               const std::string& city, const std::string& district,
                               const std::string& state, const std::string& country);

}  // namespace server::staff
