// The terminal monitor under a stream of punches, against a real Server
// program with 200 terminals (UT52 rows, which the server registers without
// reaching them): four bare connections store 10,000 terminal punches
// (EMPLOYEE_ACCESSES_ADD with REAL_ACCESS "T", clock numbers 1 to 200 in
// turn), as the terminals' drivers do; each is pushed to the monitor, which
// fetches it and repaints its tile.
//  - BM_MonitorStream: per punch, from its push reaching the main thread to
//    its tile painted (the fetch's round trip, the lists' update and a
//    synchronous paint of the tile grid): counters median_ms and p99_ms;
//    and the client's resident memory after 1,000 and after 10,000 punches
//    (rss_growth_kb: flat when the lists keep their bounds). The run ends
//    when every punch the server stored (the keys of its replies) was
//    shown, not when the last reply came: the server answers a punch before
//    it pushes it, so the last pushes may still be on their way then
//    (shown_when_answered counts what was shown at that moment); a punch
//    whose push never came is counted in "missing".
//  - BM_TilePaint: one paint of the 200 tiles without any push. The ratio
//    median / paint printed by BM_MonitorStream comes from paints of its own
//    grid measured in the same run, after the stream.
// Setup adds the terminals and restarts the server (it loads its terminals
// when it starts): about half a minute.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "bench/server_calls.h"
#include "client/net/base_client.h"
#include "client/session/sys_config.h"
#include "client/terminals/monitor.h"
#include "protocol/date_time.h"
#include "tests/server/app/program_test_support.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;
using server::app::testing::FreePort;
using server::app::testing::ServerProcess;
using server::app::testing::TempDir;

constexpr int kTerminals = 200;
constexpr int kPunches = 10000;
constexpr int kPushers = 4;
constexpr int kRate = 200;  // punches per second, all terminals together

// Calls back at every paint of the watched widget.
class PaintWatch final : public QObject {
  public:
    explicit PaintWatch(std::function<void()> onPaint) : m_onPaint(std::move(onPaint)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) m_onPaint();
        return false;
    }

  private:
    std::function<void()> m_onPaint;
};

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct World {
    World() : port(FreePort()) {
        start();
        FrameClient client;
        if (!client.connect(port, 120s) || !bench::LogInAsAdministrator(client)) return;
        for (int n = 1; n <= kTerminals; ++n) {
            auto add = bench::Request("MULTI_CLOCK_ADD", n + 1);
            add.SetAsString("DESCRIPTION", "Terminal " + std::to_string(n));
            // Number 1 is the company's first terminal.
            add.SetAsInteger("CLOCK_NUMBER", n + 1);
            add.SetAsString("DEVICE_MODEL", "UT52");
            add.SetAsInteger("DEVICE_MODEL_ID", 13);
            add.SetAsString("COM_PORT", "TCP/IP");
            add.SetAsString("IP", "");
            add.SetAsString("SERIAL_NUMBER", "B" + std::to_string(n));
            add.SetAsDateTime("DOWNLOAD_EVENTS_INTERVAL", protocol::DateTime());
            add.SetAsDateTime("VERIFY_TIME_INTERVAL",
                              protocol::DateTime::fromMilliseconds(12LL * 3600 * 1000));
            add.SetAsInteger("VERIFY_TIME_ACTION", 0);
            add.SetAsString("AUTOEXPORT", "F");
            auto reply = bench::Call(client, add);
            if (!reply || reply->Code != 1) return;
        }
        client.close();
        server->terminate(30s);
        start();
        FrameClient probe;
        ready = probe.connect(port, 120s);
    }
    void start() {
        server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "-DATA=" + data.path().string(), "-PORT=" + std::to_string(port), "-LISTEN=127.0.0.1",
            "-HEADLESS", "-DISCOVERYPORT=" + std::to_string(FreePort(SOCK_DGRAM)),
            "-DISCOVERYREPLYPORT=" + std::to_string(FreePort(SOCK_DGRAM))});
    }

    TempDir data;
    uint16_t port;
    std::unique_ptr<ServerProcess> server;
    bool ready = false;
};

World& world() {
    static World w;
    return w;
}

