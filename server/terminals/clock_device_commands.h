#pragma once
// The commands that act on a running terminal of the session's company:
// read or set its clock, download its punches now (with progress lines to
// the client that asked), send it the employees' names, set an Optima
// terminal's address. Each finds its terminal in the controller of the
// session's own company (a terminal of another company is never found),
// holds the terminal's connection lock for the device operation and
// answers code 1, or code 6 with the failure text; the lock is released
// also when the operation raises. Beside them, the serial-port scan that
// finds an RP4000's port.
// One object per request, in a request thread.

#include "server/core/objects/base_server.h"
#include "server/core/objects/db_base_server.h"

namespace server::terminals {

// "El dispositivo parece no estar conectado."
extern const std::string_view kNotConnectedText;

class TServerObjectMULTI_CLOCK_GET_DATE final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

class TServerObjectMULTI_CLOCK_SET_DATE final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

class TServerObjectMULTI_CLOCK_SET_DATETIME final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

// DOWNLOAD_NOW (new punches) and DOWNLOAD_NOW_ALL (every stored punch).
class TDownloadNowServer : public server::core::TBaseServer {
  public:
    explicit TDownloadNowServer(bool all) : m_all(all) {}
    void Execute() override;

  private:
    bool m_all;
};

class TServerObjectMULTI_CLOCK_DOWNLOAD_NOW final : public TDownloadNowServer {
  public:
    TServerObjectMULTI_CLOCK_DOWNLOAD_NOW() : TDownloadNowServer(false) {}
};

class TServerObjectMULTI_CLOCK_DOWNLOAD_NOW_ALL final : public TDownloadNowServer {
  public:
    TServerObjectMULTI_CLOCK_DOWNLOAD_NOW_ALL() : TDownloadNowServer(true) {}
};

class TServerObjectMULTI_CLOCK_SET_ID final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

// The serial-port scan of the families that have one (RP4000): the first
// port where a terminal answered. Runs in the request thread without any
// terminal lock; takes up to a few seconds per serial port of the machine.
class TServerObjectMULTI_CLOCK_FIND_PORT final : public server::core::TBaseServer {
  public:
    void Execute() override;
};

class TServerObjectMULTI_CLOCK_SET_USERS final : public server::core::TDbReadOnlyBaseServer {
  public:
    void Execute() override;
};

}  // namespace server::terminals
