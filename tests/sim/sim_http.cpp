/*
 * Takes one request off the front of a connection's bytes, passes it to the handler and writes the
 * reply as HTTP/1.1 text. Nothing is kept between calls: while head or body is incomplete the
 * result is 0, and parsing starts again from the first byte on the next call. The headers are
 * scanned before the request is built, since they tell where the body ends.
 */
#include "tests/sim/sim_http.h"

#include <cctype>
#include <charconv>

namespace sim {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

size_t SimHttpProtocol::handle(std::string_view input, std::string& answer) {
    const size_t headerEnd = input.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos) return 0;
    const std::string_view head = input.substr(0, headerEnd);
    size_t bodyLength = 0;
    size_t lineStart = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineStart);
    // lineStart is the CR LF before the line to read, so the request line is skipped; without
    // headers it is npos at once and the body length stays 0.
    while (lineStart != std::string_view::npos) {
        const size_t next = head.find("\r\n", lineStart + 2);
        const std::string_view line =
            head.substr(lineStart + 2, next == std::string_view::npos ? std::string_view::npos
                                                                      : next - lineStart - 2);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && lower(line.substr(0, colon)) == "content-length") {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            std::from_chars(value.data(), value.data() + value.size(), bodyLength);
        }
        lineStart = next;
    }
    // A 60-byte head with Content-Length 5 gives 60 + 4 + 5 = 69; bytes after that belong to the
    // next request and are not counted as consumed.
    const size_t total = headerEnd + 4 + bodyLength;
    if (input.size() < total) return 0;

    SimHttpRequest request;
    const size_t space1 = requestLine.find(' ');
    const size_t space2 = requestLine.find(' ', space1 + 1);
    request.method = std::string(requestLine.substr(0, space1));
    request.target = std::string(requestLine.substr(space1 + 1, space2 - space1 - 1));
    request.body = std::string(input.substr(headerEnd + 4, bodyLength));
    const SimHttpAnswer reply = m_handler(request);
    answer = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " ERROR") +
             "\r\nContent-Type: " + reply.contentType +
             "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
    return total;
}

}  // namespace sim
