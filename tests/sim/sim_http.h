#pragma once
// SimHttpProtocol: a simulated terminal (or bridge) that speaks HTTP/1.1,
// served over a SimTcpEndpoint. It reads one request (request line,
// headers, a body of Content-Length bytes) and answers what the handler
// gives, with Content-Length and the connection kept open.

#include <functional>
#include <string>

#include "tests/sim/sim_protocol.h"

namespace sim {

struct SimHttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string body;
};

struct SimHttpAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
};

class SimHttpProtocol final : public SimProtocol {
  public:
    using Handler = std::function<SimHttpAnswer(const SimHttpRequest&)>;
    explicit SimHttpProtocol(Handler handler) : m_handler(std::move(handler)) {}
    size_t handle(std::string_view input, std::string& answer) override;

  private:
    Handler m_handler;
};

}  // namespace sim
