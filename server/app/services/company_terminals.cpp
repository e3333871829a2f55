// The terminal controllers of every company.

#include "server/app/services/company_terminals.h"

#include <exception>
#include <map>
#include <string>

#include "protocol/ini_file.h"
#include "server/core/context/company_structures.h"
#include "server/core/db/db_transaction.h"
#include "server/terminals/comm_log.h"
#include "server/terminals/families/terminal_families.h"
#include "server/terminals/terminal_services.h"

namespace server::app {

platform::SerialPortMap readSerialPortMap(const std::filesystem::path& iniFile) {
    std::map<std::string, std::string> mappings;
    if (!iniFile.empty()) {
        try {
            protocol::IniFile ini(iniFile);
            for (const auto& entry : ini.sectionEntries("SERIAL_PORTS")) {
                if (!entry.value.empty()) mappings[entry.name] = entry.value;
            }
        } catch (const std::exception&) {
            // An unreadable file keeps the default names.
        }
    }
    return platform::SerialPortMap(std::move(mappings));
}

CompanyTerminals::CompanyTerminals() = default;

CompanyTerminals::~CompanyTerminals() {
    stop();
    for (server::core::TCompanyStructure* company : m_companies)
        company->SetClockController(nullptr);
}

void CompanyTerminals::start(server::core::ServerContext& context, const StartErrorHandler& onError,
                             TerminalStartSettings settings) {
    const server::terminals::ClockModelTable families =
        settings.families ? *settings.families : server::terminals::serverClockModelTable();
    const bool commLog =
        !context.iniFile.empty() && server::terminals::ReadCommDebugFlag(context.iniFile);
    server::terminals::ControllerSettings controllerSettings = settings.controller;
    if (!context.iniFile.empty())
        controllerSettings.serialPorts = readSerialPortMap(context.iniFile);

    for (server::core::TCompanyStructure* company : context.companies.All()) {
        auto controller = std::make_unique<server::terminals::TMultiClockController>(
            families, server::terminals::makeEngineTerminalServices(context, *company, commLog),
            controllerSettings);
        try {
            auto transaction = company->MainPool().GetTransaction();
            controller->LoadDevices(*transaction);
            if (transaction->isActive()) transaction->rollback();
            company->MainPool().ReleaseTransaction(std::move(transaction));
            controller->Start();
        } catch (const std::exception& e) {
            onError("Compania " + company->Key() + ": terminales no iniciadas: " + e.what());
        }
        company->SetClockController(controller.get());
        m_companies.push_back(company);
        m_controllers.push_back(std::move(controller));
    }
}

void CompanyTerminals::stop() {
    for (auto& controller : m_controllers) controller->Stop();
}

}  // namespace server::app
