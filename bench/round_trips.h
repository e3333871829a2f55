#pragma once
// Round-trip benchmarks over loopback TCP:
//  - BareEchoServer, their baseline: a plain Asio server on 127.0.0.1
//    (ephemeral port, 4 I/O threads) that answers every frame it reads with
//    the same fixed reply bytes at once, the fastest answer of those frames
//    this machine's loopback allows (no decoding, dispatch or database);
//  - runRoundTrips: connected clients, one thread each, sending a frame and
//    waiting for the answer until the run time ends.
// Threads: the echo server runs its own; construct and destroy both on the
// benchmark's thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "tests/server/app/program_test_support.h"

namespace bench {

class BareEchoServer {
  public:
    explicit BareEchoServer(std::vector<uint8_t> reply)
        : m_reply(std::make_shared<std::vector<uint8_t>>(std::move(reply))),
          m_acceptor(m_io, {asio::ip::make_address("127.0.0.1"), 0}) {
        accept();
        for (int i = 0; i < 4; ++i) m_threads.emplace_back([this] { m_io.run(); });
    }
    ~BareEchoServer() {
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

// The next message that is not a push (code 0: another session's change, a
// login); false when none comes within 10 s or after 10,000 pushes.
inline bool awaitReply(server::app::testing::FrameClient& client) {
    using namespace std::chrono_literals;
    for (int pushes = 0; pushes < 10000; ++pushes) {
        auto message = client.receive(10s);
        if (!message) return false;
        if (message->Code != 0) return true;
    }
    return false;
}

// Every client sends `frame` and waits for its reply, again and again, for
// runTime; sets the counters rt_per_s (round trips per second), p50_us and
// p99_us (percentiles of one round trip). A failed round trip skips the run.
inline void runRoundTrips(benchmark::State& state,
                          const std::vector<server::app::testing::FrameClient*>& clients,
                          const std::vector<uint8_t>& frame, std::chrono::milliseconds runTime) {
    using namespace std::chrono_literals;
    std::mutex mutex;
    std::vector<int64_t> latencies;  // guarded by mutex
    std::atomic<bool> failed{false};
    const auto deadline = std::chrono::steady_clock::now() + runTime;
    std::vector<std::thread> threads;
    for (server::app::testing::FrameClient* client : clients) {
        threads.emplace_back([&, c = client] {
            std::vector<int64_t> mine;
            while (std::chrono::steady_clock::now() < deadline) {
                auto start = std::chrono::steady_clock::now();
                if (!c->sendBytes(frame) || !awaitReply(*c)) {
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
    const double seconds = std::chrono::duration<double>(runTime).count();
    state.counters["rt_per_s"] = static_cast<double>(latencies.size()) / seconds;
    state.counters["p99_us"] =
        latencies.empty() ? 0.0 : static_cast<double>(latencies[latencies.size() * 99 / 100]);
    state.counters["p50_us"] =
        latencies.empty() ? 0.0 : static_cast<double>(latencies[latencies.size() / 2]);
}

}  // namespace bench
