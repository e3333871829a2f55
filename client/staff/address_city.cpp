// Cities: a name and the district they belong to (its state and country
// shown).

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

// The control names are the field names declared in the constructor below; a control renamed here
// alone no longer matches its field. State and country are plain labels, since they follow from
// the chosen district and are not entered.
const TFrameClass TFrmDetalleADDRESS_CITY{"TFrmDetalleADDRESS_CITY", [](QWidget* parent) {
                                              TFrameBuilder b(parent, "TFrmDetalleADDRESS_CITY");
                                              b.AddEdit("NAME", "Nombre");
                                              b.AddLookup("ADDRESS_DISTRICT_NAME", "Partido");
                                              b.AddLabel("ADDRESS_STATE_NAME", "Provincia");
                                              b.AddLabel("ADDRESS_COUNTRY_NAME",
                                                         QString::fromUtf8("País"));
                                              return b.Frame();
                                          }};

TControlObjectADDRESS_CITY::TControlObjectADDRESS_CITY() : TControlObject(kClassName) {
    DeclareTable(*this, {"ADDRESS_CITY", "SI_CITIES", "Ciudades", "Modificar ciudad",
                         "Agregar ciudad", 1410, &TFrmDetalleADDRESS_CITY});
    AddTextField("NAME", "Nombre", "A.NAME");
    Require("NAME");
    // This key is the link to the district; the district, state and country names below are text
    // shown for it.
    AddKeyField("ADDRESS_DISTRICT_UUID");
    AddField("ADDRESS_DISTRICT_NAME", "Partido", {}, 0, "B.NAME", field_flags::kDisplay, 50,
             TFieldKind::Text);
    AddField("ADDRESS_STATE_NAME", "Provincia", {}, 0, "C.NAME", field_flags::kDisplayReadOnly, 50,
             TFieldKind::Text);
    AddField("ADDRESS_COUNTRY_NAME", "País", {}, 0, "D.NAME", field_flags::kDisplayReadOnly, 50,
             TFieldKind::Text);
    // The two column lists pair up by position: UUID goes to ADDRESS_DISTRICT_UUID, NAME to
    // ADDRESS_DISTRICT_NAME, and state and country to their own fields. Add or drop a column at
    // the same place in both lists, or values land in the wrong fields.
    AddFindItem("ADDRESS_DISTRICT_INFO", "ADDRESS_DISTRICT_SEARCH", {}, 1,
                &TFrmDetalleADDRESS_DISTRICT, &ClassOf<TControlObjectADDRESS_DISTRICT>(),
                {"UUID", "NAME", "ADDRESS_STATE_NAME", "ADDRESS_COUNTRY_NAME"},
                {"ADDRESS_DISTRICT_UUID", "ADDRESS_DISTRICT_NAME", "ADDRESS_STATE_NAME",
                 "ADDRESS_COUNTRY_NAME"},
                "ADDRESS_DISTRICT_NAME");
}

}  // namespace client::staff
