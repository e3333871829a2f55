#include "server/core/engine/journal_replay.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/context/company_structure.h"
#include "server/core/context/server_context.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/db_error.h"
#include "server/core/engine/server_object_life.h"
#include "server/core/journal/journal_outbox.h"
#include "server/core/journal/message_log.h"

namespace server::core {

namespace {

// Stops a replay whose entry is not this change's to apply.
class EntryNotClaimed final : public std::runtime_error {
  public:
    EntryNotClaimed() : std::runtime_error("Mensaje aplicado por otro proceso") {}
};

// How long the look-up of a change whose commit got no answer waits for a
// free attachment (its calls have the replay's bound).
constexpr std::chrono::seconds kLookUpWait{5};

// The journal row of a change found stored: copied from the outbox into
// MESSAGE_LOG when its own move was never made. Logged when it cannot be
// (the company's sweep moves it later).
void journalStoredChange(TCompanyStructure* company, const ServerContext& context,
                         const JournalEntry& source) {
    if (!company || !context.logDatabaseEnabled || !company->JournalAvailable()) return;
    try {
        auto main = company->MainPool().GetTransaction(kLookUpWait);
        auto log = company->LogPool().GetTransaction(kLookUpWait);
        if (journal::copyOutboxRowToMessageLog(*main, *log, source.UUID)) {
            protocol::WriteDebugLog("Mensaje " + source.UUID + ": registro pasado a MESSAGE_LOG");
        }
        company->LogPool().ReleaseTransaction(std::move(log));
        company->MainPool().ReleaseTransaction(std::move(main));
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Mensaje " + source.UUID +
                                ": registro no pasado a MESSAGE_LOG: " + e.what());
    }
}

// Whether the change whose commit got no answer was stored after all: its
// key in the company's table of replayed keys commits with it. None when
// the database does not answer the look-up either.
std::optional<bool> storedAfterAll(TCompanyStructure* company, const JournalEntry& source) {
    if (!company) return std::nullopt;
    try {
        auto transaction = company->MainPool().GetTransaction(kLookUpWait);
        bool stored = false;
        {
            server::db::TInterfaseDataset statement(*transaction);
            stored = journal::replayedKeyStored(statement, source.UUID);
        }
        company->MainPool().ReleaseTransaction(std::move(transaction));
        return stored;
    } catch (const std::exception& e) {
        protocol::WriteDebugLog("Mensaje " + source.UUID +
                                ": sin respuesta al buscarlo: " + e.what());
        return std::nullopt;
    }
}

// The bound of a replay: its caller's (the thread's call bound), or the
// replayed request's own TimeOut when that is longer. Zero: none.
std::chrono::milliseconds replayBound(const protocol::TClientServerMessage& request) {
    const std::chrono::milliseconds callers = server::db::currentCallBound();
    if (callers.count() <= 0) return callers;
    const int seconds = request.GetAsInteger(field::kTimeOut);
    return seconds >= 1
               ? std::max<std::chrono::milliseconds>(callers, std::chrono::seconds(seconds))
               : callers;
}

}  // namespace

ReplayClass classOf(ReplayOutcome outcome) {
    switch (outcome) {
        case ReplayOutcome::Applied:
        case ReplayOutcome::StoredAlready:
            return ReplayClass::Done;
        case ReplayOutcome::Failed:
            return ReplayClass::Refused;
        case ReplayOutcome::Undecided:
        case ReplayOutcome::Held:
        case ReplayOutcome::NoMemory:
        case ReplayOutcome::NoAnswer:
        case ReplayOutcome::Interrupted:
        case ReplayOutcome::NotMade:
        case ReplayOutcome::Unrecorded:
            break;
    }
    return ReplayClass::Later;
}

