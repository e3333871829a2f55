#pragma once
// Reads and writes with a deadline on an Asio stream (socket or serial port)
// driven by the transport's own io_context in the calling thread: the
// operation is started asynchronously and the context is run until it ends
// or the deadline passes; a late operation is cancelled and its handler
// drained before returning, so no handler outlives the call.
// Threads: the transport's thread only.

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <system_error>

namespace server::terminals {

// Runs the context until `done` or the deadline; on a timeout cancels through
// `cancel` and drains the handlers. Answers false on a timeout.
template <class Cancel>
bool runWithDeadline(asio::io_context& io, const bool& done, std::chrono::milliseconds timeout,
                     Cancel cancel) {
    io.restart();
    if (timeout.count() > 0) io.run_for(timeout);
    if (done) return true;
    std::error_code ignored;
    cancel(ignored);
    io.restart();
    io.run();
    return false;
}

// One read_some with a deadline. Answers the bytes read; `error` holds
// asio::error::timed_out after a deadline with nothing read.
template <class Stream>
size_t readSomeWithDeadline(asio::io_context& io, Stream& stream, char* buffer, size_t size,
                            std::chrono::milliseconds timeout, std::error_code& error) {
    bool done = false;
    size_t got = 0;
    stream.async_read_some(asio::buffer(buffer, size), [&](const std::error_code& e, size_t n) {
        error = e;
        got = n;
        done = true;
    });
    if (!runWithDeadline(io, done, timeout, [&](std::error_code& ec) { stream.cancel(ec); })) {
        if (got == 0)
            error = asio::error::timed_out;
        else
            error = {};
    }
    return got;
}

// The whole buffer written within the deadline.
template <class Stream>
bool writeWithDeadline(asio::io_context& io, Stream& stream, const char* data, size_t size,
                       std::chrono::milliseconds timeout, std::error_code& error) {
    bool done = false;
    asio::async_write(stream, asio::buffer(data, size), [&](const std::error_code& e, size_t) {
        error = e;
        done = true;
    });
    if (!runWithDeadline(io, done, timeout, [&](std::error_code& ec) { stream.cancel(ec); })) {
        error = asio::error::timed_out;
        return false;
    }
    return !error;
}

}  // namespace server::terminals
