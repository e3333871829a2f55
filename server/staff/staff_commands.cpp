#include "server/staff/staff_commands.h"

#include <string>
#include <utility>

#include "server/core/tables/table_commands.h"
#include "server/staff/address_catalogues.h"
#include "server/staff/person_contacts.h"
#include "server/staff/persons.h"

namespace server::staff {
using namespace server::core;

CommandUnit StaffCommands(const LoginSettings& login) {
    std::vector<CommandEntry> commands;
    commands.push_back(
        {"LOGIN", [login] { return std::unique_ptr<TBaseServer>(new TServerObjectLOGIN(login)); }});
    commands.push_back(MakeCommand<TServerObjectLOGOUT>("LOGOUT"));
    commands.push_back(MakeCommand<TServerObjectLOGINSETCOMPRESSION>("LOGINSETCOMPRESSION"));
    for (const TableDescription* table : kFullCatalogues) AddTableCommands(commands, *table);
    commands.push_back(
        MakeCommand<TTableInfo<kIdentificationKinds>>("IDENTIFICATION_KINDS_INFO"));
    commands.push_back(
        MakeCommand<TTableSearch<kIdentificationKinds>>("IDENTIFICATION_KINDS_SEARCH"));
    AddTableCommands(commands, kPersonAddress);
    AddTableCommands(commands, kPersonPhone);
    commands.push_back(MakeCommand<TTableInfo<kPersons>>("PERSONS_INFO"));
    commands.push_back(MakeCommand<TServerObjectPERSONS_SEARCH>("PERSONS_SEARCH"));
    commands.push_back(MakeCommand<TServerObjectPERSONS_DETAIL_INFO>("PERSONS_DETAIL_INFO"));
    commands.push_back(MakeCommand<TServerObjectPERSONS_GET_ADDRESS>("PERSONS_GET_ADDRESS"));
    commands.push_back(MakeCommand<TServerObjectPERSONS_DATA_ADD>("PERSONS_DATA_ADD"));
    return {"staff", std::move(commands)};
}

}  // namespace server::staff
