#pragma once
// The main window's menu entries of the address and phone catalogues:
// each opens its table's grid window (the districts have no entry).
// Main thread only.

namespace client {
class TWindowHost;
}

namespace client::staff {

void InstallCatalogueActions(TWindowHost& host);

}  // namespace client::staff
