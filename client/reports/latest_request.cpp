#include "client/reports/latest_request.h"

#include "client/framework/control_object.h"
#include "client/net/base_client.h"

namespace client::reports {

TLatestRequest::TLatestRequest(TControlObject& owner, Answer answer)
    : m_owner(owner), m_answer(std::move(answer)) {}

void TLatestRequest::Ask(const std::string& command, int timeoutSeconds) {
    m_command = command;
    m_timeout = timeoutSeconds;
    m_wanted.Assign(client::RequestMessage(), true);
    client::RequestMessage().Clear();
    m_haveWanted = true;
    // The request on its way may have been answered from the state before
    // what made this one ask: this one goes once it answers.
    if (m_onItsWay) {
        m_askAgain = true;
        return;
    }
    send();
}

void TLatestRequest::Drop() {
    m_haveWanted = false;
    m_askAgain = false;
    m_wanted.Clear();
}

void TLatestRequest::Cancelled() {
    Drop();
    m_onItsWay = false;
}

void TLatestRequest::send() {
    m_askAgain = false;
    if (!m_haveWanted) return;
    protocol::TClientServerMessage& request = client::RequestMessage();
    request.Assign(m_wanted, false);
    // Set before sending: a request that cannot be written answers at once.
    m_onItsWay = true;
    m_owner.Send(
        m_command,
        [this](protocol::TClientServerMessage& sent, protocol::TClientServerMessage& reply) {
            answered(sent, reply, false);
        },
        [this](protocol::TClientServerMessage& sent, protocol::TClientServerMessage& reply) {
            answered(sent, reply, true);
        },
        m_timeout);
}

void TLatestRequest::answered(protocol::TClientServerMessage& request,
                              protocol::TClientServerMessage& reply, bool ok) {
    m_onItsWay = false;
    if (m_askAgain) {
        // Something was asked after this one was sent: its reply may be out
        // of date, and the state asked last is asked now.
        send();
        return;
    }
    if (!m_haveWanted) return;  // dropped meanwhile
    m_answer(request, reply, ok);
}

}  // namespace client::reports
