#pragma once
// Edit masks of text fields (an identification kind's mask applied to the
// identification number, say). A mask is stored as the settings and
// catalogues write it: the picture, then optionally ";" whether literals are
// saved and ";" the blank character ("00-00000000-0", "99.999.999;1;_"):
// "0" a digit that must be typed, "9" a digit that may be, "L"/"l" a letter
// that must/may be, "A"/"a" a letter or digit, "C"/"c" any character, "#" a
// digit or sign, ">" and "<" upper and lower case from there on, "<>" case
// kept, "\" the next character as it is; anything else is shown as it is.
//
// QtInputMask turns one into a QLineEdit input mask ("" for none);
// ApplyEditMask puts it on a line edit and types the edit's text again
// under it. A masked edit takes typed and pasted characters at its first
// blank whenever the caret was left past it (a click to the right of the
// blanks, a mask put on after the focus came in), so no key is dropped.
// MaskFill says how much of a masked edit is filled: an edit that is only
// partly filled is not saved. Main thread only, QtInputMask aside (pure).

#include <QString>
#include <cstdint>

class QLineEdit;

namespace client {

class TControlObject;
class TControlObjectField;

QString QtInputMask(const QString& editMask);

// Empties the edit, gives it the mask (none for an empty one: the edit then
// takes any length, which Save checks against its field) and puts text back
// in under it. Emits no signals.
void ApplyEditMask(QLineEdit& edit, const QString& editMask, const QString& text);

enum class TMaskFill : uint8_t {
    None,      // the edit has no mask
    Empty,     // every blank of the mask is still blank
    Partial,   // something typed, but the mask does not take it as complete
    Complete,  // the mask takes it
};
TMaskFill MaskFill(const QLineEdit& edit);

// The position of the first blank of a masked edit's input mask; -1 when
// the edit has no mask or no blank is left.
int FirstMaskBlank(const QLineEdit& edit);

// A field whose value is the edit mask of another (mask marker 1) puts
// that mask on the other field's edit, keeping what the edit holds; other
// fields are left alone. Called whenever such a field's value is set by a
// loaded record or lookup.
void ApplyFieldEditMask(const TControlObject& owner, const TControlObjectField& field);

}  // namespace client
