// Countries: a name and a default state, whose default district and city
// are shown beside it.

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/address_tree_lookups.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

// The default state is the one lookup; district and city are labels because picking a state brings
// its own defaults for both.
const TFrameClass TFrmDetalleADDRESS_COUNTRY{"TFrmDetalleADDRESS_COUNTRY", [](QWidget* parent) {
                                                 TFrameBuilder b(parent,
                                                                 "TFrmDetalleADDRESS_COUNTRY");
                                                 b.AddEdit("NAME", "Nombre");
                                                 b.AddLookup("DEFAULT_STATE_NAME", "Provincia");
                                                 b.AddLabel("DEFAULT_DISTRICT_NAME", "Partido");
                                                 b.AddLabel("DEFAULT_CITY_NAME", "Ciudad");
                                                 return b.Frame();
                                             }};

TControlObjectADDRESS_COUNTRY::TControlObjectADDRESS_COUNTRY() : TControlObject(kClassName) {
    DeclareTable(*this, {"ADDRESS_COUNTRY", "SI_COUNTRIES", "Paises", "Modificar país",
                         "Agregar país", 1390, &TFrmDetalleADDRESS_COUNTRY});
    AddTextField("NAME", "Nombre", "A.NAME");
    Require("NAME");
    // This key links the country to its default state; the three names that follow are text shown
    // beside it.
    AddKeyField("DEFAULT_STATE_UUID");
    AddField("DEFAULT_STATE_NAME", "Provincia", {}, 0, "B.NAME", field_flags::kDisplay, 50,
             TFieldKind::Text);
    AddField("DEFAULT_DISTRICT_NAME", "Partido", {}, 0, "C.NAME", field_flags::kDisplay, 50,
             TFieldKind::Text);
    AddField("DEFAULT_CITY_NAME", "Ciudad", {}, 0, "D.NAME", field_flags::kDisplay, 50,
             TFieldKind::Text);
    // No frame or class is given because FindItemAction below names them. The lists pair by
    // position, so a picked state also refills the district and city labels.
    AddFindItem(
        "ADDRESS_STATE_INFO", "ADDRESS_STATE_SEARCH", {}, 1, nullptr, nullptr,
        {"UUID", "NAME", "DEFAULT_DISTRICT_NAME", "DEFAULT_CITY_NAME"},
        {"DEFAULT_STATE_UUID", "DEFAULT_STATE_NAME", "DEFAULT_DISTRICT_NAME", "DEFAULT_CITY_NAME"},
        "DEFAULT_STATE_NAME");
}

// There is one lookup here, so the index is passed on untested. The empty parent field makes
// RunOwnLookup take CurrentUUID: for a country with key K, Find lists states whose
// ADDRESS_COUNTRY_UUID is K, New presets K in the state's country lookup, and Modify opens the
// state held in DEFAULT_STATE_UUID with that lookup locked.
void TControlObjectADDRESS_COUNTRY::FindItemAction(int index, TFindItemAction kind) {
    // The default state is one of this country's states.
    RunOwnLookup(*this, index, kind,
                 {&ClassOf<TControlObjectADDRESS_STATE>(),
                  &TFrmDetalleADDRESS_STATE,
                  "ADDRESS_COUNTRY_UUID",
                  {},
                  "DEFAULT_STATE_UUID",
                  "ADDRESS_COUNTRY_NAME",
                  "ADDRESS_COUNTRY_NAME"});
}

}  // namespace client::staff
