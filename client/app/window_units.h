#pragma once
// The program's folders of windows, in one list: each folder gives the main
// window's menu entries their windows through one entry point taking the
// window host (as client/staff/staff_menu.h does). A new folder of windows
// adds its line here and its library to QUILTERA_CLIENT_WINDOWS
// (client/CMakeLists.txt). Main thread.

namespace client {

class TWindowHost;

void InstallWindowUnits(TWindowHost& host);

}  // namespace client
