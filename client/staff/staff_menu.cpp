#include "client/staff/staff_menu.h"

#include "client/framework/window_host.h"
#include "client/staff/address_catalogues.h"

namespace client::staff {

namespace {

template <class T>
void browseEntry(TWindowHost& host, const char* handler, const TFrameClass& frame) {
    host.SetActionHandler(QString::fromLatin1(handler),
                          [&frame] { TControlObject::Browse(ClassOf<T>(), &frame, -1, false); });
}

}  // namespace

void InstallCatalogueActions(TWindowHost& m) {
    browseEntry<TControlObjectADDRESS_COUNTRY>(m, "AccionPaisesClick", TFrmDetalleADDRESS_COUNTRY);
    browseEntry<TControlObjectADDRESS_STATE>(m, "AccionProviciasClick", TFrmDetalleADDRESS_STATE);
    browseEntry<TControlObjectADDRESS_CITY>(m, "AccionCiudadesClick", TFrmDetalleADDRESS_CITY);
    browseEntry<TControlObjectADDRESS_ROAD>(m, "AccionCallesClick", TFrmDetalleADDRESS_ROAD);
    browseEntry<TControlObjectADDRESS_KINDS>(m, "AccionTiposDireccionClick",
                                             TFrmDetalleADDRESS_KINDS);
    browseEntry<TControlObjectPERSON_ADDRESS>(m, "AccionDomicilioClick", TFrmDetallePERSON_ADDRESS);
    browseEntry<TControlObjectPHONE_KINDS>(m, "AccionTiposTelefonoClick", TFrmDetallePHONE_KINDS);
    browseEntry<TControlObjectPERSON_PHONE>(m, "accionTelefonosClick", TFrmDetallePERSON_PHONE);
}

}  // namespace client::staff
