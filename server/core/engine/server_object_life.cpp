#include "server/core/engine/server_object_life.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/call_bound.h"
#include "server/core/db/db_error.h"
#include "server/core/db/operation_deadline.h"
#include "server/core/objects/db_base_server.h"
#include "server/core/registry/server_object_registry.h"

namespace server::core {

namespace {

constexpr const char* kInternalError = "Error interno del servidor.";

// After the commit of a write that changed them, the company's listed
// names follow before the reply (the change stays committed whatever).
void refreshListedNames(TDbBaseServer& object) {
    TCompanyStructure* company = object.Company();
    if (object.ListedNamesChanged() && company) company->RefreshListedNamesLogged();
}

// Whether the exception in flight is a commit's on a lost connection.
bool currentCommitOutcomeUnknown() {
    try {
        throw;
    } catch (const server::db::DbError& e) {
        return e.commitOutcomeUnknown();
    } catch (...) {
        return false;
    }
}

// Whether the exception in flight says a database server did not answer a
// call within its bound (call_bound.h): answered as a database not had
// within the request's TimeOut, unless a commit's outcome is unknown.
bool currentNoAnswer() {
    try {
        throw;
    } catch (const server::db::DbError& e) {
        return e.noAnswer() && !e.commitOutcomeUnknown();
    } catch (...) {
        return false;
    }
}

// Whether the exception in flight says the database did not answer: no
// answer within the call's bound, the connection lost, or no attachment
// had in time (a commit's outcome unknown among them).
bool currentUnanswered() {
    try {
        throw;
    } catch (const server::db::DbError& e) {
        return e.noAnswer() || e.kind() == server::db::DbErrorKind::ConnectionLost ||
               e.kind() == server::db::DbErrorKind::PoolTimeout;
    } catch (...) {
        return false;
    }
}

// The request's TimeOut (5 s when missing or below 1): how long each call
// of the object on a database server may wait for its answer.
std::chrono::milliseconds requestTimeOut(TBaseServer& object) {
    int seconds = 0;
    try {
        seconds = object.Request().GetAsInteger(field::kTimeOut);
    } catch (const std::logic_error&) {
        // An object bound without a request: the default.
    }
    if (seconds < 1) seconds = kDefaultTimeOutSeconds;
    return std::chrono::seconds(seconds);
}

// Whether the exception in flight says the system had no memory for it.
bool currentOutOfMemory() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const server::db::DbError& e) {
        return e.isOutOfMemory();
    } catch (...) {
        return false;
    }
}

// Whether the exception in flight says another transaction held what the
// object changes past the lock wait.
bool currentLockConflict() {
    try {
        throw;
    } catch (const server::db::DbError& e) {
        return e.kind() == server::db::DbErrorKind::LockConflict;
    } catch (...) {
        return false;
    }
}

// Whether the failure in flight was a cancel, an engine error of a moment,
// or any failure once the stop has cancelled the operations.
bool currentInterrupted() {
    if (server::db::operationsStopped()) return true;
    try {
        throw;
    } catch (const server::db::DbError& e) {
        return e.isMomentary();
    } catch (...) {
        return false;
    }
}

ObjectLifeResult runPlain(TBaseServer& object) {
    ObjectLifeResult result;
    try {
        object.Execute();
        result.outcome = ObjectOutcome::Ran;
    } catch (...) {
        result.outcome = currentNoAnswer() ? ObjectOutcome::NoConnections : ObjectOutcome::Failed;
        result.unanswered = currentUnanswered();
        // A plain object may commit a transaction it keeps (the gateway's).
        result.outcomeUnknown = currentCommitOutcomeUnknown();
        result.outOfMemory = currentOutOfMemory();
        result.lockConflict = currentLockConflict();
        result.interrupted = currentInterrupted();
        result.failureText = currentFailureText(
            "Server " + object.Request().GetAsString(field::kServer), object.AnswersEngineText());
    }
    return result;
}

