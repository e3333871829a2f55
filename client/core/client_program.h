#pragma once
// The Client program's life: fixed formats, the splash, the connection
// (which ends the program with a message when no server is found), the main
// window, the login loop, the window loop, and on the way out LOGOUT and
// the connection closed. A lost connection is told to the user and ends
// the program. Main thread.

#include <functional>

namespace client {

class TMainForm;

// installWindows gives the main window's menu entries their windows (the
// program's table windows live above this library).
int RunClientProgram(int argc, char** argv,
                     const std::function<void(TMainForm&)>& installWindows = {});

}  // namespace client
