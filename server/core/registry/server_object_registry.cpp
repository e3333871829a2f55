/*
 * Keeps the map from upper-cased class names to factories and answers lookups on it. Commands come
 * in without the class prefix, and one helper turns them into the map's key, so removal and lookup
 * agree on it. Changes take the lock exclusively and lookups share it; results are copies or new
 * objects, so nothing returned points into the map.
 */
#include "server/core/registry/server_object_registry.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "protocol/ascii.h"
#include "server/core/objects/base_server.h"

namespace server::core {

// Both "LOGIN" and "login" give TSERVEROBJECTLOGIN, the key under which registerClass stores
// TServerObjectLOGIN.
std::string ServerObjectRegistry::keyOfCommand(std::string_view command) {
    std::string key = protocol::upperAscii(kClassPrefix);
    key += protocol::upperAscii(command);
    return key;
}

// className must already carry the class prefix, since it is only upper-cased here; without it,
// command lookups would not find the class.
void ServerObjectRegistry::registerClass(std::string_view className, ServerObjectFactory factory,
                                         CommandRun run, std::string accountParameter) {
    if (!factory) throw std::invalid_argument("No factory for " + std::string(className));
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    // try_emplace leaves an existing entry as it was, so a refused duplicate does not disturb the
    // first registration.
    auto [it, added] = m_classes.try_emplace(
        protocol::upperAscii(className),
        Entry{std::string(className), std::move(factory), run, std::move(accountParameter)});
    if (!added) throw std::logic_error("Class registered twice: " + std::string(className));
}

bool ServerObjectRegistry::remove(std::string_view command) {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    return m_classes.erase(keyOfCommand(command)) > 0;
}

// The lock is taken for each command, not for the whole unit: lookups may see it half registered,
// and an exception leaves the earlier commands in place.
void ServerObjectRegistry::registerUnit(const CommandUnit& unit) {
    for (const CommandEntry& entry : unit.commands) {
        registerClass(std::string(kClassPrefix) + entry.command, entry.factory, entry.run,
                      entry.accountParameter);
    }
}

void ServerObjectRegistry::removeUnit(const CommandUnit& unit) {
    for (const CommandEntry& entry : unit.commands) remove(entry.command);
}

void ServerObjectRegistry::clear() {
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_classes.clear();
}

std::unique_ptr<TBaseServer> ServerObjectRegistry::create(std::string_view command) const {
    if (command.empty()) return nullptr;
    const std::string key = keyOfCommand(command);
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_classes.find(key);
    if (it == m_classes.end()) return nullptr;
    // The factory runs under the shared lock, so it must not register or remove classes in this
    // registry, which would need the same lock exclusively.
    return it->second.factory();
}

bool ServerObjectRegistry::contains(std::string_view command) const {
    const std::string key = keyOfCommand(command);
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_classes.count(key) > 0;
}

CommandRun ServerObjectRegistry::runOf(std::string_view command) const {
    if (command.empty()) return CommandRun::Worker;
    const std::string key = keyOfCommand(command);
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_classes.find(key);
    return it == m_classes.end() ? CommandRun::Worker : it->second.run;
}

std::string ServerObjectRegistry::accountParameterOf(std::string_view command) const {
    if (command.empty()) return {};
    const std::string key = keyOfCommand(command);
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_classes.find(key);
    return it == m_classes.end() ? std::string() : it->second.accountParameter;
}

size_t ServerObjectRegistry::count() const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return m_classes.size();
}

std::vector<std::string> ServerObjectRegistry::classNames() const {
    // The map has no order, so the pairs are copied under the lock and sorted by key after it is
    // released.
    std::vector<std::pair<std::string, std::string>> keyed;
    {
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        for (const auto& [key, entry] : m_classes) keyed.emplace_back(key, entry.className);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> names;
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
    return names;
}

}  // namespace server::core
