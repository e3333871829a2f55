#include "client/framework/field_box.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/field_focus.h"

namespace client {

namespace {

// A control the user enters or chooses a value in; not the scroll area
// of a frame or the window itself, which the focus can fall to when Tab
// leaves the last field.
bool isField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w);
}

bool takesFocus(const QWidget* field) {
    return field && isField(field) && field->isVisible() && field->isEnabled() &&
           field->focusPolicy() != Qt::NoFocus;
}

// Once the box is gone: the focus on the field the box named, its whole
// text selected when the user was elsewhere; else back on the field he was
// in, as he left it; else on the first field of the frame (of the window).
void focusAfterBox(QWidget* window, QWidget* frame, QWidget* named, QWidget* was) {
    if (!window || !window->isVisible()) return;
    if (takesFocus(named) && named != was) {
        FocusField(named);
    } else if (takesFocus(was)) {
        was->setFocus(Qt::OtherFocusReason);
    } else {
        FocusFirstEdit(window, frame && frame->isVisible() ? frame : nullptr);
    }
}

// The field that has the window's focus (the window active or not).
QWidget* fieldIn(QWidget* window) {
    return window ? FieldOfFocus(window->focusWidget()) : nullptr;
}

}  // namespace

void ShowFieldError(const QString& text, QWidget* field) {
    const QPointer<QWidget> named = field;
    const QPointer<QWidget> window = field ? field->window() : nullptr;
    const QPointer<QWidget> was = fieldIn(window);
    ShowError(text, window);
    focusAfterBox(window, nullptr, named, was);
}

void ShowRecordError(const QString& text, QWidget* window, QWidget* frame) {
    const QPointer<QWidget> own = window;
    const QPointer<QWidget> inFrame = frame;
    const QPointer<QWidget> was = fieldIn(window);
    ShowError(text, window);
    focusAfterBox(own, inFrame, nullptr, was);
}

}  // namespace client
