/*
 * Adds a table's five commands to a registry list. Each entry pairs a name, prefix plus suffix,
 * with a factory that makes a new server object from the description when called; only INFO of a
 * small catalogue is marked InlineRead.
 */
#include "server/core/tables/table_commands.h"

#include <memory>
#include <string>

namespace server::core {

namespace {

template <class T>
CommandEntry tableCommand(const TableDescription& table, const char* suffix,
                          CommandRun run = CommandRun::Worker) {
    // The lambda holds the description by reference, not a copy.
    return {std::string(table.prefix) + suffix,
            [&table] { return std::unique_ptr<TBaseServer>(new T(table)); }, run};
}

}  // namespace

void addTableCommands(std::vector<CommandEntry>& commands, const TableDescription& table) {
    commands.push_back(tableCommand<TTableInfoServer>(
        table, "_INFO", table.smallCatalogue ? CommandRun::InlineRead : CommandRun::Worker));
    commands.push_back(tableCommand<TTableAddServer>(table, "_ADD"));
    commands.push_back(tableCommand<TTableUpdateServer>(table, "_UPDATE"));
    commands.push_back(tableCommand<TTableDeleteServer>(table, "_DELETE"));
    commands.push_back(tableCommand<TTableSearchServer>(table, "_SEARCH"));
}

}  // namespace server::core
