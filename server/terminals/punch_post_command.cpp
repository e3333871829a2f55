/*
 * Checks a client's punch request, rebuilds it as a new message and runs that through the engine
 * before replying. Only the fields named here are carried over, so anything else in the request
 * does not reach the punch command. The UUID in the reply comes from that command's answer, not
 * from the message built here.
 */
#include "server/terminals/punch_post_command.h"

#include "protocol/ascii.h"
#include "protocol/checked_number.h"
#include "protocol/identifiers.h"
#include "protocol/message_fields.h"
#include "server/core/context/client.h"
#include "server/core/context/server_context.h"
#include "server/core/engine/process_manager.h"

namespace server::terminals {

namespace field = server::core::field;
namespace reply = server::core::reply;

void TServerObjectMULTI_CLOCK_POST_EVENT::Execute() {
    protocol::TClientServerMessage& request = Request();
    request.SetDefaultDescription("Alta de Fichada");
    server::core::TCompanyStructure* company = Company();
    server::core::TProcessManager* engine = Context().engine;
    if (!company || !engine) RaiseError(reply::kFailed, "No hay compania para grabar fichadas.");

    // Any value other than "T" after trimming, an empty one included, is treated as a punch
    // entered by hand.
    const bool terminalPunch = protocol::trimWhitespace(request.GetAsString("REAL_RECORD")) == "T";
    protocol::TClientServerMessage punch;
    punch.SetAsString(field::kServer, "EMPLOYEE_ACCESSES_ADD");
    punch.SetAsBoolean("AVOID_DUPLICATES", true);
    std::string uuid = request.GetAsString("UUID");
    // The client's UUID is kept only when a change session came with it; a UUID sent alone is
    // replaced by a new one.
    if (request.GetAsString(field::kChangeSession).empty() || uuid.empty()) {
        uuid = protocol::CreateUUID();
    }
    punch.SetAsString("UUID", uuid);
    punch.SetAsString("REAL_ACCESS", terminalPunch ? "T" : "F");
    if (terminalPunch) {
        punch.SetAsDateTime("ACCESS_DATETIME", request.GetAsDateTime("ACCESS_DATETIME"));
    } else {
        punch.SetAsDateTime("ACCESS_DATETIME_DATE", request.GetAsDateTime("ACCESS_DATETIME_DATE"));
        punch.SetAsDateTime("ACCESS_DATETIME_TIME", request.GetAsDateTime("ACCESS_DATETIME_TIME"));
    }
    // Both numbers are checked before GetAsInteger reads them, so a missing or unreadable one ends
    // the request with the field's name in the error.
    for (const char* name : {"RECORD_NUMBER", "CLOCK_NUMBER"}) {
        if (!protocol::int32Param(request, name))
            RaiseError(reply::kFailed, protocol::badNumberText(name));
    }
    punch.SetAsInteger("CARD_NUMBER", request.GetAsInteger("RECORD_NUMBER"));
    punch.SetAsInteger("CLOCK_NUMBER", request.GetAsInteger("CLOCK_NUMBER"));
    punch.SetAsString("ANOMALY_UUID", request.GetAsString("ANOMALY_UUID"));
    // The request's own value is used only when there is no session object.
    punch.SetAsString(field::kChangeSession, Session()
                                                 ? Session()->SessionID()
                                                 : request.GetAsString(field::kChangeSession));
    punch.SetAsDateTime(field::kChangeTimestamp, protocol::DateTime::now());
    punch.SetAsString("STATUS", "A");
    punch.SetDefaultDescription("Alta de Fichada");

    protocol::TClientServerMessage stored;
    // Runs to its end before the next line, so `stored` can be read straight away.
    if (!engine->ExecuteSync(punch, &stored, *company)) {
        // The punch command has written its reason to the debug log.
        RaiseError(reply::kNotWritten, "No se ha podido agregar el registro.");
    }
    Reply().SetAsString("UUID", stored.GetAsString("UUID"));
    Reply().Code = reply::kSuccess;
}

}  // namespace server::terminals
