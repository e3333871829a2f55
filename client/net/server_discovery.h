#pragma once
// The client side of UDP discovery: one datagram with the word to the
// server's discovery port (a broadcast by default), then a wait for the
// answer on the reply port. Only the exact answer "Bienvenido!" counts;
// any other datagram is ignored and the wait goes on until its deadline.
//
// Blocking (at most `wait`); any thread. Throws std::runtime_error when a
// socket cannot be bound (the reply port taken on this computer) or the
// datagram cannot be sent.

#include <chrono>
#include <cstdint>
#include <string>

namespace client {

inline constexpr char kDiscoveryWord[] = "QUILTERA";
inline constexpr char kDiscoveryAnswer[] = "Bienvenido!";

struct DiscoveryOptions {
    std::string target = "255.255.255.255";
    uint16_t port = 6500;       // where the server's responder listens
    uint16_t replyPort = 6499;  // where the responder answers
    std::chrono::milliseconds wait{1000};
};

// The address of the server that answered, or the empty text.
std::string DiscoverServer(const std::string& word, const DiscoveryOptions& options = {});

}  // namespace client
