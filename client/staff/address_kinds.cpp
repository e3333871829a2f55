// Address kinds: a description per kind.

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

// The edit is named DESCRIPTION like the field declared below; that shared name ties the control
// to the field.
const TFrameClass TFrmDetalleADDRESS_KINDS{"TFrmDetalleADDRESS_KINDS", [](QWidget* parent) {
                                               TFrameBuilder b(parent, "TFrmDetalleADDRESS_KINDS");
                                               b.AddEdit("DESCRIPTION",
                                                         QString::fromUtf8("Descripción"));
                                               return b.Frame();
                                           }};

TControlObjectADDRESS_KINDS::TControlObjectADDRESS_KINDS() : TControlObject(kClassName) {
    DeclareTable(*this, {"ADDRESS_KINDS", "SI_ADDRESSES_TYPES", "Tipos de dirección",
                         "Modificar tipo de dirección", "Agregar tipo de dirección", 1350,
                         &TFrmDetalleADDRESS_KINDS});
    AddTextField("DESCRIPTION", "Descripción");
    // The description is the single field declared for a kind, so it is required: without it
    // nothing on screen would tell one kind from another.
    Require("DESCRIPTION");
}

}  // namespace client::staff
