#pragma once
// The keyboard's place is seen on every control it can rest on: a focused
// push button, tool button, check box or radio button carries a mark of
// the palette's highlight colour (a frame inside the button, a frame
// around the box and its caption), however the focus came there (Tab,
// Enter, the program or a click), in every window and dialog of the
// program. The editors show their caret already.
//
// One style over the program: a proxy of the style the program runs with
// that draws the mark after the control.
//
// Main thread only.

namespace client {

// Puts the marks over the program (once; later calls do nothing). The
// program does it as it starts, every table window when it is made.
void ShowFocusMarks();

}  // namespace client