ObjectLifeResult runDatabase(TDbBaseServer& object, const ObjectLifeSteps& steps,
                             std::chrono::milliseconds bound) {
    ObjectLifeResult result;
    const std::string command = object.Request().GetAsString(field::kServer);
    try {
        if (object.AnswerFromMemory()) {
            result.kind = update::kRead;
            result.outcome = ObjectOutcome::Read;
            return result;
        }
    } catch (...) {
        // Not answered from memory: read from the database below.
        object.Reply().Clear();
    }
    if (steps.memoryOnly) {
        result.outcome = ObjectOutcome::NotInMemory;
        return result;
    }
    object.SetWaitBound(bound);
    if (!object.AcquireConnections()) {
        object.ReleaseConnections();
        result.outcome = ObjectOutcome::NoConnections;
        result.unanswered = true;
        return result;
    }
    try {
        object.StartTransactions();
        if (steps.beforeExecute) steps.beforeExecute(object);
        object.Execute();
        result.kind = object.ReadsOnly() ? update::kRead : effectiveUpdateKind(object.UpdateKind());
        if (object.IsCancelled() || result.kind == update::kRead) {
            object.Rollback();
            object.ForgetKeptReplies();  // a commit of the object's own, if any
            result.outcome = ObjectOutcome::Read;
        } else {
            if (steps.beforeJournal) steps.beforeJournal(object);
            object.Push().SetAsString(field::kServer, command);
            object.Push().Code = reply::kPush;
            object.RecordPushForOtherProcesses();
            if (result.kind != update::kNoJournal) {
                result.entry = steps.journal ? steps.journal(object) : object.LogMessage();
            }
            object.Commit();
            result.outcome = ObjectOutcome::Committed;
            // Before the reply: no read that follows it is served from a
            // reply kept before the change (catalogue_replies.h).
            object.ForgetKeptReplies();
        }
    } catch (...) {
        result.outcome = currentNoAnswer() ? ObjectOutcome::NoConnections : ObjectOutcome::Failed;
        result.outcomeUnknown = currentCommitOutcomeUnknown();
        result.unanswered = currentUnanswered();
        result.outOfMemory = currentOutOfMemory();
        result.lockConflict = currentLockConflict();
        result.interrupted = currentInterrupted();
        result.failureText = currentFailureText("Server " + command, object.AnswersEngineText());
        object.Rollback();
        // A commit of the object's own may have come before the failure.
        object.ForgetKeptReplies();
        if (steps.afterRollback) {
            try {
                steps.afterRollback(object, result);
            } catch (const std::exception& e) {
                protocol::WriteDebugLog("Server " + command + ": " + e.what(), true);
            }
        }
        object.ReleaseConnections();
        return result;
    }
    if (result.outcome == ObjectOutcome::Committed && result.kind != update::kNoJournal) {
        // The data is committed with its journal row in the outbox: a move
        // to MESSAGE_LOG that fails is logged, and the company's next start
        // moves the row.
        try {
            object.CommitLog();
            if (result.entry.written() && result.entry.ID == 0)
                result.entry.ID = object.JournaledID(result.entry.UUID);
        } catch (const std::exception& e) {
            result.journalPending = true;
            protocol::WriteDebugLog("Server " + command + ": registro " + result.entry.UUID +
                                        " pendiente en JOURNAL_OUTBOX: " + e.what(),
                                    true);
        }
    }
    if (result.outcome == ObjectOutcome::Committed) {
        try {
            object.AfterCommit();
        } catch (const std::exception& e) {
            protocol::WriteDebugLog("Server " + command + ": tras confirmar: " + e.what(), true);
        }
    }
    object.ReleaseConnections();
    if (result.outcome == ObjectOutcome::Committed) refreshListedNames(object);
    return result;
}

}  // namespace

ObjectLifeResult runServerObject(TBaseServer& object, const ObjectLifeSteps& steps) {
    // Every call the object makes on a database server, its waits for a
    // transaction and its connects included, waits at most the request's
    // TimeOut for the answer (or the bound its caller gives).
    const std::chrono::milliseconds bound =
        steps.callBound ? *steps.callBound : requestTimeOut(object);
    server::db::CallBoundScope callBound(bound);
    if (auto* database = dynamic_cast<TDbBaseServer*>(&object))
        return runDatabase(*database, steps, bound);
    if (steps.memoryOnly) {
        ObjectLifeResult result;
        result.outcome = ObjectOutcome::NotInMemory;
        return result;
    }
    return runPlain(object);
}

std::unique_ptr<TBaseServer> createBoundObject(std::string_view command,
                                               ServerObjectBinding binding) {
    std::unique_ptr<TBaseServer> object = binding.context->registry.create(command);
    if (object) object->Bind(std::move(binding));
    return object;
}

std::string commitOutcomeUnknownText() {
    return protocol::utf8ToLatin1(
        "No se pudo confirmar si el cambio quedó guardado: la conexión con la base de datos se "
        "perdió al confirmarlo. Verifique antes de repetirlo.");
}

std::string databaseFailureText(const server::db::DbError& e) {
    using server::db::DbErrorKind;
    switch (e.kind()) {
        case DbErrorKind::TextTooLong:
            if (!e.parameter().empty() && e.limit() > 0) {
                return protocol::utf8ToLatin1("El campo " + e.parameter() + " admite hasta " +
                                              std::to_string(e.limit()) +
                                              " caracteres: el texto escrito es más largo.");
            }
            return protocol::utf8ToLatin1(
                "Un texto es más largo de lo que su campo admite; acórtelo y vuelva a intentar.");
        case DbErrorKind::UniqueViolation:
        case DbErrorKind::AlreadyExists:
            return "Ya existe un registro con esos datos.";
        case DbErrorKind::ForeignKey:
            return protocol::utf8ToLatin1(
                "El registro está relacionado con otros datos que lo impiden.");
        case DbErrorKind::LockConflict:
            return protocol::utf8ToLatin1(
                "Otro usuario está modificando los mismos datos; vuelva a intentar.");
        case DbErrorKind::ConnectionLost:
            if (e.commitOutcomeUnknown()) return commitOutcomeUnknownText();
            return protocol::utf8ToLatin1("No se pudo acceder a la base de datos.");
        case DbErrorKind::PoolTimeout:
            return protocol::utf8ToLatin1("No se pudo acceder a la base de datos.");
        case DbErrorKind::Other:
            break;
    }
    // The schema's own exceptions (raised by its triggers and procedures)
    // speak to the user; any other engine text stays in the debug log.
    if (e.isSchemaException()) return e.what();
    return protocol::utf8ToLatin1(
        "La base de datos no pudo completar la operación; el detalle quedó en el registro del "
        "servidor.");
}

std::string currentFailureText(std::string_view label, bool engineText) {
    try {
        throw;
    } catch (const server::db::DbError& e) {
        protocol::WriteDebugLog(std::string(label) + ": " + e.what(), true);
        // Whoever reads the engine's text is told first that the change may
        // be stored all the same.
        if (engineText && e.commitOutcomeUnknown())
            return commitOutcomeUnknownText() + " " + e.what();
        return engineText ? e.what() : databaseFailureText(e);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        protocol::WriteDebugLog(std::string(label) + ": excepcion desconocida", true);
        return kInternalError;
    }
}

}  // namespace server::core
