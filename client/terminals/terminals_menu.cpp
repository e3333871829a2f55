/*
 * Registers the handlers that open the terminals folder's windows, each under the name of its menu
 * action. Installing opens nothing: the opening calls sit inside the lambdas. These capture
 * nothing, so no handler keeps a reference to the host.
 */
#include "client/terminals/terminals_menu.h"

#include "client/framework/window_host.h"
#include "client/terminals/clock_config.h"
#include "client/terminals/monitor.h"
#include "client/terminals/processes.h"

namespace client::terminals {

void InstallTerminalActions(TWindowHost& host) {
    // The action is matched by this text, so a changed spelling here leaves the menu entry without
    // its handler.
    host.SetActionHandler(QStringLiteral("MnuClockConfigClick"), [] {
        TControlObject::Browse(ClassOf<TControlObjectMULTI_CLOCK_CONFIG>(),
                               &TFrmMULTI_CLOCK_CONFIG_CLASS, -1, false);
    });
    // Each use opens a new monitor.
    host.SetActionHandler(QStringLiteral("mnuMonitoreoDispositivosClick"),
                          [] { TfrmMonitoreoDispositivos::Open(); });
    // Each use opens a new loader too.
    host.SetActionHandler(QStringLiteral("mnuCargarDePenDriveClick"), [] {
        TControlObject::OpenForm(ClassOf<TControlObjectCARGA_PEN_DRIVE>(), nullptr, -1, true,
                                 false);
    });
}

}  // namespace client::terminals
