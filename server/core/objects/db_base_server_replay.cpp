// TDbBaseServer::ProcessNodeMessage: runs a request journaled elsewhere (a
// friend company's write, a failed replay retried) against this object's
// company, under the identity of its source journal entry.
//
//   find the command ── none ──────────────────────────────► false
//   make it (no session, no node, this company)
//   plain object: Execute ── raised ───────────────────────► false
//   database object: AcquireConnections ── not had ────────► false
//     Start, Execute; a read or a cancel is rolled back ───► true
//     a write: journal row under the source identity, and with `record`
//     the replication position, both before the commit; Commit (data and
//     position together), then the journal; push to this company.
//     raised before the commit: rollback, and with `record` a
//     FAILED_MESSAGES row (once per node, time and ID) ─────► false
//
// So the position advances only with a committed replay, and the journal
// never records a replay whose data was rolled back.
#include <utility>

#include "protocol/debug_log.h"
#include "server/core/journal/message_log.h"
#include "server/core/objects/db_base_server.h"
#include "server/core/registry/server_object_registry.h"

namespace server::core {

namespace {

std::string failureTextOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Error interno del servidor.";
    }
}

// The replayed request's data, position and journal; answers false when
// it raised before its data was committed.
bool replayDatabaseObject(TDbBaseServer& self, TDbBaseServer& object,
                          protocol::TClientServerMessage& request, const JournalEntry& source,
                          std::string_view peerLabel, protocol::DateTime positionTime,
                          bool record) {
    int kind = update::kRead;
    try {
        object.StartTransactions();
        object.Execute();
        kind = EffectiveUpdateKind(object.UpdateKind());
        if (object.IsCancelled() || kind == update::kRead) {
            object.Rollback();
            return true;
        }
        object.Push().SetAsString(field::kServer, request.GetAsString(field::kServer));
        object.Push().Code = reply::kPush;
        if (kind != update::kNoJournal) {
            object.LogNodeMessage(request, source);
            if (record) {
                server::db::TInterfaseDataset position(object.CompanyTransaction());
                journal::WriteReplicationPosition(
                    position, peerLabel,
                    journal::FormatReplicationPosition(positionTime, source.ID));
            }
        }
        object.Commit();
    } catch (...) {
        const std::string text = failureTextOf(std::current_exception());
        object.Rollback();
        if (self.HasRequest() && self.Request().GetMessageDesc().empty()) {
            self.Request().SetAsString(field::kMessageDesc, request.GetMessageDesc());
        }
        if (record) {
            try {
                object.StartTransactions();
                object.LogFailedMessage(request, source, text);
                object.CommitLog();
            } catch (const std::exception& e) {
                object.Rollback();
                protocol::WriteDebugLog(std::string("Fallo no registrado: ") + e.what(), true);
            }
        }
        protocol::WriteDebugLog("Mensaje " + source.UUID + " no procesado: " + text);
        return false;
    }
    // Committed: what follows cannot undo it and does not fail the replay.
    if (kind != update::kNoJournal) {
        try {
            object.CommitLog();
        } catch (const std::exception& e) {
            protocol::WriteDebugLog(
                "Mensaje " + source.UUID + " aplicado sin registro en MESSAGE_LOG: " + e.what(),
                true);
        }
    }
    object.Push().SetAsString(field::kSessionID, source.SessionID);
    object.Notify(object.Push());
    return true;
}

}  // namespace

bool TDbBaseServer::ProcessNodeMessage(protocol::TClientServerMessage& request,
                                       const JournalEntry& source, std::string_view peerLabel,
                                       protocol::DateTime positionTime, bool record) {
    ServerContext& context = Context();
    const std::string command = request.GetAsString(field::kServer);
    std::unique_ptr<TBaseServer> object;
    try {
        object = context.registry.Create(command);
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + e.what(), true);
        return false;
    }
    if (!object) {
        protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + NotFoundText(command));
        return false;
    }
    ServerObjectBinding binding;
    binding.context = &context;
    binding.request = &request;
    binding.company = Company();
    object->Bind(std::move(binding));

    auto* database = dynamic_cast<TDbBaseServer*>(object.get());
    if (!database) {
        try {
            object->Execute();
            return true;
        } catch (...) {
            protocol::WriteDebugLog("Mensaje " + source.UUID +
                                    " no procesado: " + failureTextOf(std::current_exception()));
            return false;
        }
    }
    bool ran = false;
    if (database->AcquireConnections()) {
        ran = replayDatabaseObject(*this, *database, request, source, peerLabel, positionTime,
                                   record);
    } else {
        protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + NoConnectionsText(command));
    }
    database->ReleaseConnections();
    return ran;
}

}  // namespace server::core
