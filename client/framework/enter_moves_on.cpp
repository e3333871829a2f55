#include "client/framework/enter_moves_on.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

#include "client/framework/field_focus.h"

namespace client {

namespace {

// The editor whose Enter moves on, for the focused widget (a spin box's or
// a combo's own line editor stands for its box); none for any other
// control, and none inside a grid (a cell being edited ends with Enter).
QWidget* editorOf(QWidget* focus) {
    QWidget* editor = FieldOfFocus(focus);
    if (!editor) return nullptr;
    if (auto* box = qobject_cast<QComboBox*>(editor)) return box->isEditable() ? nullptr : box;
    if (qobject_cast<QLineEdit*>(editor) || qobject_cast<QAbstractSpinBox*>(editor) ||
        qobject_cast<QCheckBox*>(editor))
        return editor;
    return nullptr;
}

// The control Tab goes to from `from` inside `window`: the next one along
// the focus chain that takes the focus by Tab, is enabled and shown, and
// is not a part of `from` (a spin box's line editor); around to the first
// after the last.
QWidget* nextControl(QWidget* window, QWidget* from) {
    for (QWidget* next = from->nextInFocusChain(); next && next != from;
         next = next->nextInFocusChain()) {
        QWidget* taker = next;
        while (taker->focusProxy()) taker = taker->focusProxy();
        if (taker == from || from->isAncestorOf(taker) || !window->isAncestorOf(next)) continue;
        if ((taker->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
        if (!next->isEnabled() || !taker->isEnabled() || !next->isVisibleTo(window)) continue;
        return next;
    }
    return nullptr;
}

}  // namespace

void MoveOnAsTab(QWidget* from) {
    if (!from) return;
    if (QWidget* next = nextControl(from->window(), from)) next->setFocus(Qt::TabFocusReason);
}

bool PressFocusedButton(QWidget* window, QKeyEvent* event) {
    if (!window || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) return false;
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    if (!button || !window->isAncestorOf(button) || qobject_cast<QCheckBox*>(button) ||
        qobject_cast<QRadioButton*>(button))
        return false;
    event->accept();
    if (button->isEnabled()) button->click();
    return true;
}

bool MoveOnAfterEnter(QWidget* window, QKeyEvent* event) {
    if (!window || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) return false;
    if (event->modifiers() & ~Qt::KeypadModifier) return false;
    if (PressFocusedButton(window, event)) return true;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !window->isAncestorOf(focus)) return false;
    QWidget* editor = editorOf(focus);
    if (!editor) return false;
    if (QWidget* next = nextControl(window, editor)) next->setFocus(Qt::TabFocusReason);
    event->accept();
    return true;
}

TEnterMovesOn::TEnterMovesOn(QDialog* dialog) : QObject(dialog), m_dialog(dialog) {
    dialog->installEventFilter(this);
}

bool TEnterMovesOn::eventFilter(QObject* watched, QEvent* event) {
    // The key reaches the dialog only when its control left it alone.
    if (watched == m_dialog && event->type() == QEvent::KeyPress &&
        MoveOnAfterEnter(m_dialog, static_cast<QKeyEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

}  // namespace client