std::string laterReasonText(ReplayOutcome outcome) {
    switch (outcome) {
        case ReplayOutcome::Undecided:
            return protocol::utf8ToLatin1(
                "otra transacción (otro proceso, o un intento anterior sin respuesta) retiene el "
                "mismo mensaje");
        case ReplayOutcome::Held:
            return protocol::utf8ToLatin1(
                "otra transacción retiene los datos que cambia más allá de la espera");
        case ReplayOutcome::NoMemory:
            return protocol::utf8ToLatin1("el servidor no tuvo memoria para aplicarlo");
        case ReplayOutcome::NoAnswer:
            return protocol::utf8ToLatin1("la base de datos no respondió a tiempo");
        case ReplayOutcome::Interrupted:
            return protocol::utf8ToLatin1(
                "se interrumpió (el servidor se estaba deteniendo, o un error pasajero del motor)");
        case ReplayOutcome::NotMade:
            return protocol::utf8ToLatin1("el servidor no pudo preparar el cambio");
        case ReplayOutcome::Unrecorded:
            return protocol::utf8ToLatin1(
                "la base de datos lo rechazó, pero el rechazo no pudo registrarse");
        case ReplayOutcome::Applied:
        case ReplayOutcome::StoredAlready:
        case ReplayOutcome::Failed:
            break;
    }
    return {};
}

