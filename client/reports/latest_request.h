#pragma once
// TLatestRequest: the answer to what a window asked last is what it shows.
// A window that asks again while its request is on its way (a date stepped
// with the keys, a push, a save) gets one request on its way at a time:
// what is asked meanwhile is kept (the last of it) and asked once the one
// on its way answers, and that answer is dropped. A reply reaches the
// window's handler only when nothing was asked after it was sent, so it
// answers the state asked last; replies never overtake each other, and no
// request is folded into an equal one still waiting (an owner's identical
// request is not sent twice, base_client.h), however the keys go.
//
// Owned by its controller, whose requests it sends (TControlObject::Send,
// so a reply after the window went reaches nothing). Main thread only.

#include <functional>
#include <string>

#include "protocol/client_server_message.h"

namespace client {
class TControlObject;
}

namespace client::reports {

class TLatestRequest {
  public:
    // The answer to the state asked last: the request as sent, its reply,
    // and whether the reply code was success.
    using Answer = std::function<void(protocol::TClientServerMessage& request,
                                      protocol::TClientServerMessage& reply, bool ok)>;

    TLatestRequest(TControlObject& owner, Answer answer);
    TLatestRequest(const TLatestRequest&) = delete;
    TLatestRequest& operator=(const TLatestRequest&) = delete;

    // Asks `command` with the connection's request message as it stands
    // now (it is taken: the message is cleared). With a request on its way,
    // it is asked once that one has answered.
    void Ask(const std::string& command, int timeoutSeconds);
    // Nothing is to be shown until asked again: the reply on its way is
    // dropped and what was kept is not asked.
    void Drop();
    // The owner's requests were cancelled (their callbacks never run):
    // nothing is on its way, nothing kept.
    void Cancelled();
    bool OnItsWay() const { return m_onItsWay; }

  private:
    void send();
    void answered(protocol::TClientServerMessage& request, protocol::TClientServerMessage& reply,
                  bool ok);

    TControlObject& m_owner;
    Answer m_answer;
    std::string m_command;
    int m_timeout = 0;
    protocol::TClientServerMessage m_wanted;  // the request asked last
    bool m_haveWanted = false;
    bool m_onItsWay = false;
    bool m_askAgain = false;  // asked since the request on its way was sent
};

}  // namespace client::reports
