#pragma once
// The Client program's life: fixed formats, the splash, the connection
// (which ends the program with a message when no server is found), the main
// window, the login loop, the window loop, and on the way out LOGOUT and
// the connection closed. A lost connection is told to the user and ends
// the program. Main thread.

#include <QString>

#include "protocol/debug_log.h"

class QWidget;

namespace client {

// Qt's own texts in Spanish (standard buttons, file, print and page-setup
// dialogs, the print preview) and a Spanish default locale; false when
// Qt's Spanish translations are not installed (the texts stay English).
bool UseSpanishLanguage();

class TBaseClient;

// What the user reads when no server answered: the reason and the address
// that was tried.
QString NoServerText(const TBaseClient& connection);

// Shows the window and lets it paint before the caller blocks (at most
// half a second waiting for the window system).
void ShowAndPaint(QWidget& window);

// The debug log of the client: the switch DEBUGGING in ProgramIniFile()
// (its folder made when missing, so the switch's lines can be added there),
// the day files in the "log" folder of the user's data folder; nothing
// beside the executable. UseClientDebugLog installs it (at start-up, before
// the first trace).
protocol::DebugLogConfig ClientDebugLogConfig();
void UseClientDebugLog();

// The whole program; the menu entries get their windows from the folders
// of windows that window_units.cpp lists.
int RunClientProgram(int argc, char** argv);

}  // namespace client
