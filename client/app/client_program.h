#pragma once
// The Client program's life: fixed formats, the splash, the connection
// (which ends the program with a message when no server is found), the main
// window, the login loop, the window loop, and on the way out LOGOUT and
// the connection closed. A lost connection is told to the user and ends
// the program. Main thread.

namespace client {

// The whole program; the menu entries get their windows from the folders
// of windows that window_units.cpp lists.
int RunClientProgram(int argc, char** argv);

}  // namespace client
