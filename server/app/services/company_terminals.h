#pragma once
// CompanyTerminals: the terminal controllers of the running server, one per
// company. start() loads each company's active devices and starts its
// controller once every company is open; a company whose devices cannot be
// read is reported and keeps an idle controller, and the others start
// either way. stop() stops them all (first thing at shut-down, before the
// engine stops).
//
// Ownership: the object owns the controllers; the companies outlive it.
// Threads: start() and stop() on the start-up thread; controllers() from
// the same thread.

#include <memory>
#include <vector>

#include "server/app/services/company_start.h"
#include "server/core/context/company_structures.h"

namespace server::terminals {
class TMultiClockController;
}

namespace server::app {

class CompanyTerminals {
  public:
    CompanyTerminals();
    // Stops the controllers.
    ~CompanyTerminals();
    CompanyTerminals(const CompanyTerminals&) = delete;
    CompanyTerminals& operator=(const CompanyTerminals&) = delete;

    // One controller per company, in the companies' order.
    void start(server::core::TCompanyStructures& companies, const StartErrorHandler& onError);
    // Idempotent.
    void stop();

    const std::vector<std::unique_ptr<server::terminals::TMultiClockController>>& controllers()
        const {
        return m_controllers;
    }

  private:
    std::vector<std::unique_ptr<server::terminals::TMultiClockController>> m_controllers;
};

}  // namespace server::app
