/*
 * Appends the commercial commands to the caller's list, pairing a command name with the server
 * object class that carries it out.
 */
#include "server/retail/commerce_commands.h"

#include "server/retail/customers.h"
#include "server/retail/receipt_layouts.h"
#include "server/retail/receipt_numbers.h"
#include "server/retail/receipt_print_data.h"
#include "server/retail/vat_catalogues.h"

namespace server::retail {

using server::core::makeCommand;

void addCommerceCommands(std::vector<server::core::CommandEntry>& commands) {
    // The VAT catalogues add their entries through their own function, so a new VAT command
    // belongs there and not in this list.
    addVatCatalogueCommands(commands);
    // The string is the registered name and is independent of the class: renaming a class leaves
    // the command name as it is, so both have to be changed together to stay alike.
    commands.push_back(makeCommand<TServerObjectNUMBERS_INFO>("NUMBERS_INFO"));
    commands.push_back(makeCommand<TServerObjectCLIENTS_INFO>("CLIENTS_INFO"));
    commands.push_back(makeCommand<TServerObjectCLIENTS_ADD>("CLIENTS_ADD"));
    commands.push_back(makeCommand<TServerObjectCLIENTS_UPDATE>("CLIENTS_UPDATE"));
    commands.push_back(makeCommand<TServerObjectCLIENTS_DELETE>("CLIENTS_DELETE"));
    commands.push_back(makeCommand<TServerObjectCLIENTS_SEARCH>("CLIENTS_SEARCH"));
    commands.push_back(
        makeCommand<TServerObjectSYSTEM_RECEIPT_DESIGN_LOAD>("SYSTEM_RECEIPT_DESIGN_LOAD"));
    commands.push_back(
        makeCommand<TServerObjectSYSTEM_RECEIPT_DESIGN_SAVE>("SYSTEM_RECEIPT_DESIGN_SAVE"));
    commands.push_back(
        makeCommand<TServerObjectSYSTEM_RECEIPT_DESIGN_INFO>("SYSTEM_RECEIPT_DESIGN_INFO"));
    commands.push_back(
        makeCommand<TServerObjectSYSTEM_RECEIPT_DESIGN_PRINT>("SYSTEM_RECEIPT_DESIGN_PRINT"));
    commands.push_back(makeCommand<TServerObjectSYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED>(
        "SYSTEM_RECEIPT_DESIGN_MARK_AS_PRINTED"));
    commands.push_back(
        makeCommand<TServerObjectSYSTEM_RECEIPT_DESIGN_EXPORT>("SYSTEM_RECEIPT_DESIGN_EXPORT"));
}

}  // namespace server::retail
