#include "server/retail/retail_commands.h"

#include <utility>
#include <vector>

#include "server/retail/commerce_commands.h"

namespace server::retail {

server::core::CommandUnit retailCommands() {
    std::vector<server::core::CommandEntry> commands;
    addCommerceCommands(commands);
    return {"retail", std::move(commands)};
}

}  // namespace server::retail