ReplayOutcome TProcMsgBaseServer::ReplayNodeMessage(protocol::TClientServerMessage& request,
                                                    const JournalEntry& source,
                                                    std::string_view peerLabel,
                                                    protocol::DateTime positionTime, bool record) {
    const std::string command = request.GetAsString(field::kServer);
    std::unique_ptr<TBaseServer> object;
    try {
        ServerObjectBinding binding;
        binding.context = &Context();
        binding.request = &request;
        binding.company = Company();
        object = createBoundObject(command, std::move(binding));
    } catch (const std::bad_alloc&) {
        protocol::WriteDebugLog("Mensaje " + source.UUID + ": sin memoria para prepararlo", true);
        return ReplayOutcome::NoMemory;
    } catch (const std::exception& e) {
        // Not the database's verdict on the change: it is tried again.
        protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + e.what(), true);
        return ReplayOutcome::NotMade;
    }
    if (!object) {
        protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + notFoundText(command));
        return ReplayOutcome::Failed;
    }

    std::optional<NodeMessageClaim> claim;
    // Whether the refusal's FAILED_MESSAGES row is committed.
    bool refusalRecorded = false;
    ObjectLifeSteps steps;
    steps.beforeExecute = [&](TDbBaseServer& database) {
        claim = database.ClaimNodeMessage(source);
        if (*claim != NodeMessageClaim::Claimed) throw EntryNotClaimed();
    };
    steps.journal = [&](TDbBaseServer& database) {
        database.LogNodeMessage(request, source);
        if (record) {
            server::db::TInterfaseDataset position(database.CompanyTransaction());
            try {
                journal::writeReplicationPosition(
                    position, peerLabel,
                    journal::formatReplicationPosition(positionTime, source.ID));
            } catch (const server::db::DbError& e) {
                // Another process of the company writes the row now: the
                // change goes on without it (only this statement is undone).
                if (e.kind() != server::db::DbErrorKind::LockConflict) throw;
                protocol::WriteDebugLog("Mensaje " + source.UUID +
                                        ": posicion no escrita: " + e.what());
            }
        }
        return source;
    };
    steps.afterRollback = [&](TDbBaseServer& database, const ObjectLifeResult& failure) {
        if (HasRequest() && Request().GetMessageDesc().empty()) {
            Request().SetAsString(field::kMessageDesc, request.GetMessageDesc());
        }
        // An entry another process holds or stored is no failure of this
        // one, nor is a change the database gave no answer to, nor one that
        // met a lock held past the wait or no memory: only the database's
        // refusal waits among the pending messages.
        if (!record || failure.unanswered || failure.lockConflict || failure.outOfMemory ||
            failure.interrupted || (claim && *claim != NodeMessageClaim::Claimed))
            return;
        try {
            database.StartTransactions();
            const bool written = database.LogFailedMessage(request, source, failure.failureText);
            database.CommitLog();
            refusalRecorded = written;
        } catch (const std::exception& e) {
            database.Rollback();
            protocol::WriteDebugLog(std::string("Fallo no registrado: ") + e.what(), true);
        }
    };
    // The replay's waits, connects and calls have its caller's bound (an
    // exchange's, a pending message's request), or its own when longer.
    steps.callBound = replayBound(request);
    const ObjectLifeResult result = runServerObject(*object, steps);
    switch (result.outcome) {
        case ObjectOutcome::Ran:
        case ObjectOutcome::Read:
            return ReplayOutcome::Applied;
        case ObjectOutcome::NoConnections:
            protocol::WriteDebugLog("Mensaje " + source.UUID + ": " + noConnectionsText(command));
            return ReplayOutcome::NoAnswer;
        case ObjectOutcome::NotInMemory:  // a replay runs whole
            return ReplayOutcome::Failed;
        case ObjectOutcome::Failed:
            if (claim == NodeMessageClaim::StoredAlready) {
                // Its key committed (perhaps by a replay whose commit got no
                // answer): its journal row goes with it.
                journalStoredChange(Company(), Context(), source);
                return ReplayOutcome::StoredAlready;
            }
            if (claim == NodeMessageClaim::Undecided) {
                protocol::WriteDebugLog("Mensaje " + source.UUID +
                                        ": otro proceso de la empresa lo esta aplicando");
                return ReplayOutcome::Undecided;
            }
            if (result.unanswered) {
                protocol::WriteDebugLog(
                    "Mensaje " + source.UUID +
                    " sin respuesta de la base de datos: " + result.failureText);
                if (!result.outcomeUnknown) return ReplayOutcome::NoAnswer;
                // The commit got no answer: stored or not, the table of
                // replayed keys says, once the database answers again.
                const std::optional<bool> stored = storedAfterAll(Company(), source);
                if (!stored || !*stored) return ReplayOutcome::NoAnswer;
                journalStoredChange(Company(), Context(), source);
                object->Push().SetAsString(field::kSessionID, source.SessionID);
                object->Notify(object->Push());
                return ReplayOutcome::Applied;
            }
            if (result.lockConflict || result.outOfMemory || result.interrupted) {
                protocol::WriteDebugLog("Mensaje " + source.UUID +
                                        " para otro intento: " + result.failureText);
                if (result.outOfMemory) return ReplayOutcome::NoMemory;
                return result.interrupted ? ReplayOutcome::Interrupted : ReplayOutcome::Held;
            }
            protocol::WriteDebugLog("Mensaje " + source.UUID +
                                    " no procesado: " + result.failureText);
            // A refusal is one only once its record is committed: until
            // then the change stays to be tried again.
            if (record && !refusalRecorded) return ReplayOutcome::Unrecorded;
            return ReplayOutcome::Failed;
        case ObjectOutcome::Committed:
            // Its journal row did not reach MESSAGE_LOG (the log database gave
            // no answer): it is copied there now if the database answers.
            if (result.journalPending) journalStoredChange(Company(), Context(), source);
            object->Push().SetAsString(field::kSessionID, source.SessionID);
            object->Notify(object->Push());
            return ReplayOutcome::Applied;
    }
    return ReplayOutcome::Failed;
}

bool TProcMsgBaseServer::ProcessNodeMessage(protocol::TClientServerMessage& request,
                                            const JournalEntry& source, std::string_view peerLabel,
                                            protocol::DateTime positionTime, bool record) {
    const ReplayOutcome outcome =
        ReplayNodeMessage(request, source, peerLabel, positionTime, record);
    return classOf(outcome) == ReplayClass::Done;
}

ReplayOutcome ReplayInCompany(ServerContext& context, TCompanyStructure& company,
                              protocol::TClientServerMessage& request, const JournalEntry& source,
                              std::string_view peerLabel, protocol::DateTime positionTime,
                              bool record) {
    protocol::TClientServerMessage own;
    TProcMsgBaseServer self;
    ServerObjectBinding binding;
    binding.context = &context;
    binding.request = &own;
    binding.company = &company;
    self.Bind(binding);
    return self.ReplayNodeMessage(request, source, peerLabel, positionTime, record);
}

}  // namespace server::core
