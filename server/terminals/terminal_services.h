#pragma once
// TerminalServices: what the terminals of one company need of the rest of
// the server: storing a punch through the company's punch command
// (EMPLOYEE_ACCESSES_ADD run by the engine in the caller's thread), pushing
// a message to the company's logged-in clients, the export folder that
// terminal export files are kept inside, the communication-log switch and
// the clock. EngineTerminalServices is the server's; tests may give their
// own (a recording one, a fixed clock).
//
// Ownership: the controller owns its services; they refer to the context
// and the company, which outlive the controller.
// Threads: every member may be called from any thread (polling threads and
// request threads call them at once).

#include <filesystem>
#include <memory>

#include "protocol/client_server_message.h"
#include "protocol/date_time.h"

namespace server::core {
struct ServerContext;
class TCompanyStructure;
}  // namespace server::core

namespace server::terminals {

class TerminalServices {
  public:
    virtual ~TerminalServices() = default;

    // Runs the punch request for the company; true when its reply code is 1
    // (a punch found already stored included). Never throws.
    virtual bool storePunch(protocol::TClientServerMessage& request) = 0;
    // Sends the message to the company's logged-in sessions.
    virtual void pushToClients(const protocol::TClientServerMessage& message) = 0;
    // Empty: no export file is written.
    virtual std::filesystem::path exportFolder() const = 0;
    // DEBUGGING_COMM: communication lines are written even without DEBUGGING.
    virtual bool commLogForced() const = 0;
    virtual protocol::DateTime now() const { return protocol::DateTime::now(); }
};

// The server's services for one company.
std::unique_ptr<TerminalServices> makeEngineTerminalServices(
    server::core::ServerContext& context, server::core::TCompanyStructure& company,
    bool commLogForced);

// The receiver of an immediate download's progress lines (the command that
// asked for it); the driver reports through it only while it is attached
// (TMultiClockDevice::ProgressRequest).
class ProgressSink {
  public:
    virtual ~ProgressSink() = default;
    virtual void ReportProgress(std::string_view text, double percent) = 0;
};

}  // namespace server::terminals
