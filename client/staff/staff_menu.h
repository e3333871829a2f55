#pragma once
// The main window's menu entries of the staff office: the address and
// phone catalogues (the districts have no entry), the employees, the
// schedule kinds and the staff catalogues, each opening its table's grid
// window, and the payroll-export setting (a new window each time).
// Main thread only.

namespace client {
class TWindowHost;
}

namespace client::staff {

void InstallCatalogueActions(TWindowHost& host);

}  // namespace client::staff
