// The terminal controllers of every company.

#include "server/app/services/company_terminals.h"

#include <exception>
#include <string>

#include "server/core/db/db_transaction.h"
#include "server/terminals/multi_clock_controller.h"

namespace server::app {

CompanyTerminals::CompanyTerminals() = default;

CompanyTerminals::~CompanyTerminals() {
    stop();
}

void CompanyTerminals::start(server::core::TCompanyStructures& companies,
                             const StartErrorHandler& onError) {
    for (server::core::TCompanyStructure* company : companies.All()) {
        auto controller = std::make_unique<server::terminals::TMultiClockController>();
        try {
            auto transaction = company->MainPool().GetTransaction();
            controller->LoadDevices(*transaction);
            if (transaction->isActive()) transaction->rollback();
            company->MainPool().ReleaseTransaction(std::move(transaction));
            controller->Start();
        } catch (const std::exception& e) {
            onError("Compania " + company->Key() + ": terminales no iniciadas: " + e.what());
        }
        m_controllers.push_back(std::move(controller));
    }
}

void CompanyTerminals::stop() {
    for (auto& controller : m_controllers) controller->Stop();
}

}  // namespace server::app
