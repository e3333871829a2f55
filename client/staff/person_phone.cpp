// Person phones as a table of their own: owner, kind, number, extension and
// role.

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/persons_data.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

// The control names repeat the field names declared in the constructor below and must change
// together with them. The owner and the kind are chosen by lookup; number, extension and role are
// typed.
const TFrameClass TFrmDetallePERSON_PHONE{"TFrmDetallePERSON_PHONE", [](QWidget* parent) {
                                              TFrameBuilder b(parent, "TFrmDetallePERSON_PHONE");
                                              b.AddLookup("PERSON_NAME", "Propietario");
                                              b.AddLookup("PHONE_KIND_DESC", "Tipo de telefono");
                                              b.AddEdit("NUMBER", "Numero");
                                              b.AddEdit("INTERNAL", "Interno");
                                              b.AddEdit("PHONE_TYPE", "Tipo");
                                              return b.Frame();
                                          }};

// The owner and the kind are required by their hidden keys, not by the names shown. The two
// lookups do not depend on each other, so this table needs no parent filter like the one addresses
// have.
TControlObjectPERSON_PHONE::TControlObjectPERSON_PHONE() : TControlObject(kClassName) {
    DeclareTable(*this, {"PERSON_PHONE", "SI_PHONES", "Telefonos", "Modificar telefono",
                         "Agregar telefono", 1380, &TFrmDetallePERSON_PHONE});
    using field_flags::kDisplay;
    using field_flags::kEditable;
    AddKeyField("PERSON_UUID");
    // The prefix letters differ from the address table: here C is the owner and B the kind.
    AddField("PERSON_NAME", "Propietario", {}, 0, "C.NAME", kDisplay, 50, TFieldKind::Text);
    AddKeyField("PHONE_KIND_UUID");
    AddField("PHONE_KIND_DESC", "Tipo de telefono", {}, 0, "B.DESCRIPTION", kDisplay, 50,
             TFieldKind::Text);
    AddField("NUMBER", "Numero", {}, 0, "A.NUMBER", kEditable, 50, TFieldKind::Text);
    Require("PERSON_UUID", "Propietario");
    Require("PHONE_KIND_UUID", "Tipo de telefono");
    AddField("INTERNAL", "Interno", {}, 0, "A.INTERNAL", kEditable, 6, TFieldKind::Text);
    // One character. The phone dialog in persons_data.cpp offers A (Adicional) and L (Legal) for
    // the same field; here it is a plain edit.
    AddField("PHONE_TYPE", "Tipo", {}, 0, "A.PHONE_TYPE", kEditable, 1, TFieldKind::Text);
    // The owner is chosen in the persons' window (button, F4, or a typed
    // name that matches several).
    AddFindItem("PERSONS_INFO", "PERSONS_SEARCH", {}, 1, nullptr, &ClassOf<TControlObjectPERSONS>(),
                {"UUID", "NAME"}, {"PERSON_UUID", "PERSON_NAME"}, "PERSON_NAME");
    // Reply columns and target fields pair up by position: UUID goes to PHONE_KIND_UUID,
    // DESCRIPTION to PHONE_KIND_DESC.
    AddFindItem("PHONE_KINDS_INFO", "PHONE_KINDS_SEARCH", {}, 1, nullptr,
                &ClassOf<TControlObjectPHONE_KINDS>(), {"UUID", "DESCRIPTION"},
                {"PHONE_KIND_UUID", "PHONE_KIND_DESC"}, "PHONE_KIND_DESC");
}

}  // namespace client::staff
