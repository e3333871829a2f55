#pragma once
// Enter moves on: in a window, Enter in a text, mask, lookup, combo, spin,
// currency, date or time editor, or on a check box, moves the focus to the
// next control as Tab does, so the next field's text comes selected as Tab
// leaves it and what is typed next replaces it.
//
// The editor takes the key first (a date being typed is finished, and one
// it refuses keeps the focus and the key); the window moves on only with
// an Enter that the editor left alone. A control that gives Enter a
// meaning of its own keeps it by taking the key: a memo, a grid and its
// cell editors, an editable combo (a search box), a lookup field whose
// returnPressed the window connected (a report's field that runs it). A
// window that gives Enter a meaning of its own overrides its key handler
// before the framework's.
//
// Enter on a focused button presses it, as Space does (the window's
// buttons are no default buttons: Enter in a field never presses one).
//
// Table windows (TBaseForm) have it; a dialog of another class installs
// TEnterMovesOn.
//
// Main thread only.

#include <QObject>

class QDialog;
class QKeyEvent;
class QWidget;

namespace client {

// Takes an Enter that reached `window` unhandled from its focused editor
// and moves the focus on as Tab does; true when it did. Any other key, a
// modified Enter (Ctrl+Enter is a shortcut) and an Enter of a control that
// keeps its own are left alone.
bool MoveOnAfterEnter(QWidget* window, QKeyEvent* event);

// Moves the focus from `from` to the next control of its window as Tab
// does (around to the first after the last).
void MoveOnAsTab(QWidget* from);

// Takes an Enter that reached `window` unhandled from a focused push or
// tool button and presses the button; true when the key was the button's.
// Check boxes and radio buttons are left alone (Enter moves on from them).
bool PressFocusedButton(QWidget* window, QKeyEvent* event);

// The same rule for a dialog that is no table window; owned by the dialog.
class TEnterMovesOn final : public QObject {
  public:
    explicit TEnterMovesOn(QDialog* dialog);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QDialog* m_dialog;
};

}  // namespace client
