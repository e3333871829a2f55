#pragma once
// NestedLoop: while one lives, an event loop runs under the code of some
// window: a dialog, a list to choose from, a message box, a file or print
// dialog, a synchronous request. That code still holds the window (and its
// controller) on its stack, and the dialog may be the window's child, so a
// window asked to go meanwhile (its rights withdrawn, its row deleted
// elsewhere, its save answered) is freed only once no NestedLoop lives any
// more: the window defers its freeing with AfterNestedLoops.
//
// Every place that runs a modal loop from a window declares one for the
// loop's length (TBaseForm::RunModal, the message boxes, QueryServerSync,
// the file, colour, input and print dialogs).
//
// Main thread only.

#include <functional>

class QObject;

namespace client {

class NestedLoop {
  public:
    NestedLoop();
    ~NestedLoop();
    NestedLoop(const NestedLoop&) = delete;
    NestedLoop& operator=(const NestedLoop&) = delete;
};

// Whether a NestedLoop lives.
bool NestedLoopsRunning();

// Runs `action` once no NestedLoop lives: at once when none does, else from
// the event loop after the last one has gone (not in the middle of the code
// whose dialog just returned), and not at all when `context` has been
// destroyed by then. A loop that starts again before it runs puts it off
// until that one has ended too.
void AfterNestedLoops(QObject* context, std::function<void()> action);

}  // namespace client
