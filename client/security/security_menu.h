#pragma once
// The main window's menu entries of the security windows: the password
// change, the security-item catalogue, users, user groups and the
// permission editor. Main thread only.

namespace client {
class TWindowHost;
}

namespace client::security {

void InstallSecurityActions(TWindowHost& host);

}  // namespace client::security
