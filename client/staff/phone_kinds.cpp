// Phone kinds: a description per kind.

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

// The edit and the field added in the constructor below share the name DESCRIPTION, so a rename
// has to touch both. The builder runs only when it is called with a parent widget.
const TFrameClass TFrmDetallePHONE_KINDS{"TFrmDetallePHONE_KINDS", [](QWidget* parent) {
                                             TFrameBuilder b(parent, "TFrmDetallePHONE_KINDS");
                                             b.AddEdit("DESCRIPTION",
                                                       QString::fromUtf8("Descripción"));
                                             return b.Frame();
                                         }};

TControlObjectPHONE_KINDS::TControlObjectPHONE_KINDS() : TControlObject(kClassName) {
    DeclareTable(
        *this, {"PHONE_KINDS", "SI_PHONE_TYPES", "Tipos de telefonos", "Modificar tipo de telefono",
                "Agregar tipo de telefono", 1370, &TFrmDetallePHONE_KINDS});
    AddTextField("DESCRIPTION", "Descripción");
    // The name must be that of the field added just above; a phone kind has no other field here to
    // tell it apart.
    Require("DESCRIPTION");
}

}  // namespace client::staff
