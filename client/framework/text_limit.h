#pragma once
// Text limits of line edits. A QLineEdit cuts what is typed or pasted at
// its maxLength without a word; an editor instead lets the edit hold any
// text and refuses a longer one when the user confirms, naming the field:
// "El campo <name> admite hasta <n> caracteres: el texto escrito es más
// largo." The framework's editors check their fields this way; a plain
// dialog holds its edits' limits with HoldTextLimit and checks them with
// TextFitsLimit before it sends anything.
//
// Main thread.

#include <QString>

class QLineEdit;
class QWidget;

namespace client {

// The refusal of a text longer than `limit` in the field `name`.
QString TooLongTextMessage(const QString& name, int limit);

// The caption of the control's row in a form layout ("Motivo:" gives
// "Motivo"), or "" when the control stands in no labelled row.
QString FormLabelOf(QWidget* control);

// Keeps `limit` (> 0) as the edit's limit and lets the edit itself hold
// any text, so nothing typed or pasted is cut.
void HoldTextLimit(QLineEdit& edit, int limit);

// The limit HoldTextLimit keeps for the edit; 0 when none.
int HeldTextLimit(const QLineEdit& edit);

// True when the edit's text fits its held limit. Otherwise shows the
// refusal (the field named by its form label, else `fallbackName`) over
// the edit's window, gives the edit the focus and answers false.
bool TextFitsLimit(QLineEdit& edit, const QString& fallbackName = {});

}  // namespace client
