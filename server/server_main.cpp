// The Server program: runs in the foreground (by hand, or under systemd as a
// Type=notify service), or installs/removes its systemd unit (INSTALL,
// UNINSTALL). Stops in order on SIGTERM or SIGINT.
//
// Switches beside the platform's (-DATA=, -LOG=, -REG=): -PORT=<n> and
// -LISTEN=<address> override the settings' Port and ListenAddr;
// -DISCOVERYPORT=<n> and -DISCOVERYREPLYPORT=<n> move the UDP discovery
// (0: an ephemeral port), -NODISCOVERY turns it off. -h or --help prints
// the switches and exits; an argument it does not know, or a switch whose
// value it cannot use, is refused with the same text, before anything is
// opened or created (server_switches.h).
//
// Settings (the keyed settings file of the data folder): under the
// instance key, Port and ListenAddr, FrameTimeout (seconds a begun frame
// may take, default 30) and LoginIdleTimeout (seconds a connection may stay
// idle before it logs in, default 60; 0 turns either off), LoginDeadline
// (seconds a connection may live without logging in, whatever it sends,
// default 120; 0: none), MaxConnections, MaxConnectionsPerPeer and
// MaxConnectionsPerPeerBeforeLogin (open connections in total, default
// 4096, from one address, default 256, and from one address not logged in,
// default 16), MaxUnsentReplyMB (replies waiting for a peer that does not
// read them, default 32; past it the connection is closed),
// MaxUnsentRepliesTotalMB (the same on all connections together, default
// 512: a connection whose reply would pass it is closed; a reply being
// written counts until its last byte, a file in a reply by the piece read
// from it), RequestMemoryMB
// (memory for the requests of logged-in clients while they are read,
// decoded and held: frames, decompressed bodies, streams and datasets,
// server-wide, default 1024) and RequestMemoryWait
// (seconds a request past it waits before it is answered busy, default 5),
// PreLoginMemoryMB (the same for the frames and requests of connections
// that have not logged in, default 16), MaxNamedTransactionsPerSession,
// MaxNamedTransactions and NamedTransactionIdleSeconds (the SQL
// gateway's named transactions open at once in one session, default 4, and
// on one company's database, default 0: half its pool; and the seconds one
// may stay without a statement before it is rolled back, default 300, 0:
// no limit), FreeSqlSeconds (seconds one statement of free SQL, the
// gateway's and QUERYS_SERVER's, or the commit or rollback of a gateway's
// transaction, may run before the engine cancels it, default 120, 0: no
// limit), StopSeconds (seconds the stop may take before the process ends
// without waiting for the rest, default 60, 0: no bound);
// under the
// product key, NODE_UUID, DbUser and DbPassword (defaults: the database
// layer's account), DbConnectTimeout (seconds a connect to a database
// server may take, default 15, and a call on a connection to one made
// outside a request, call_bound.h), LoginFreeFailures, LoginLockoutFailures (per user id
// and address), LoginUserChecksPerMinute (per user id across addresses; 0:
// no cap), LoginDelayMs and LoginLockoutSeconds for the throttle of failed
// logins (defaults in login_throttle.h), StatementCacheSize
// (prepared statements kept per database connection, default 64, 0: none)
// and ReadTransactionSeconds (age after which a connection's shared read
// transaction starts again, default 300),
// Password_<USER ID> for the built-in accounts' initial passwords (defaults:
// the user ids; stored hashed when an account is provisioned), and the
// Dependencies subkey (systemd units to wait for, up to 10 minutes).
//
// On a desktop (a display, not under systemd, no -HEADLESS switch) the
// server shows its window and tray icon; its stop command stops the server
// as SIGTERM does. Otherwise the status goes to the log and standard error.

