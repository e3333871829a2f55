#pragma once
// A window's own Alt keys come before the main menu's: in a window shown in
// the main window's area, Alt and the letter one of its buttons underlines
// ("&Abrir" of the employee's photo) presses that button, also where a
// title of the main menu underlines the same letter ("&Archivo"), which Qt
// would otherwise take as the same key of one window and open. A letter the
// window does not underline, or underlines on more than one button, is left
// to Qt (the main menu opens as before). One watcher over the program.
//
// Main thread only.

namespace client {

// Puts the watcher over the program (once; later calls do nothing). Every
// table window does it when it is made.
void OwnMnemonicsFirst();

}  // namespace client
