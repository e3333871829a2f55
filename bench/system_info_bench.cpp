// SYSTEM_INFO round trips over loopback TCP through the whole server road
// (listener, login gate, engine queue, worker, dispatcher, one transaction
// per company, two queries, reply frame), with 1, 16 and 128 connections,
// each sending its next request when the previous reply arrived. Compared
// with a bare Asio server that answers every frame it reads with the same
// reply bytes at once: the ratio is the cost of our road.
// Counters: rt_per_s (round trips per second), p99_us (99th percentile of
// one round trip).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "server/app/server_program.h"
#include "server/app/status/headless_status_view.h"
#include "tests/server/app/program_test_support.h"
#include "upgraded_database.h"

namespace {

using namespace std::chrono_literals;
using server::app::testing::FrameClient;

constexpr auto kRunTime = 2s;

protocol::TClientServerMessage SystemInfo() {
    protocol::TClientServerMessage request;
    request.SetAsString("Server", "SYSTEM_INFO");
    request.SetAsInteger("RequestID", 1);
    return request;
}

// The server, started once for every benchmark of the program.
struct BenchServer {
    BenchServer() {
        folder = std::make_unique<server::app::testing::TempDir>();
        test_support::CopyUpgradedDatabase(folder->path() / "BASE.fdb");
        server::app::ProgramOptions options;
        options.iniFile = folder->path() / "Server.INI";
        options.companies.dataFolder = folder->path();
        options.net.listenAddress = "127.0.0.1";
        options.net.port = 0;
        options.net.discovery = false;
        options.net.nodeListener = false;
        options.workerLimit = 20;
        program = std::make_unique<server::app::ServerProgram>(options, view);
        program->start();
        FrameClient client;
        client.connect(program->clientPort());
        client.send(SystemInfo());
        auto reply = client.receive();
        if (reply) replyFrame = protocol::encodeFrame(*reply, 0);
    }
    std::unique_ptr<server::app::testing::TempDir> folder;
    server::app::HeadlessStatusView view;
    std::unique_ptr<server::app::ServerProgram> program;
    std::vector<uint8_t> replyFrame;
};

BenchServer& Server() {
    static BenchServer server;
    return server;
}

// Reads frames and answers each with the fixed reply.
class EchoServer {
  public:
    explicit EchoServer(std::vector<uint8_t> reply)
        : m_reply(std::make_shared<std::vector<uint8_t>>(std::move(reply))),
          m_acceptor(m_io, {asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
        for (int i = 0; i < 4; ++i) m_threads.emplace_back([this] { m_io.run(); });
    }
    ~EchoServer() {
        m_io.stop();
        for (auto& t : m_threads) t.join();
    }
    uint16_t port() const { return m_acceptor.local_endpoint().port(); }

  private:
    struct Conn : std::enable_shared_from_this<Conn> {
        Conn(asio::ip::tcp::socket s, std::shared_ptr<std::vector<uint8_t>> r)
            : socket(std::move(s)), reply(std::move(r)) {
            socket.set_option(asio::ip::tcp::no_delay(true));
        }
        void read() {
            socket.async_read_some(
                asio::buffer(buffer), [self = shared_from_this()](std::error_code e, size_t n) {
                    if (e) return;
                    self->decoder.append(self->buffer.data(), n);
                    int frames = 0;
                    protocol::ByteStream payload;
                    while (self->decoder.next(payload) == protocol::FrameDecoder::Result::Frame) {
                        ++frames;
                        payload = protocol::ByteStream();
                    }
                    if (frames == 0) return self->read();
                    self->write(frames);
                });
        }
        void write(int frames) {
            asio::async_write(socket, asio::buffer(*reply),
                              [self = shared_from_this(), frames](std::error_code e, size_t) {
                                  if (e) return;
                                  if (frames > 1) return self->write(frames - 1);
                                  self->read();
                              });
        }
        asio::ip::tcp::socket socket;
        std::shared_ptr<std::vector<uint8_t>> reply;
        std::array<uint8_t, 16384> buffer{};
        protocol::FrameDecoder decoder;
    };
    void accept() {
        m_acceptor.async_accept([this](std::error_code e, asio::ip::tcp::socket s) {
            if (!e) std::make_shared<Conn>(std::move(s), m_reply)->read();
            accept();
        });
    }
    std::shared_ptr<std::vector<uint8_t>> m_reply;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::vector<std::thread> m_threads;
};

// N connections doing round trips for kRunTime; sets the counters.
void RunLoad(benchmark::State& state, uint16_t port, int connections) {
    const std::vector<uint8_t> frame = protocol::encodeFrame(SystemInfo(), 0);
    for (auto _ : state) {
        std::vector<std::unique_ptr<FrameClient>> clients;
        for (int i = 0; i < connections; ++i) {
            clients.push_back(std::make_unique<FrameClient>());
            if (!clients.back()->connect(port)) state.SkipWithError("connect failed");
        }
        std::mutex mutex;
        std::vector<int64_t> latencies;
        std::atomic<bool> failed{false};
        auto deadline = std::chrono::steady_clock::now() + kRunTime;
        std::vector<std::thread> threads;
        for (auto& client : clients) {
            threads.emplace_back([&, c = client.get()] {
                std::vector<int64_t> mine;
                while (std::chrono::steady_clock::now() < deadline) {
                    auto start = std::chrono::steady_clock::now();
                    if (!c->sendBytes(frame) || !c->receive(10s)) {
                        failed = true;
                        break;
                    }
                    mine.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
                }
                std::lock_guard<std::mutex> lock(mutex);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
            });
        }
        for (auto& t : threads) t.join();
        if (failed) state.SkipWithError("a round trip failed");
        std::sort(latencies.begin(), latencies.end());
        double seconds = std::chrono::duration<double>(kRunTime).count();
        state.counters["rt_per_s"] = static_cast<double>(latencies.size()) / seconds;
        state.counters["p99_us"] =
            latencies.empty() ? 0.0 : static_cast<double>(latencies[latencies.size() * 99 / 100]);
        state.counters["p50_us"] =
            latencies.empty() ? 0.0 : static_cast<double>(latencies[latencies.size() / 2]);
    }
}

void BM_SystemInfoServer(benchmark::State& state) {
    RunLoad(state, Server().program->clientPort(), static_cast<int>(state.range(0)));
}

void BM_BareAsioEcho(benchmark::State& state) {
    static EchoServer echo(Server().replyFrame);
    RunLoad(state, echo.port(), static_cast<int>(state.range(0)));
}

BENCHMARK(BM_SystemInfoServer)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BareAsioEcho)->Arg(1)->Arg(16)->Arg(128)->Iterations(1)->UseRealTime();

}  // namespace
