// The login gate.

#include "server/app/net/login_gate.h"

#include <array>

#include "protocol/latin1.h"
#include "server/core/context/company_structures.h"
#include "server/core/base/reply_texts.h"

namespace server::app {

namespace {

// Commands of the pre-login list that still need a logged-in session.
bool NeedsLogin(std::string_view upper) {
    static constexpr std::array<std::string_view, 5> kNames = {"SQL_OPEN", "SQL_EXEC", "SQL_COMMIT",
                                                               "SQL_ROLLBACK", "EXEUPD_PUT"};
    for (std::string_view name : kNames) {
        if (name == upper) return true;
    }
    return false;
}

protocol::TClientServerMessage Refusal(const protocol::TClientServerMessage& request,
                                       const std::string& text) {
    protocol::TClientServerMessage reply;
    reply.SetAsString(server::core::field::kErrorMsg, text);
    reply.Code = server::core::reply::kNotLoggedIn;
    reply.SetAsInteger(server::core::field::kRequestID,
                       request.GetAsInteger(server::core::field::kRequestID));
    return reply;
}

}  // namespace

bool PassesLoginGate(bool loggedIn, std::string_view command,
                     const server::core::TCompanyStructures& companies) {
    if (loggedIn) return true;
    const std::string upper = protocol::upperLatin1(command);
    if (upper == "LOGIN" || upper == "SYSTEM_INFO") return true;
    if (NeedsLogin(upper)) return false;
    const server::core::TCompanyStructure* first = companies.First();
    return first && first->AllowedBeforeLogin(upper);
}

protocol::TClientServerMessage NotLoggedInReply(const protocol::TClientServerMessage& request) {
    return Refusal(request, server::core::UserNotLoggedInText(
                                request.GetAsString(server::core::field::kServer)));
}

protocol::TClientServerMessage NodeNotLoggedInReply(const protocol::TClientServerMessage& request) {
    return Refusal(request, server::core::NodeNotLoggedInText(
                                request.GetAsString(server::core::field::kServer)));
}

}  // namespace server::app
