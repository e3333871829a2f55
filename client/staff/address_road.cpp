// Roads: a name and the district they belong to (its state and country
// shown).

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

// Same layout as the city's frame: name and district are entered, state and country are labels
// filled by the district lookup. The names must match the fields declared below.
const TFrameClass TFrmDetalleADDRESS_ROAD{"TFrmDetalleADDRESS_ROAD", [](QWidget* parent) {
                                              TFrameBuilder b(parent, "TFrmDetalleADDRESS_ROAD");
                                              b.AddEdit("NAME", "Nombre");
                                              b.AddLookup("ADDRESS_DISTRICT_NAME", "Partido");
                                              b.AddLabel("ADDRESS_STATE_NAME", "Provincia");
                                              b.AddLabel("ADDRESS_COUNTRY_NAME",
                                                         QString::fromUtf8("País"));
                                              return b.Frame();
                                          }};

TControlObjectADDRESS_ROAD::TControlObjectADDRESS_ROAD() : TControlObject(kClassName) {
    DeclareTable(*this, {"ADDRESS_ROAD", "SI_ROADS", "Calles", "Modificar calle", "Agregar calle",
                         1420, &TFrmDetalleADDRESS_ROAD});
    AddTextField("NAME", "Nombre", "A.NAME");
    Require("NAME");
    // The stored link is this district key; state and country are reached through the district and
    // have no key here.
    AddKeyField("ADDRESS_DISTRICT_UUID");
    AddField("ADDRESS_DISTRICT_NAME", "Partido", {}, 0, "B.NAME", field_flags::kDisplay, 50,
             TFieldKind::Text);
    // The prefixes differ from the cities' table: state and country are D.NAME and E.NAME here but
    // C.NAME and D.NAME there, so these lines cannot be copied between the two.
    AddField("ADDRESS_STATE_NAME", "Provincia", {}, 0, "D.NAME", field_flags::kDisplayReadOnly, 50,
             TFieldKind::Text);
    AddField("ADDRESS_COUNTRY_NAME", "País", {}, 0, "E.NAME", field_flags::kDisplayReadOnly, 50,
             TFieldKind::Text);
    // Picking a district fills four fields by position, from its UUID to the country's name, so
    // the two labels follow the district at once.
    AddFindItem("ADDRESS_DISTRICT_INFO", "ADDRESS_DISTRICT_SEARCH", {}, 1,
                &TFrmDetalleADDRESS_DISTRICT, &ClassOf<TControlObjectADDRESS_DISTRICT>(),
                {"UUID", "NAME", "ADDRESS_STATE_NAME", "ADDRESS_COUNTRY_NAME"},
                {"ADDRESS_DISTRICT_UUID", "ADDRESS_DISTRICT_NAME", "ADDRESS_STATE_NAME",
                 "ADDRESS_COUNTRY_NAME"},
                "ADDRESS_DISTRICT_NAME");
}

}  // namespace client::staff
