/*
 * Hands one window host to the install function of each listed folder, in the order of kUnits:
 * staff, reports, security, terminals, then sites. A new entry must have the same signature to fit
 * the array.
 */
#include "client/app/window_units.h"

#include "client/framework/window_host.h"
#include "client/reports/reports_menu.h"
#include "client/security/security_menu.h"
#include "client/sites/sites_menu.h"
#include "client/staff/staff_menu.h"
#include "client/terminals/terminals_menu.h"

namespace client {

void InstallWindowUnits(TWindowHost& host) {
    using Unit = void (*)(TWindowHost&);
    static constexpr Unit kUnits[] = {
        staff::InstallCatalogueActions,   reports::InstallReportActions,
        security::InstallSecurityActions, terminals::InstallTerminalActions,
        sites::InstallSitesActions,
    };
    for (Unit install : kUnits) install(host);
}

}  // namespace client
