/*
 * Rewrites the identity fields of a client's request in place, reading the session and the
 * companies without changing them.
 */
#include "server/core/engine/client_envelope.h"

#include "server/core/base/reply_texts.h"
#include "server/core/context/client.h"
#include "server/core/context/company_structures.h"

namespace server::core {

void stampClientEnvelope(protocol::TClientServerMessage& request, const TClient& session,
                         const TCompanyStructures& companies) {
    request.RemoveParam(field::kIsUpdate);
    request.RemoveParam(field::kChangeSession);
    request.RemoveParam(field::kChangeTimestamp);
    request.SetAsString(field::kSessionID, session.SessionID());
    const TCompanyStructure* company = session.Company();
    if (!company) company = companies.First();
    // With no company at all both fields are still written, as empty strings, so values the client
    // sent do not survive.
    request.SetAsString(field::kNodeUUID, company ? company->NodeUUID() : std::string());
    request.SetAsString(field::kBranchUUID, company ? company->BranchUUID() : std::string());
}

}  // namespace server::core
