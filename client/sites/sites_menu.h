#pragma once
// The main window's menu entries of the multi-site windows: branches,
// nodes, links between nodes, pending messages, the remote connection with
// another node and the backup window. Main thread only.

namespace client {
class TWindowHost;
}

namespace client::sites {

void InstallSitesActions(TWindowHost& host);

}  // namespace client::sites
