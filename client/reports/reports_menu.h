#pragma once
// The main window's menu entries of the reports folder: the punches of a
// day, the observations of an employee, the punch masks and the punch
// import and export. Main thread only.

namespace client {
class TWindowHost;
}

namespace client::reports {

void InstallReportActions(TWindowHost& host);

}  // namespace client::reports
