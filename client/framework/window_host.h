#pragma once
// TWindowHost: what the framework needs of the program's main window, so
// that the framework never includes it: where windows open (an MDI area
// whose children get a tab), the menu entries a folder of windows gives its
// work to, and the status bar's hint panel. The program hands its main
// window over with SetWindowHost; without a host (tests) windows open as
// top-level windows and menu entries go nowhere.
//
// Main thread only. The host is not owned; the program clears it before the
// main window goes.

#include <QString>
#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QWidget;

namespace client {

class TWindowHost {
  public:
    virtual ~TWindowHost() = default;

    // The widget that parents the windows it hosts.
    virtual QWidget* HostWidget() = 0;
    // The area whose children are the open windows.
    virtual QMdiArea* MdiArea() const = 0;
    // Makes the window an MDI child with a tab (freed when closed).
    virtual QMdiSubWindow* AddChild(QWidget* window) = 0;
    // Enables the menu entry named after its handler (for example
    // "AccionPaisesClick") and gives it its work.
    virtual void SetActionHandler(const QString& handler, std::function<void()> work) = 0;
    // Shows a text in the status bar's hint panel ("" clears it).
    virtual void ShowHint(const QString& text) = 0;
};

// Hands the host over (nullptr: none). While there is one, the long hint
// of the control under the mouse goes to its hint panel.
void SetWindowHost(TWindowHost* host);
TWindowHost* WindowHost();
// The host's widget, or nullptr without a host.
QWidget* HostWidget();
// A control's long hint: its status tip, else its tool tip (a tool button's
// action's), the part after "|" when the text has one.
QString LongHint(const QWidget* control);

}  // namespace client
