#include "server/core/engine/journal_replay.h"

#include <utility>

#include "protocol/debug_log.h"
#include "server/core/engine/server_object_life.h"
#include "server/core/journal/message_log.h"

namespace server::core {

bool TProcMsgBaseServer::ProcessNodeMessage(protocol::TClientServerMessage& request,
                                            const JournalEntry& source, std::string_view peerLabel,
                                            protocol::DateTime positionTime, bool record) {
    const std::string command = request.GetAsString(field::kServer);
    std::unique_ptr<TBaseServer> object;
    try {
        ServerObjectBinding binding;
        binding.context = &Context();
        binding.request = &request;
        binding.company = Company();
        object = createBoundObject(command, std::move(binding));
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + e.what(), true);
        return false;
    }
    if (!object) {
        protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + notFoundText(command));
        return false;
    }

    ObjectLifeSteps steps;
    steps.journal = [&](TDbBaseServer& database) {
        database.LogNodeMessage(request, source);
        if (record) {
            server::db::TInterfaseDataset position(database.CompanyTransaction());
            journal::writeReplicationPosition(
                position, peerLabel, journal::formatReplicationPosition(positionTime, source.ID));
        }
        return source;
    };
    steps.afterRollback = [&](TDbBaseServer& database, const std::string& text) {
        if (HasRequest() && Request().GetMessageDesc().empty()) {
            Request().SetAsString(field::kMessageDesc, request.GetMessageDesc());
        }
        if (!record) return;
        try {
            database.StartTransactions();
            database.LogFailedMessage(request, source, text);
            database.CommitLog();
        } catch (const std::exception& e) {
            database.Rollback();
            protocol::WriteDebugLog(std::string("Fallo no registrado: ") + e.what(), true);
        }
    };
    const ObjectLifeResult result = runServerObject(*object, steps);
    switch (result.outcome) {
        case ObjectOutcome::Ran:
        case ObjectOutcome::Read:
            return true;
        case ObjectOutcome::NoConnections:
            protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + noConnectionsText(command));
            return false;
        case ObjectOutcome::NotInMemory:  // a replay runs whole
            return false;
        case ObjectOutcome::Failed:
            protocol::WriteDebugLog("Mensaje " + source.UUID +
                                    " no procesado: " + result.failureText);
            return false;
        case ObjectOutcome::Committed:
            object->Push().SetAsString(field::kSessionID, source.SessionID);
            object->Notify(object->Push());
            return true;
    }
    return false;
}

}  // namespace server::core