#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/command_line.h"
#include "platform/dependency_wait.h"
#include "platform/file_settings_store.h"
#include "platform/heap_policy.h"
#include "platform/host_info.h"
#include "platform/program_paths.h"
#include "platform/service_notifier.h"
#include "platform/service_unit.h"
#include "platform/shutdown_signal.h"
#include "protocol/debug_log.h"
#include "protocol/program_path.h"
#include "server/app/server_program.h"
#include "server/app/server_switches.h"
#include "server/app/status/headless_status_view.h"
#include "server/app/stop_bound.h"
#include "server/app/window/qt_status_view.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/connect_bound.h"
#include "server/core/db/engine_stack_plan.h"
#include "server/core/db/engine_thread.h"
#include "server/core/engine/worker_limit.h"
#include "server/core/system/system_info.h"
#include "server/schema/database_template.h"
#include "server/security/login_throttle.h"

namespace {

constexpr const char* kServerVersion = "1.0.0.0";

std::optional<long> numberOf(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    try {
        size_t used = 0;
        long value = std::stol(*text, &used);
        if (used != text->size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

uint16_t portOf(const std::optional<std::string>& text, uint16_t fallback) {
    auto value = numberOf(text);
    if (!value || *value < 0 || *value > 65535) return fallback;
    return static_cast<uint16_t>(*value);
}

std::optional<std::string> readSetting(const platform::SettingsStore& settings,
                                       std::string_view key, std::string_view name) {
    try {
        if (auto text = settings.readString(key, name)) return text;
        if (auto number = settings.readInteger(key, name)) return std::to_string(*number);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog(std::string("Configuración ilegible: ") + e.what(), true);
    }
    return std::nullopt;
}

int install(const std::vector<std::string>& args, const platform::ProgramPaths& paths) {
    auto options = platform::serviceUnitOptionsFor(paths, platform::settingsInstanceName(args));
    bool install = platform::HasCommandSwitch(args, platform::kInstallSwitch);
    auto result =
        install ? platform::installServiceUnit(options) : platform::uninstallServiceUnit(options);
    if (!platform::HasCommandSwitch(args, platform::kSilentSwitch)) {
        std::fprintf(result.ok ? stdout : stderr, "%s\n", result.message.c_str());
    }
    return result.ok ? 0 : 1;
}

// The stop signals are blocked before anything of the program runs, the
// libraries' initialisers included, and so in every thread: a stop that
// comes in the program's first moments waits, pending, for main()'s
// ShutdownSignal, which takes it and stops in order.
void blockStopSignals(int, char**, char**) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

__attribute__((section(".preinit_array"),
               used)) void (*const kBlockStopSignalsFirst)(int, char**, char**) = blockStopSignals;

// The exit once the stop is done. A connect or a call to a database server
// that has not come back (connect_bound.h), or an attachment to one still
// open (call_bound.h), would hold the client library's clean-up at exit
// until its server answers: then the process ends at once.
int exitCode(int code) {
    if (const size_t left = server::db::connectsInFlight() + server::db::watchedAttachments();
        left > 0) {
        protocol::WriteDebugLog("Saliendo sin esperar " + std::to_string(left) +
                                    " conexiones a servidores de bases de datos sin respuesta",
                                true);
        std::fflush(nullptr);
        ::_exit(code);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: a stop from here on ends the program in order.
    platform::ShutdownSignal shutdown;
    protocol::settleProgramPath();
    // Help, or a switch it does not know: the text, and nothing opened.
    {
        const auto check =
            server::app::checkServerCommandLine(platform::commandLineArguments(argc, argv));
        const std::string program =
            argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "Server";
        if (check.request == server::app::CommandLineRequest::Help) {
            std::fputs(server::app::serverSwitchesText(program).c_str(), stdout);
            return 0;
        }
        if (check.request == server::app::CommandLineRequest::Refused) {
            const char* lead = check.foreignAddress ? "La dirección no es de esta máquina"
                               : check.badValue     ? "Valor no válido en la opción"
                                                    : "Opción desconocida";
            std::fprintf(stderr, "%s: %s\n\n%s", lead, check.unknown.c_str(),
                         server::app::serverSwitchesText(program).c_str());
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread: the workers share a few heaps (heap_policy.h).
    platform::applyHeapPolicy(platform::kServerHeapPolicy);
    const auto args = platform::commandLineArguments(argc, argv);
    const platform::ProgramPaths paths = platform::ResolveProgramPaths(args);
    std::error_code ignored;
    std::filesystem::create_directories(paths.dataFolder, ignored);
    protocol::setDebugLogConfig(paths.debugLogConfig());
    protocol::WriteDebugLog("Iniciando servidor");
    if (platform::HasInstallSwitch(args)) return install(args, paths);

    platform::FileSettingsStore settings(paths.settingsFile());
    const std::string instanceKey =
        platform::instanceSettingsKey(platform::settingsInstanceName(args));
    const std::string productKey(platform::kProductSettingsKey);

    server::app::ProgramOptions options;
    options.iniFile = paths.iniFile();
    options.connIni = paths.connIniFile();
    options.companies.dataFolder = paths.dataFolder;
    options.companies.templateFolder = server::schema::programTemplateFolder();
    // Server-side punch export files stay inside this folder.
    if (auto folder = readSetting(settings, productKey, "ExportFolder"); folder && !folder->empty())
        options.exportFolder = *folder;
    // The system objects: the database services' account, the backups kept
    // and the support upload (SupportUpload "F" switches it off; the host
    // may carry a port, "host:port").
    if (auto user = readSetting(settings, productKey, "ServiceUser"); user && !user->empty())
        options.system.serviceUser = *user;
    if (auto password = readSetting(settings, productKey, "ServicePassword"); password)
        options.system.servicePassword = *password;
    if (auto kept = numberOf(readSetting(settings, productKey, "BackupsKept")); kept && *kept > 0)
        options.system.backupsKept = static_cast<int>(*kept);
    if (auto upload = readSetting(settings, productKey, "SupportUpload");
        upload && (*upload == "T" || *upload == "F")) {
        options.system.supportUpload = *upload == "T";
    }
    if (auto host = readSetting(settings, productKey, "SupportHost"); host && !host->empty())
        options.system.supportHost = *host;
    if (auto user = readSetting(settings, productKey, "SupportUser"); user && !user->empty())
        options.system.supportUser = *user;
    if (auto password = readSetting(settings, productKey, "SupportPassword"); password)
        options.system.supportPassword = *password;
    options.net.port =
        portOf(readSetting(settings, instanceKey, "Port"), server::app::kDefaultClientPort);
    if (auto address = readSetting(settings, instanceKey, "ListenAddr");
        address && !address->empty()) {
        options.net.listenAddress = *address;
    }
    options.net.port = portOf(platform::switchValue(args, "-PORT="), options.net.port);
    if (auto address = platform::switchValue(args, "-LISTEN="); address && !address->empty()) {
        options.net.listenAddress = *address;
    }
    options.net.discoveryPort = portOf(platform::switchValue(args, "-DISCOVERYPORT="), 6500);
    options.net.discoveryReplyPort =
        portOf(platform::switchValue(args, "-DISCOVERYREPLYPORT="), 6499);
    options.net.discovery = !platform::HasCommandSwitch(args, "NODISCOVERY");
    // Connection deadlines in seconds (0 turns one off).
    if (auto seconds = numberOf(readSetting(settings, instanceKey, "FrameTimeout"));
        seconds && *seconds >= 0) {
        options.net.limits.frameTimeout = std::chrono::seconds(*seconds);
    }
    if (auto count = numberOf(readSetting(settings, instanceKey, "MaxConnections"));
        count && *count > 0) {
        options.net.maxConnections = static_cast<size_t>(*count);
    }
    if (auto count = numberOf(readSetting(settings, instanceKey, "MaxConnectionsPerPeer"));
        count && *count > 0) {
        options.net.maxConnectionsPerPeer = static_cast<size_t>(*count);
    }
    if (auto seconds = numberOf(readSetting(settings, instanceKey, "LoginIdleTimeout"));
        seconds && *seconds >= 0) {
        options.net.limits.idleTimeoutBeforeLogin = std::chrono::seconds(*seconds);
    }
    if (auto seconds = numberOf(readSetting(settings, instanceKey, "LoginDeadline"));
        seconds && *seconds >= 0) {
        options.net.limits.loginDeadline = std::chrono::seconds(*seconds);
    }
    if (auto count =
            numberOf(readSetting(settings, instanceKey, "MaxConnectionsPerPeerBeforeLogin"));
        count && *count > 0) {
        options.net.maxConnectionsPerPeerBeforeLogin = static_cast<size_t>(*count);
    }
    if (auto megabytes = numberOf(readSetting(settings, instanceKey, "MaxUnsentReplyMB"));
        megabytes && *megabytes > 0) {
        options.net.limits.maxQueuedBytes = static_cast<size_t>(*megabytes) << 20;
    }
    if (auto megabytes = numberOf(readSetting(settings, instanceKey, "MaxUnsentRepliesTotalMB"));
        megabytes && *megabytes > 0) {
        options.net.maxUnsentTotalBytes = static_cast<size_t>(*megabytes) << 20;
    }
    if (auto megabytes = numberOf(readSetting(settings, instanceKey, "RequestMemoryMB"));
        megabytes && *megabytes > 0) {
        options.net.requestMemoryBytes = static_cast<size_t>(*megabytes) << 20;
    }
    if (auto megabytes = numberOf(readSetting(settings, instanceKey, "PreLoginMemoryMB"));
        megabytes && *megabytes > 0) {
        options.net.preLoginMemoryBytes = static_cast<size_t>(*megabytes) << 20;
    }
    if (auto seconds = numberOf(readSetting(settings, instanceKey, "RequestMemoryWait"));
        seconds && *seconds >= 0) {
        options.net.requestMemoryWait = std::chrono::seconds(*seconds);
    }
    // The SQL gateway's named transactions: open at once per session and
    // per company (0: half the company's pool), and the seconds one may
    // stay idle before it is rolled back (0: no limit).
    if (auto count = numberOf(readSetting(settings, instanceKey, "MaxNamedTransactionsPerSession"));
        count && *count > 0) {
        options.namedTransactions.perSession = static_cast<size_t>(*count);
    }
    if (auto count = numberOf(readSetting(settings, instanceKey, "MaxNamedTransactions"));
        count && *count >= 0) {
        options.namedTransactions.perCompany = static_cast<size_t>(*count);
    }
    if (auto seconds = numberOf(readSetting(settings, instanceKey, "NamedTransactionIdleSeconds"));
        seconds && *seconds >= 0) {
        options.namedTransactions.idleDeadline = std::chrono::seconds(*seconds);
    }
    // Free SQL: the seconds one statement may run before it is cancelled.
    if (auto seconds = numberOf(readSetting(settings, instanceKey, "FreeSqlSeconds"));
        seconds && *seconds >= 0) {
        options.freeSqlDeadline = std::chrono::seconds(*seconds);
    }
    // The stop: the seconds it may take before the process ends without
    // waiting for the rest (0: no bound).
    std::chrono::seconds stopSeconds = server::app::kDefaultStopSeconds;
    if (auto seconds = numberOf(readSetting(settings, instanceKey, "StopSeconds"));
        seconds && *seconds >= 0) {
        stopSeconds = std::chrono::seconds(*seconds);
    }
    // Built-in accounts' initial passwords: settings "Password_<USER ID>"
    // under the product key, defaulting to the user ids.
    for (auto& [userId, password] : options.commands.login.builtInPasswords) {
        if (auto value = readSetting(settings, productKey, "Password_" + userId);
            value && !value->empty())
            password = *value;
    }
    // Failed logins: free failures and the lockout per user id and address,
    // the first delay, the lockout window, and the checks per user id in a
    // minute across addresses.
    server::accounts::LoginThrottleSettings throttle;
    auto readCount = [&](const char* name, int& value) {
        if (auto number = numberOf(readSetting(settings, productKey, name)); number && *number > 0)
            value = static_cast<int>(*number);
    };
    readCount("LoginFreeFailures", throttle.pair.freeFailures);
    readCount("LoginLockoutFailures", throttle.pair.lockoutFailures);
    if (auto number = numberOf(readSetting(settings, productKey, "LoginUserChecksPerMinute"));
        number && *number >= 0)
        throttle.userChecksPerMinute = static_cast<int>(*number);
    int delayMs = static_cast<int>(throttle.firstDelay.count());
    int lockoutSeconds = static_cast<int>(throttle.lockout.count() / 1000);
    readCount("LoginDelayMs", delayMs);
    readCount("LoginLockoutSeconds", lockoutSeconds);
    throttle.firstDelay = std::chrono::milliseconds(delayMs);
    throttle.lockout = std::chrono::seconds(lockoutSeconds);
    options.commands.login.throttle = std::make_shared<server::accounts::LoginThrottle>(throttle);
    // The database layer: statements kept per attachment (0: none) and the
    // age in seconds after which an attachment's read transaction restarts.
    if (auto number = numberOf(readSetting(settings, productKey, "StatementCacheSize"));
        number && *number >= 0)
        options.companies.statementCacheSize = static_cast<size_t>(*number);
    if (auto number = numberOf(readSetting(settings, productKey, "ReadTransactionSeconds"));
        number && *number > 0)
        options.companies.readTransactionLifetime = std::chrono::seconds(*number);
    options.settings = &settings;
    options.companies.settingsNodeUUID =
        readSetting(settings, productKey, "NODE_UUID").value_or("");
    if (auto user = readSetting(settings, productKey, "DbUser"); user && !user->empty()) {
        options.companies.dbUser = *user;
    }
    if (auto password = readSetting(settings, productKey, "DbPassword");
        password && !password->empty()) {
        options.companies.dbPassword = *password;
    }
    // Seconds a connect to a database server may take (connect_bound.h).
    if (auto seconds = numberOf(readSetting(settings, productKey, "DbConnectTimeout"));
        seconds && *seconds > 0)
        server::db::setConnectTimeout(std::chrono::seconds(*seconds));

    server::app::ServerInfo info{server::app::versionCaption(kServerVersion),
                                 platform::ComputerNameText()};
    server::core::setServerTexts({info.versionText, info.computerNameText});
    platform::SystemdNotifier notifier;
    const bool desktop = server::app::hasGraphicalDisplay() && !notifier.active() &&
                         !platform::HasCommandSwitch(args, "HEADLESS");
    std::unique_ptr<QApplication> application;
    std::unique_ptr<server::app::ServerStatusView> shownView;
    if (desktop) {
        static int qtArgc = 1;
        static char* qtArgv[] = {argv[0], nullptr};
        application = std::make_unique<QApplication>(qtArgc, qtArgv);
        shownView = std::make_unique<server::app::QtStatusView>(info);
    } else {
        shownView = std::make_unique<server::app::HeadlessStatusView>(info);
    }
    server::app::ServerStatusView& view = *shownView;
    view.setStopHandler([&shutdown] { shutdown.request(); });
    view.setState(server::app::ServerState::Inactive);

    // Dependencies: the listed systemd units must be active first.
    protocol::WriteDebugLog("Analizando cumplimiento de dependencias...");
    std::vector<std::string> units;
    try {
        units = platform::readDependencyUnits(settings);
    } catch (const std::exception& e) {
        view.showError(std::string("Dependencias ilegibles: ") + e.what());
    }
    if (!units.empty()) {
        platform::SystemctlUnitChecker checker;
        platform::DependencyWaitOptions wait;
        wait.pause = [&](std::chrono::milliseconds pause) { return !shutdown.waitFor(pause); };
        auto result = platform::waitForDependencies(units, checker, wait);
        if (!result.met) {
            view.showError("No se pudieron cumplir las dependencias...");
            return 1;
        }
    }
    protocol::WriteDebugLog("Dependencias cumplidas...");

    if (server::app::writeDefaultIniWhenMissing(options.iniFile)) {
        protocol::WriteDebugLog("INI con la compañía de demostración creado: " +
                                options.iniFile.string());
    }

    // The engine threads' stack, shared evenly within what the host allows
    // (engine_stack_plan.h): the request workers, the I/O and frame threads
    // the configuration names, and the rest with headroom, after the heap's
    // part of the memory it names; a host that leaves less than both need
    // is refused, and the server does not start.
    try {
        const int workers = options.workerLimit > 0
                                ? options.workerLimit
                                : server::core::readWorkerLimit(
                                      options.connIni.empty() ? server::core::defaultConnIniPath()
                                                              : options.connIni);
        server::db::configureEngineStacks(
            static_cast<size_t>(std::max(0, workers) + std::max(0, options.net.ioThreads) +
                                std::max(0, options.net.frameThreads)),
            options.net.requestMemoryBytes + options.net.preLoginMemoryBytes +
                options.net.maxUnsentTotalBytes);
    } catch (const std::exception& e) {
        view.showError(e.what());
        notifier.status(e.what());
        return 1;
    }
    auto program = std::make_unique<server::app::ServerProgram>(options, view);
    // Start and stop run the database engine (company start, the first
    // statements, the site's ON CONNECT, ON TRANSACTION and ON DISCONNECT
    // triggers): on a thread with the engine's stack, never on this one,
    // the program's destruction (which closes the companies' attachments)
    // included. The stop is bounded (stop_bound.h) from the moment it is
    // asked, during the start too.
    std::optional<server::app::StopBound> bound;
    auto stopProgram = [&program, &bound, stopSeconds] {
        if (!bound) bound.emplace(stopSeconds);
        server::db::runOnEngineThread([&program] {
            program->stop();
            program.reset();
        });
        bound.reset();
    };
    // The stop may be asked while the start runs (a start that hangs in a
    // site's trigger, or a database server that is slow to answer): a
    // thread of its own hears it at any moment, and this one waits for
    // whichever comes first, the start's end or the stop.
    std::mutex startMutex;
    std::condition_variable startChanged;  // with startMutex
    bool startEnded = false;               // guarded by startMutex
    bool stopHeard = false;                // guarded by startMutex
    std::thread stopWatch([&] {
        while (!shutdown.waitFor(std::chrono::hours(1))) {
        }
        {
            std::lock_guard<std::mutex> lock(startMutex);
            stopHeard = true;
        }
        startChanged.notify_all();
    });
    // Ends the watch on every way out (it ends with the stop request).
    struct EndStopWatch {
        platform::ShutdownSignal& shutdown;
        std::thread& watch;
        ~EndStopWatch() {
            shutdown.request();
            watch.join();
        }
    } endStopWatch{shutdown, stopWatch};
    std::exception_ptr startFailure;
    server::db::EngineThread starter([&] {
        try {
            program->start();
        } catch (...) {
            startFailure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(startMutex);
            startEnded = true;
        }
        startChanged.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(startMutex);
        while (!startEnded && !stopHeard) startChanged.wait_for(lock, std::chrono::hours(1));
        if (!startEnded) {
            lock.unlock();
            // The bound counts from here: the process ends within it even
            // when the start never comes back.
            protocol::WriteDebugLog("Parada pedida durante el inicio del servidor", true);
            bound.emplace(stopSeconds);
            program->requestStop();
        }
    }
    starter.join();
    if (startFailure) {
        try {
            std::rethrow_exception(startFailure);
        } catch (const server::app::StartStopped&) {
            protocol::WriteDebugLog("Saliendo de servidor", true);
            notifier.stopping();
            stopProgram();
            shownView.reset();
            return exitCode(0);
        } catch (const std::exception& e) {
            std::string text = std::string("Error como aplicación. Saliendo: ") + e.what();
            protocol::WriteDebugLog(text, true);
            view.showError(text);
            notifier.status(text);
            stopProgram();
            return exitCode(shutdown.requested() ? 0 : 1);
        }
    }
    std::fprintf(stdout, "Servidor escuchando en %s:%u (nodos %u)\n",
                 options.net.listenAddress.c_str(), program->clientPort(), program->nodePort());
    std::fflush(stdout);
    notifier.ready();

    if (application) {
        // The window's loop runs here; a stop signal or the window's stop
        // command ends it.
        std::thread watcher([&] {
            while (!shutdown.waitFor(std::chrono::hours(1))) {
            }
            // exit(), not quit(): the window refuses to close (it hides to the
            // tray), and quit() would give way to it.
            QMetaObject::invokeMethod(
                application.get(), [] { QApplication::exit(0); }, Qt::QueuedConnection);
        });
        application->exec();
        shutdown.request();
        watcher.join();
    } else {
        while (!shutdown.waitFor(std::chrono::hours(1))) {
        }
    }
    protocol::WriteDebugLog("Saliendo de servidor");
    notifier.stopping();
    stopProgram();
    shownView.reset();
    return exitCode(0);
}
