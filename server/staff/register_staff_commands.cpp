/*
 * Binds command names to the server classes that answer them, and takes the same names out again.
 * Registration goes through a template that makes five commands from one table description, while
 * the login commands and those of persons and identification kinds are added one by one. Removal
 * works from its own lists of names, not from what was registered, so a command added on one side
 * has to be added on the other too.
 */
#include "server/staff/register_staff_commands.h"

#include <string>
#include <string_view>

#include "server/core/registry/server_object_registry.h"
#include "server/staff/address_catalogues.h"
#include "server/staff/login.h"
#include "server/staff/person_contacts.h"
#include "server/staff/persons.h"

namespace server::staff {
namespace {

using namespace server::core;

// The five commands of one table-object description.
template <const TableDescription& D>
void addTable(ServerObjectRegistry& registry) {
    // The description is a template argument, so each table gets classes of its own and needs no
    // lookup at run time.
    const std::string prefix(D.prefix);
    registry.Add<TTableInfo<D>>(prefix + "_INFO");
    registry.Add<TTableAdd<D>>(prefix + "_ADD");
    registry.Add<TTableUpdate<D>>(prefix + "_UPDATE");
    registry.Add<TTableDelete<D>>(prefix + "_DELETE");
    registry.Add<TTableSearch<D>>(prefix + "_SEARCH");
}

// Must hold the same endings that addTable appends, since removal rebuilds the names from them.
constexpr std::string_view kSuffixes[] = {"_INFO", "_ADD", "_UPDATE", "_DELETE", "_SEARCH"};

}  // namespace

void RegisterStaffCommands(ServerObjectRegistry& registry) {
    RegisterStaffCommands(registry, LoginSettings{});
}

void RegisterStaffCommands(ServerObjectRegistry& registry, const LoginSettings& login) {
    // LOGIN needs constructor arguments, so it gets a factory instead of Add. The lambda captures
    // the settings by value, which lets the caller's object end before the first login. Register
    // takes the class name with its prefix, whereas Remove is given the bare name.
    registry.Register(std::string(ServerObjectRegistry::kClassPrefix) + "LOGIN", [login] {
        return std::unique_ptr<TBaseServer>(new TServerObjectLOGIN(login));
    });
    registry.Add<TServerObjectLOGOUT>("LOGOUT");
    registry.Add<TServerObjectLOGINSETCOMPRESSION>("LOGINSETCOMPRESSION");
    addTable<kAddressCountry>(registry);
    addTable<kAddressState>(registry);
    addTable<kAddressDistrict>(registry);
    addTable<kAddressCity>(registry);
    addTable<kAddressRoad>(registry);
    addTable<kAddressKinds>(registry);
    addTable<kCivilStates>(registry);
    addTable<kNationalities>(registry);
    addTable<kPhoneKinds>(registry);
    // Only reading commands are added for this table, so removal names the two directly instead of
    // running through the suffixes.
    registry.Add<TTableInfo<kIdentificationKinds>>("IDENTIFICATION_KINDS_INFO");
    registry.Add<TTableSearch<kIdentificationKinds>>("IDENTIFICATION_KINDS_SEARCH");
    addTable<kPersonAddress>(registry);
    addTable<kPersonPhone>(registry);
    registry.Add<TTableInfo<kPersons>>("PERSONS_INFO");
    registry.Add<TServerObjectPERSONS_SEARCH>("PERSONS_SEARCH");
    registry.Add<TServerObjectPERSONS_DETAIL_INFO>("PERSONS_DETAIL_INFO");
    registry.Add<TServerObjectPERSONS_GET_ADDRESS>("PERSONS_GET_ADDRESS");
    registry.Add<TServerObjectPERSONS_DATA_ADD>("PERSONS_DATA_ADD");
}

void UnregisterStaffCommands(ServerObjectRegistry& registry) {
    for (const char* command : {"LOGIN", "LOGOUT", "LOGINSETCOMPRESSION"}) registry.Remove(command);
    for (const TableDescription* d : kFullCatalogues)
        for (std::string_view suffix : kSuffixes)
            registry.Remove(std::string(d->prefix) + std::string(suffix));
    for (const TableDescription* d : {&kPersonAddress, &kPersonPhone})
        for (std::string_view suffix : kSuffixes)
            registry.Remove(std::string(d->prefix) + std::string(suffix));
    for (const char* command :
         {"IDENTIFICATION_KINDS_INFO", "IDENTIFICATION_KINDS_SEARCH", "PERSONS_INFO",
          "PERSONS_SEARCH", "PERSONS_DETAIL_INFO", "PERSONS_GET_ADDRESS", "PERSONS_DATA_ADD"})
        registry.Remove(command);
}

}  // namespace server::staff
