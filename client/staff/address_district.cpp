// Districts: a name, the state they belong to (its country shown) and a
// default city. No menu entry opens them; the tree's lookups do.

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/address_tree_lookups.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

namespace {
// Position of the city lookup in the order of the constructor's AddFindItem calls: the state is 0,
// the city 1. Reordering those calls means changing this.
constexpr int kCityLookup = 1;
}

const TFrameClass TFrmDetalleADDRESS_DISTRICT{
    "TFrmDetalleADDRESS_DISTRICT", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleADDRESS_DISTRICT");
        b.AddEdit("NAME", "Nombre");
        b.AddLookup("ADDRESS_STATE_NAME", "Provincia");
        b.AddLabel("ADDRESS_COUNTRY_NAME", "Pais");
        b.AddLookup("DEFAULT_CITY_NAME", "Ciudad por Defecto");
        return b.Frame();
    }};

TControlObjectADDRESS_DISTRICT::TControlObjectADDRESS_DISTRICT() : TControlObject(kClassName) {
    DeclareTable(*this, {"ADDRESS_DISTRICT", "SI_DISTRICTS", "Partidos", "Modificar Partido",
                         "Agregar Partido", 0, &TFrmDetalleADDRESS_DISTRICT});
    AddTextField("NAME", "Nombre", "A.NAME");
    Require("NAME");
    // A district holds two links: this one up to its state, and DEFAULT_CITY_UUID down to one of
    // its own cities.
    AddKeyField("ADDRESS_STATE_UUID");
    AddField("ADDRESS_STATE_NAME", "Provincia", {}, 0, "B.NAME", field_flags::kDisplay, 50,
             TFieldKind::Text);
    AddField("ADDRESS_COUNTRY_NAME", "Pais", {}, 0, "C.NAME", field_flags::kDisplayReadOnly, 50,
             TFieldKind::Text);
    AddKeyField("DEFAULT_CITY_UUID");
    AddField("DEFAULT_CITY_NAME", "Ciudad por Defecto", {}, 0, "D.NAME", field_flags::kDisplay, 50,
             TFieldKind::Text);
    AddFindItem("ADDRESS_STATE_INFO", "ADDRESS_STATE_SEARCH", {}, 1, &TFrmDetalleADDRESS_STATE,
                &ClassOf<TControlObjectADDRESS_STATE>(), {"UUID", "NAME"},
                {"ADDRESS_STATE_UUID", "ADDRESS_STATE_NAME"}, "ADDRESS_STATE_NAME");
    // Frame and class stay null because FindItemAction handles this lookup itself, while the state
    // lookup above registers both for the framework's own action.
    AddFindItem("ADDRESS_CITY_INFO", "ADDRESS_CITY_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME"}, {"DEFAULT_CITY_UUID", "DEFAULT_CITY_NAME"}, "DEFAULT_CITY_NAME");
}

// The state lookup takes the framework's path. For the city the parent key is this district's
// UUID, so Find offers cities whose ADDRESS_DISTRICT_UUID equals it, a new city opens with its
// district preset to this record, and Modify opens the city held in DEFAULT_CITY_UUID with its
// district locked.
void TControlObjectADDRESS_DISTRICT::FindItemAction(int index, TFindItemAction kind) {
    if (index != kCityLookup) {
        TControlObject::FindItemAction(index, kind);
        return;
    }
    // The default city is one of this district's cities.
    RunOwnLookup(*this, index, kind,
                 {&ClassOf<TControlObjectADDRESS_CITY>(),
                  &TFrmDetalleADDRESS_CITY,
                  "ADDRESS_DISTRICT_UUID",
                  {},
                  "DEFAULT_CITY_UUID",
                  "ADDRESS_DISTRICT_NAME",
                  "ADDRESS_DISTRICT_NAME"});
}

}  // namespace client::staff
