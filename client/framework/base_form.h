#pragma once
// TBaseForm: the base of every table window. It owns the window's
// controller (TControlObject) and frees it when the window is destroyed;
// closing asks the controller's OnCanClose, then stores the layout (unless
// the mode is 5). A window is either an MDI child of the main window (it
// then frees itself on close) or modal (the class operation that showed it
// reads the result and frees it). A window is never freed inside a modal
// loop (see CloseWindow).
//
// MDI children go to the program's window host (window_host.h); without
// one (tests) such windows are top-level windows.
//
// Main thread only.

#include <QDialog>
#include <memory>

class QMdiSubWindow;

namespace client {

class TControlObject;

class TBaseForm : public QDialog {
    Q_OBJECT

  public:
    explicit TBaseForm(QWidget* parent = nullptr);
    ~TBaseForm() override;
    TBaseForm(const TBaseForm&) = delete;
    TBaseForm& operator=(const TBaseForm&) = delete;

    TControlObject* ControlObject() const { return m_controlObject.get(); }
    // Takes the controller (the window now owns it).
    void SetControlObject(std::unique_ptr<TControlObject> controlObject);

    // Shows the window as an MDI child of the main window (or top-level
    // without one); it frees itself when closed, and the window active when
    // it opened (the one it was opened from) becomes active again.
    void ShowChild();
    // Runs the window modally; true when it closed with CloseResult 1. It
    // opens with the focus in its first field unless its opener put it
    // elsewhere (FocusFirstFieldUnlessChosen).
    bool RunModal();
    // A window that opens for typing takes the focus in its first field:
    // when its opener gave no control of it the focus, the first editor of
    // the controller's frame (of the window, without a frame) gets it.
    void FocusFirstFieldUnlessChosen();
    bool IsModalWindow() const { return m_modal; }
    // Closes through the controller's rules (OnCanClose, layout). While a
    // modal loop runs (NestedLoop: a dialog, a list, a box, a request's
    // wait), a window that agreed to close is hidden, its own dialogs are
    // rejected, and it is freed once no such loop runs (the code under the
    // loop may hold it); a modal window ends its own loop as always.
    void CloseWindow();
    // Whether the window has agreed to close (it is going).
    bool IsClosing() const { return m_closed; }
    // The window goes whatever the user does (released: its right withdrawn
    // or its row deleted elsewhere); set before the box that says so.
    void SetReleased() { m_released = true; }
    // Released or closing: replies and answers of dialogs change nothing here.
    bool IsGoing() const { return m_released || m_closed; }
    // The MDI sub-window holding this window, if any.
    QMdiSubWindow* SubWindow() const;

    // A window of its own (not an MDI child) fits the screen it opens on.
    void setVisible(bool visible) override;

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter that a field left alone moves on to the next control
    // (enter_moves_on.h); a window with an Enter of its own takes the key
    // before this.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool closing();
    // Rejects the dialogs shown with this window as their parent (a window
    // of ours among them closes without asking).
    void closeOwnDialogs();

    std::unique_ptr<TControlObject> m_controlObject;
    bool m_modal = false;
    bool m_closed = false;
    bool m_closeWaits = false;  // freed once no nested loop runs
    bool m_released = false;
};

// Places the window in the middle of the screen it is on (the primary one
// when it has none).
void CentreOnScreen(QWidget* window);

// Makes a top-level window, with its title bar and borders, no larger than
// the free area of the screen it is on (as far as its minimum size allows)
// and inside it, title bar included; a window not yet placed goes to the
// middle of the screen. Windows taller than the screen scroll inside
// (TFrmAMBase).
void FitToScreen(QWidget* window);

// Focuses the frame's enabled editor with the lowest tab order (line,
// combo, spin, date and time editors whose parents are visible and
// enabled); the window's first editor when the frame has none. Its text
// comes selected (FocusField).
void FocusFirstEdit(QWidget* window, QWidget* frame);

}  // namespace client
