#pragma once
// The commercial commands of the retail subsystem: the VAT catalogues and
// description kinds, receipt numbering, customers, receipt layouts and
// their print data. The retail unit lists them with the article commands.

#include <vector>

#include "server/core/registry/server_object_registry.h"

namespace server::retail {

void addCommerceCommands(std::vector<server::core::CommandEntry>& commands);

}  // namespace server::retail
