#include "client/framework/field_box.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/field_focus.h"

namespace client {

namespace {

bool takesFocus(const QWidget* field) {
    return field && field->isVisible() && field->isEnabled() && field->focusPolicy() != Qt::NoFocus;
}

// Once the box is gone: the focus on `field` (its text selected when the
// box named it), else on the first field of the frame (of the window).
void focusAfterBox(QWidget* window, QWidget* frame, QWidget* field, bool named) {
    if (!window || !window->isVisible()) return;
    if (takesFocus(field)) {
        if (named) {
            FocusField(field);
        } else {
            // Back where the user was: his text and caret as he left them.
            field->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    FocusFirstEdit(window, frame && frame->isVisible() ? frame : nullptr);
}

}  // namespace

void ShowFieldError(const QString& text, QWidget* field) {
    const QPointer<QWidget> target = field;
    const QPointer<QWidget> window = field ? field->window() : nullptr;
    ShowError(text, window);
    focusAfterBox(window, nullptr, target, true);
}

void ShowRecordError(const QString& text, QWidget* window, QWidget* frame) {
    const QPointer<QWidget> own = window;
    const QPointer<QWidget> inFrame = frame;
    const QPointer<QWidget> was = window ? FieldOfFocus(window->focusWidget()) : nullptr;
    ShowError(text, window);
    focusAfterBox(own, inFrame, was, false);
}

}  // namespace client
