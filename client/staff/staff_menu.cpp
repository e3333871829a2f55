/*
 * Ties named actions of the main window to the grid windows of the staff tables.
 * InstallCatalogueActions is run on a window host and gives it one handler per menu entry; a table
 * window is built when its handler runs, not before. The same call registers an opener under
 * EMPLOYEE_ACCESS, through which another window can open a punch without knowing its controller
 * class or frame.
 */
#include "client/staff/staff_menu.h"

#include "client/framework/client_helpers.h"
#include "client/framework/control_object_params.h"
#include "client/framework/window_host.h"
#include "client/framework/window_openers.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/employees.h"
#include "client/staff/payroll_settings.h"
#include "client/staff/schedule_kinds.h"
#include "client/staff/staff_catalogues.h"

namespace client::staff {

namespace {

// The controller class comes in as T and the frame as an object, so an entry with a mismatched
// pair still compiles; check both names when adding one.
template <class T>
void browseEntry(TWindowHost& host, const char* handler, const TFrameClass& frame) {
    // The handler keeps a reference to the frame class and uses it on a later click, so the object
    // passed in must outlive the host's handlers. A temporary would dangle.
    host.SetActionHandler(QString::fromLatin1(handler),
                          [&frame] { TControlObject::Browse(ClassOf<T>(), &frame, -1, false); });
}

}  // namespace

// A punch opened from another folder's window (the attendance report): the
// punch of UUID modified, else a new one with the given values; modal, so
// the caller reads the result after it closed.
static void openPunch(const QVariantMap& arguments) {
    std::string out;
    const QString uuid = arguments.value(QStringLiteral("UUID")).toString();
    // A missing UUID key gives an invalid QVariant, whose text is empty, so it is treated like an
    // empty UUID: both lead to a new punch.
    if (!uuid.isEmpty()) {
        TControlObject::Edit(ClassOf<TControlObjectEMPLOYEE_ACCESSES>(),
                             &TFrmDetalleEMPLOYEE_ACCESSES, toWire(uuid), &out, true);
        return;
    }
    // New is not handed the values, so they are left in the pending parameters before it is
    // called. Clearing first keeps values of an earlier use out of this punch.
    TControlObjectParams& pending = TControlObjectParams::Pending();
    pending.Clear();
    for (const char* name :
         {"EMPLOYEE_UUID", "NAME", "CARD_NUMBER", "ACCESS_DATETIME_DATE", "ACCESS_DATETIME_TIME"}) {
        const QString key = QString::fromLatin1(name);
        // A key the caller left out is skipped instead of being added as an empty value.
        if (arguments.contains(key)) pending.Add(name, arguments.value(key));
    }
    TControlObject::New(ClassOf<TControlObjectEMPLOYEE_ACCESSES>(), &TFrmDetalleEMPLOYEE_ACCESSES,
                        true, &out);
}

// The action names are plain strings the compiler cannot check. Keep their spelling and mixed
// case, as in AccionProviciasClick or accionTelefonosClick, unless the name is changed on the
// menu's side too.
void InstallCatalogueActions(TWindowHost& m) {
    RegisterWindowOpener(QStringLiteral("EMPLOYEE_ACCESS"), openPunch);
    browseEntry<TControlObjectADDRESS_COUNTRY>(m, "AccionPaisesClick", TFrmDetalleADDRESS_COUNTRY);
    browseEntry<TControlObjectADDRESS_STATE>(m, "AccionProviciasClick", TFrmDetalleADDRESS_STATE);
    browseEntry<TControlObjectADDRESS_CITY>(m, "AccionCiudadesClick", TFrmDetalleADDRESS_CITY);
    browseEntry<TControlObjectADDRESS_ROAD>(m, "AccionCallesClick", TFrmDetalleADDRESS_ROAD);
    browseEntry<TControlObjectADDRESS_KINDS>(m, "AccionTiposDireccionClick",
                                             TFrmDetalleADDRESS_KINDS);
    browseEntry<TControlObjectPERSON_ADDRESS>(m, "AccionDomicilioClick", TFrmDetallePERSON_ADDRESS);
    browseEntry<TControlObjectPHONE_KINDS>(m, "AccionTiposTelefonoClick", TFrmDetallePHONE_KINDS);
    browseEntry<TControlObjectPERSON_PHONE>(m, "accionTelefonosClick", TFrmDetallePERSON_PHONE);

    browseEntry<TControlObjectEMPLOYEES>(m, "mnuEmpleadosClick", TFrmDetalleEMPLOYEES);
    browseEntry<TControlObjectEMPLOYEE_CARDS>(m, "MnuTarjetaClick", TFrmDetalleEMPLOYEE_CARDS);
    browseEntry<TControlObjectEMPLOYEE_GROUPS>(m, "MnuGruposEmpleadosClick",
                                               TFrmDetalleEMPLOYEE_GROUPS);
    browseEntry<TControlObjectSECTOR>(m, "mnuSectoresClick", TFrmDetalleSECTOR);
    browseEntry<TControlObjectTipoHorario>(m, "mnuTiposHorariosClick", TFrmDetalleTipoHorario);
    browseEntry<TControlObjectEMPLOYEE_ACCESSES>(m, "mnuFichadasClick",
                                                 TFrmDetalleEMPLOYEE_ACCESSES);
    browseEntry<TControlObjectANOMALIES>(m, "MnuAnomaliasClick", TFrmDetalleANOMALIES);
    browseEntry<TControlObjectFEEDING>(m, "mnuRefrigeriosClick", TFrmDetalleFEEDING);
    browseEntry<TControlObjectEMPLOYEE_FURLOUGHS>(m, "MnuEmployeeFurloughsClick",
                                                  TFrmDetalleEMPLOYEE_FURLOUGHS);
    browseEntry<TControlObjectEMPLOYEE_OBSERVATIONS>(m, "MnuObservacionesClick",
                                                     TFrmDetalleEMPLOYEE_OBSERVATIONS);
    browseEntry<TControlObjectEMPLOYEE_OBSERVATIONS_KINDS>(m, "MnuTiposObservacionesClick",
                                                           TFrmDetalleEMPLOYEE_OBSERVATIONS_KINDS);
    browseEntry<TControlObjectHOLIDAYS>(m, "MnuHolidaysClick", TFrmDetalleHOLIDAYS);
    browseEntry<TControlObjectHOLIDAYS_YEAR>(m, "MnuHolidaysYearClick", TFrmDetalleHOLIDAYS_YEAR);
    browseEntry<TControlObjectTICKET>(m, "mnuTicketClick", TFrmDetalleTICKET);
    // This entry goes through OpenForm instead of Browse and passes no frame class, so browseEntry
    // does not fit it.
    m.SetActionHandler(QStringLiteral("MnuSueldosClick"), [] {
        TControlObject::OpenForm(ClassOf<TControlObjectSUELDOS_CONFIG>(), nullptr, -1, true, false);
    });
}

}  // namespace client::staff
