#pragma once
// The main window's menu entries of the terminals folder: the terminal
// configuration ("Relojes (Equipos)"), the live monitor and the punch
// files of a USB stick. Main thread only.

namespace client {
class TWindowHost;
}

namespace client::terminals {

void InstallTerminalActions(TWindowHost& host);

}  // namespace client::terminals
