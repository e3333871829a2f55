#pragma once
// Error boxes about what the user entered, and where he is once they are
// gone. A box that names a field (a required field left empty, a period
// that ends before it begins, a typed text a lookup finds nothing for, a
// value the field refuses) takes him to that field with its whole text
// selected, so what he types next replaces it; when it names the field he
// is in, he stays there with his text and caret as he left them, to
// correct it. A box about the record as a whole (the server refused it)
// brings him back to the field he was in, as he left it. The window's
// focus is never left nowhere: when that field is gone, hidden or
// disabled, or the user was in no field, the first field takes it.
//
// Main thread only.

class QString;
class QWidget;

namespace client {

// The error box `text` over `field`'s window; then the focus in `field`,
// its whole text selected unless the user was in it.
void ShowFieldError(const QString& text, QWidget* field);

// The error box `text` over `window`; then the focus back in the field
// that had the window's focus when the box came up (`frame`'s first field
// when none did).
void ShowRecordError(const QString& text, QWidget* window, QWidget* frame = nullptr);

}  // namespace client
