#pragma once
// TNotifiable: what the connection calls on a window's control object when
// a push or a progress report arrives, and ControlObjectList, the list of
// every live one. A control object adds itself to the list when it is built
// and removes itself when it is destroyed (ControlObjectEntry does both).
//
// Main thread only: the list has no lock, and the connection calls these
// operations only on the main thread.

#include <string>
#include <vector>

#include "protocol/client_server_message.h"

namespace client {

class TNotifiable {
  public:
    virtual ~TNotifiable() = default;
    // A push (reply code 0) that no named handler took.
    virtual void ServerNotification(protocol::TClientServerMessage& message) {}
    // The session's permission table was replaced (it already is when this runs).
    virtual void SecurityChanged() {}
    // A progress report (code 999) of one of this object's pending requests.
    virtual void ShowProgress(const std::string& text, double percent) {}
};

// Every live control object, in order of creation.
std::vector<TNotifiable*>& ControlObjectList();
bool IsLiveControlObject(const TNotifiable* object);

// Keeps an object in ControlObjectList for the holder's life.
class ControlObjectEntry {
  public:
    explicit ControlObjectEntry(TNotifiable* object);
    ~ControlObjectEntry();
    ControlObjectEntry(const ControlObjectEntry&) = delete;
    ControlObjectEntry& operator=(const ControlObjectEntry&) = delete;

  private:
    TNotifiable* m_object;
};

}  // namespace client
