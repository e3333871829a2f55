#pragma once
// A field the program puts the focus on comes with its whole text
// selected, as Tab leaves it, so what the user types first replaces what
// the field showed (the 0 of a new card's number, a loaded name, a
// default): a window or dialog opening on its first or named field, "Alta
// continua" back at the first field, an error that returns the user to
// another field than the one he was in. One watcher over the whole program
// does it, for every window and dialog, in every editor whose text is a
// line: text, mask, lookup, spin, number, currency, date and time editors,
// and the line of an editable combo.
//
// Left alone: a field the user clicked (the caret goes where he clicked,
// also when the click came before its window was active),
// the focus that Tab, Shift+Tab or Enter moves (Qt's own rule: a date
// editor selects its first part, a mask puts the caret at its first
// blank), the focus coming back to the field it left when its window is
// active again (another window, a message box, a list or a menu was in
// front: what the user was typing stays as he left it, also when the box
// said what is wrong with it), memos and grids.
//
// A memo passes Tab and Shift+Tab on as every field does (Enter in it is
// a new line): no tab character is typed into a memo's text.
//
// A container is never a place for the focus: a scroll area that holds a
// window's fields (an add window's frame, a grid window's detail panel)
// takes none, so Tab, Shift+Tab and Enter from the last field go on to the
// first (and back), a window opening gives it to its first field, and a
// window coming back from a list or box in front of it finds the field
// the user was in, never the frame around it.
//
// Main thread only.

class QWidget;

namespace client {

// Puts the watcher over the program's windows (once; later calls do
// nothing): the whole text selected, the containers kept out of the
// focus and the memos passing Tab on. Every table window does it when it
// is made; the program does it as it starts.
void SelectWholeTextOnProgramFocus();

// The program puts the focus on `field` as on a window's first field (the
// window opens, or opens again for the next row): it comes with its whole
// text selected, now or when its window is active, also when the field had
// the focus already.
void FocusField(QWidget* field);

// The field a focused widget stands for: a spin box's or a combo's own
// line editor stands for its box; none inside a grid (a cell editor).
QWidget* FieldOfFocus(QWidget* focus);

// Whether the field is the focus of its window, the window active or not
// (a value the program puts into it comes while a list or box it opened is
// still in front).
bool IsWindowFocus(const QWidget* field);

}  // namespace client
