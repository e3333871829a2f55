/*
 * Binds handler names used by the main window's menu to small lambdas on the host. Installing
 * opens nothing: a window appears when the host later runs the handler, and the four table entries
 * share one template that differs by control class and frame.
 */
#include "client/sites/sites_menu.h"

#include "client/framework/window_host.h"
#include "client/sites/backup_form.h"
#include "client/sites/remote_connection.h"
#include "client/sites/sites_tables.h"

namespace client::sites {

namespace {

template <class T>
void browseEntry(TWindowHost& host, const char* handler, const TFrameClass* frame) {
    // The lambda keeps the bare frame pointer, so the frame class must outlive the handler; the
    // callers pass namespace-level constants.
    host.SetActionHandler(QString::fromLatin1(handler),
                          [frame] { TControlObject::Browse(ClassOf<T>(), frame, -1, false); });
}

}  // namespace

void InstallSitesActions(TWindowHost& host) {
    browseEntry<TControlObjectBRANCHES>(host, "MnuBranchesClick", &TFrmDetalleBRANCHES);
    browseEntry<TControlObjectNODES>(host, "MnuNodesClick", &TFrmDetalleNODES);
    browseEntry<TControlObjectNODES_LINKS>(host, "MnuNodeConnectClick", &TFrmDetalleNODES_LINKS);
    browseEntry<TControlObjectPENDANT_MESSAGES>(host, "MnuPendantMessagesClick",
                                                &TFrmDetallePENDANT_MESSAGES);
    host.SetActionHandler(QStringLiteral("MnuBackupClick"), [] { TFrmBackup::Execute(); });
    host.SetActionHandler(QStringLiteral("MnuRemoteConnectionsClick"),
                          [] { TControlObjectCONEXION_REMOTA::StartRemoteConnection(); });
}

}  // namespace client::sites
