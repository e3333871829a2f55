#pragma once
// ServerObjectRegistry: the server's command vocabulary. Every command is a
// server-object class named "TServerObject" + the command; the registry maps
// that class name, without regard to case, to a factory that makes one
// instance for one request. The dispatcher looks a request's Server value
// up here; a command that is not registered is answered with code 2.
//
// Each command is registered with the road it takes (CommandRun): most run
// in a worker of the request engine; a command that neither touches a
// database nor waits on anything may be registered Inline, and the engine
// then runs it in the thread that read the request when that keeps the
// order of the session's replies (see TProcessManager::AddClientJob). A
// short read of a small table (a catalogue's rows) may be registered
// InlineRead: it is answered the same way when its company keeps its reply
// in memory (catalogue_replies.h), and otherwise read in a worker, so the
// reading thread never waits for a database. A command that checks a password before
// login may be registered PasswordCheck: it runs in a worker too, but waits
// in the engine's login lane (login_lane.h), not in the common queue.
//
// Only concrete commands are registered; the bases cannot be named. Each
// subsystem folder has one file with its CommandUnit: one table of command
// names and factories that drives both the registration at start-up and
// the removal at shut-down (registerUnit, removeUnit); the program keeps one
// list of units. Nothing registers itself from a static initialiser.
//
// Threads: registration happens while the server starts and removal while
// it stops; lookups may come from any thread at any time (a reader-writer
// lock keeps them safe regardless).

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace server::core {

class TBaseServer;

using ServerObjectFactory = std::function<std::unique_ptr<TBaseServer>()>;

// The road of a command's requests: a worker of the engine, or at once in
// the thread that read the request (Inline: no database, no waiting, no
// blocking; InlineRead: there from the company's kept reply only, else a
// worker;
// PasswordCheck: a worker, through the login lane).
enum class CommandRun { Worker, Inline, InlineRead, PasswordCheck };

// One command of a unit: its name (the class is "TServerObject" + name),
// the factory of its class and its road.
struct CommandEntry {
    CommandEntry() = default;
    CommandEntry(std::string name, ServerObjectFactory make, CommandRun road = CommandRun::Worker,
                 std::string account = {})
        : command(std::move(name)),
          factory(std::move(make)),
          run(road),
          accountParameter(std::move(account)) {}

    std::string command;
    ServerObjectFactory factory;
    CommandRun run = CommandRun::Worker;
    // A PasswordCheck command's parameter that names the account whose
    // password it checks (the login lane remembers accounts that logged in).
    std::string accountParameter;
};

// The commands of one subsystem folder.
struct CommandUnit {
    std::string name;
    std::vector<CommandEntry> commands;
};

// The entry of a class made with its default constructor.
template <class T>
CommandEntry makeCommand(std::string_view command, CommandRun run = CommandRun::Worker) {
    return {std::string(command), [] { return std::unique_ptr<TBaseServer>(new T()); }, run};
}

class ServerObjectRegistry {
  public:
    static constexpr std::string_view kClassPrefix = "TServerObject";

    ServerObjectRegistry() = default;
    ServerObjectRegistry(const ServerObjectRegistry&) = delete;
    ServerObjectRegistry& operator=(const ServerObjectRegistry&) = delete;

    // Registers a class under its name. A second registration of one name
    // (without regard to case) is a programming error: std::logic_error.
    void registerClass(std::string_view className, ServerObjectFactory factory,
                       CommandRun run = CommandRun::Worker, std::string accountParameter = {});
    // Registers T as the class "TServerObject" + command.
    template <class T>
    void add(std::string_view command, CommandRun run = CommandRun::Worker) {
        registerClass(
            std::string(kClassPrefix) + std::string(command),
            [] { return std::unique_ptr<TBaseServer>(new T()); }, run);
    }
    // Removes the class "TServerObject" + command; answers whether it was there.
    bool remove(std::string_view command);
    // Every command of the unit, in table order (a name registered twice
    // raises, see Register); and their removal.
    void registerUnit(const CommandUnit& unit);
    void removeUnit(const CommandUnit& unit);
    void clear();

    // A new instance of the class "TServerObject" + command, or none.
    std::unique_ptr<TBaseServer> create(std::string_view command) const;
    bool contains(std::string_view command) const;
    // The road the command was registered with; Worker when not registered.
    CommandRun runOf(std::string_view command) const;
    // The parameter that names the checked account (CommandEntry); empty
    // when none was given or the command is not registered.
    std::string accountParameterOf(std::string_view command) const;
    size_t count() const;
    // The registered class names as registered, sorted without regard to case.
    std::vector<std::string> classNames() const;

  private:
    struct Entry {
        std::string className;
        ServerObjectFactory factory;
        CommandRun run = CommandRun::Worker;
        std::string accountParameter;
    };
    static std::string keyOfCommand(std::string_view command);

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::string, Entry> m_classes;  // guarded by m_mutex; key: upper-cased
};

}  // namespace server::core
