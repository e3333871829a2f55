#pragma once
// TControlObjectParams: the values the next window that opens must start
// with. Whoever opens a window (an employee's "add access" action, say)
// fills the one process-wide slot first; the new window applies it once it
// is open (and again after each save of a continuous add) and empties it.
//
// Main thread only, like every window.

#include <QVariant>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace client {

class TControlObject;

struct TControlObjectParam {
    std::string Name;
    QVariant Value;
    bool ReadOnly = false;
};

class TControlObjectParams {
  public:
    // The process-wide slot.
    static TControlObjectParams& Pending();

    void Add(const std::string& name, const QVariant& value, bool readOnly = false);
    bool Empty() const;
    void Clear();

    std::vector<TControlObjectParam> Params;
    // A control of the new window, found by name and handed to OnApplied.
    std::string ComponentName;
    // A lookup of the new window (by its info command) that loads this key.
    std::string LookupInfoCommand;
    std::string LookupKey;
    std::function<void(TControlObject&, QWidget* component)> OnApplied;
};

// Applies the pending parameters to the controller's window and empties the
// slot; nothing when none are pending.
void ApplyPendingParams(TControlObject& controller);

}  // namespace client