// The logged-in connection and an open monitor with its tiles.
struct Monitor {
    bool open() {
        bench::OffscreenApplication("monitor_bench");
        client::TBaseClient::Options options;
        options.useSavedAddress = false;
        options.discovery.target = "127.0.0.1";
        options.discovery.port = FreePort(SOCK_DGRAM);
        options.discovery.replyPort = FreePort(SOCK_DGRAM);
        if (!connection.CreateConnection(world().port, "127.0.0.1", options)) return false;
        client::SetCurrentClient(&connection);
        auto& login = connection.RequestMessage();
        login.Clear();
        login.SetAsString("UserName", "KOTAR");
        login.SetAsString("Password", "KOTAR");
        login.SetAsString("COMPANY_UUID",
                          connection.CurrentCompany ? connection.CurrentCompany->Key : "1");
        if (!connection.QueryServerSync("LOGIN", 30)) return false;
        SysConfigOf(connection).PersonID = client::kAdministratorPersonId;
        window = client::terminals::TfrmMonitoreoDispositivos::Open();
        window->resize(1366, 768);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while ((window->Tiles().Count() < kTerminals || window->Running()) &&
               std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return window->Tiles().Count() >= kTerminals;
    }
    ~Monitor() {
        if (window) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        client::SetCurrentClient(nullptr);
        connection.Disconnect();
    }
    client::TBaseClient connection;
    client::terminals::TfrmMonitoreoDispositivos* window = nullptr;
};

constexpr int kPaints = 50;

// Seconds of one paint of the tile grid (the mean of kPaints).
double paintSeconds(QWidget* grid) {
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kPaints; ++i) grid->repaint();
    return double(timer.nsecsElapsed()) / 1e9 / kPaints;
}

void BM_TilePaint(benchmark::State& state) {
    if (!world().ready) return state.SkipWithError("no server");
    Monitor monitor;
    if (!monitor.open()) return state.SkipWithError("no monitor");
    QWidget* grid = monitor.window->GridWidget();
    for (auto _ : state) grid->repaint();
    state.counters["tiles"] = monitor.window->Tiles().Count();
}

void BM_MonitorStream(benchmark::State& state) {
    if (!world().ready) return state.SkipWithError("no server");
    Monitor monitor;
    if (!monitor.open()) return state.SkipWithError("no monitor");
    auto* window = monitor.window;
    QWidget* grid = window->GridWidget();
    // Push -> fetched -> painted: a punch counts as shown at the first paint
    // of the tile grid after its fetch was applied (paints coalesce as the
    // window asks for them, nothing is forced).
    std::map<QString, qint64> pushedAt;
    std::vector<std::pair<QString, qint64>> appliedPushes;  // applied punches, push times
    std::set<QString> shown;                                // punches painted after their fetch
    std::vector<double> latencies;
    latencies.reserve(kPunches);
    QElapsedTimer clock;
    clock.start();
    // The punches the server stored (their keys, from its replies) with the
    // moment each reply reached its connection. The server answers a punch
    // before it pushes it, so its push may reach the monitor after that.
    std::mutex storedMutex;
    std::map<QString, qint64> repliedAt;
    int pushedAfterReply = 0;
    qint64 lastPush = 0;
    QObject context;
    QObject::connect(window, &client::terminals::TfrmMonitoreoDispositivos::punchPushed, &context,
                     [&](const QString& key) {
                         const qint64 now = clock.nsecsElapsed();
                         pushedAt[key] = now;
                         lastPush = std::max(lastPush, now);
                         const std::lock_guard lock(storedMutex);
                         if (repliedAt.count(key) > 0) ++pushedAfterReply;
                     });
    QObject::connect(window, &client::terminals::TfrmMonitoreoDispositivos::eventApplied, &context,
                     [&](const QString& key) {
                         const auto it = pushedAt.find(key);
                         if (it == pushedAt.end()) return;
                         appliedPushes.emplace_back(key, it->second);
                         pushedAt.erase(it);
                     });
    PaintWatch watch([&] {
        const qint64 now = clock.nsecsElapsed();
        for (const auto& [key, pushed] : appliedPushes) {
            latencies.push_back(double(now - pushed) / 1e6);
            shown.insert(key);
        }
        appliedPushes.clear();
    });
    grid->installEventFilter(&watch);
    // The main thread's lag: a 10 ms timer's lateness.
    std::vector<double> lags;
    QTimer ticker;
    qint64 lastTick = clock.nsecsElapsed();
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &context, [&] {
        const qint64 now = clock.nsecsElapsed();
        lags.push_back(std::max(0.0, double(now - lastTick) / 1e6 - 10.0));
        lastTick = now;
    });
    ticker.start();
    long rssAt1000 = 0;
    long rssAtEnd = 0;
    // How many punches were shown at the moment every reply was in and the
    // monitor had nothing pending (when the run used to end).
    size_t shownWhenAnswered = 0;
    for (auto _ : state) {
        std::atomic<int> sent{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> pushers;
        const int64_t base = protocol::DateTime::now().milliseconds();
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < kPushers; ++t) {
            pushers.emplace_back([&, t] {
                FrameClient client;
                if (!client.connect(world().port) || !bench::LogInAsAdministrator(client)) {
                    ++failed;
                    return;
                }
                for (int i = t; i < kPunches; i += kPushers) {
                    auto add = bench::Request("EMPLOYEE_ACCESSES_ADD", i + 10);
                    add.SetAsInteger("CARD_NUMBER", 100000 + i);
                    add.SetAsInteger("CLOCK_NUMBER", 2 + i % kTerminals);
                    add.SetAsString("REAL_ACCESS", "T");
                    add.SetAsDateTime("ACCESS_DATETIME",
                                      protocol::DateTime::fromMilliseconds(base - 1000LL * i));
                    auto reply = bench::Call(client, add);
                    if (!reply || reply->Code != 1) {
                        ++failed;
                    } else {
                        const qint64 now = clock.nsecsElapsed();
                        const std::lock_guard lock(storedMutex);
                        repliedAt[QString::fromStdString(reply->GetAsString("UUID"))] = now;
                    }
                    ++sent;
                    // 200 terminals, a punch each per second in all.
                    std::this_thread::sleep_until(
                        start + std::chrono::microseconds(int64_t(i) * 1000000 / kRate));
                }
            });
        }
        // Until every stored punch was pushed, fetched and painted; a punch
        // whose push has not come 30 seconds after the last reply is
        // counted as missing.
        const auto deadline = std::chrono::steady_clock::now() + 600s;
        std::optional<std::chrono::steady_clock::time_point> answered;
        const auto allShown = [&] {
            const std::lock_guard lock(storedMutex);
            return std::all_of(repliedAt.begin(), repliedAt.end(),
                               [&](const auto& stored) { return shown.count(stored.first) > 0; });
        };
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (rssAt1000 == 0 && latencies.size() >= 1000) rssAt1000 = residentKb();
            if (sent < kPunches) continue;
            const bool idle = pushedAt.empty() && appliedPushes.empty() && !window->Running();
            if (!answered) {
                if (!idle) continue;
                answered = std::chrono::steady_clock::now();
                shownWhenAnswered = shown.size();
            }
            if (idle && (allShown() || std::chrono::steady_clock::now() > *answered + 30s)) break;
        }
        for (auto& p : pushers) p.join();
        rssAtEnd = residentKb();
        if (failed > 0) return state.SkipWithError("punches not stored");
    }
    ticker.stop();
    grid->removeEventFilter(&watch);
    const double paint = paintSeconds(grid);
    const auto quantile = [](std::vector<double>& v, double q) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[size_t(q * double(v.size() - 1))];
    };
    const double median = quantile(latencies, 0.5);
    const double p99 = quantile(latencies, 0.99);
    const double lagMedian = quantile(lags, 0.5);
    const double lagP99 = quantile(lags, 0.99);
    size_t missing = 0;
    qint64 lastReply = 0;
    for (const auto& [key, at] : repliedAt) {
        missing += shown.count(key) == 0 ? 1 : 0;
        lastReply = std::max(lastReply, at);
    }
    state.counters["punches"] = double(latencies.size());
    state.counters["stored"] = double(repliedAt.size());
    state.counters["pushed_after_reply"] = pushedAfterReply;
    state.counters["missing"] = double(missing);
    state.counters["shown_when_answered"] = double(shownWhenAnswered);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["lag_p99_ms"] = lagP99;
    state.counters["rss_growth_kb"] = double(rssAtEnd - rssAt1000);
    state.counters["event_rows"] = window->Events()->topLevelItemCount();
    std::printf(
        "monitor: %zu punches shown at %d/s, push to painted tile median %.2f ms, p99 %.2f ms; "
        "main-thread lag median %.2f ms, p99 %.2f ms; one paint of %d tiles %.2f ms "
        "(median / paint %.1f); resident %ld kB after 1,000 punches, %ld kB after %d "
        "(growth %ld kB)\n",
        latencies.size(), kRate, median, p99, lagMedian, lagP99, kTerminals, paint * 1e3,
        paint > 0 ? median / (paint * 1e3) : 0.0, rssAt1000, rssAtEnd, kPunches,
        rssAtEnd - rssAt1000);
    std::printf(
        "monitor: %zu punches stored, %zu shown (%zu missing); %zu of them were shown when the "
        "last reply was in and the monitor had nothing pending, the rest came later; %d pushes "
        "reached the monitor after their reply reached the storing connection, the last push "
        "%.1f ms after the last reply\n",
        repliedAt.size(), shown.size(), missing, shownWhenAnswered, pushedAfterReply,
        double(lastPush - lastReply) / 1e6);
}

}  // namespace

BENCHMARK(BM_TilePaint)->Unit(benchmark::kMillisecond)->Iterations(kPaints);
BENCHMARK(BM_MonitorStream)->Unit(benchmark::kMillisecond)->Iterations(1);
