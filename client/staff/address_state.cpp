// States: a name, the country they belong to and a default district, whose
// default city is shown beside it.

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/address_tree_lookups.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

namespace {
// Position of the country lookup among the constructor's AddFindItem calls. The district lookup,
// 1, has no constant: FindItemAction treats any other index as the district.
constexpr int kCountryLookup = 0;
}

const TFrameClass TFrmDetalleADDRESS_STATE{
    "TFrmDetalleADDRESS_STATE", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetalleADDRESS_STATE");
        b.AddEdit("NAME", "Nombre");
        b.AddLookup("ADDRESS_COUNTRY_NAME", "Pais");
        b.AddLookup("DEFAULT_DISTRICT_NAME", "Partido por defecto");
        b.AddLabel("DEFAULT_CITY_NAME", "Ciudad por defecto");
        return b.Frame();
    }};

TControlObjectADDRESS_STATE::TControlObjectADDRESS_STATE() : TControlObject(kClassName) {
    DeclareTable(*this, {"ADDRESS_STATE", "SI_STATES", "Provincias", "Modificar provincia",
                         "Agregar provincia", 1400, &TFrmDetalleADDRESS_STATE});
    AddTextField("NAME", "Nombre", "A.NAME");
    Require("NAME");
    // Two links with different meanings: ADDRESS_COUNTRY_UUID is the parent, DEFAULT_DISTRICT_UUID
    // one of the state's own children.
    AddKeyField("DEFAULT_DISTRICT_UUID");
    AddField("DEFAULT_DISTRICT_NAME", "Partido por defecto", {}, 0, "B.NAME", field_flags::kDisplay,
             50, TFieldKind::Text);
    AddField("DEFAULT_CITY_NAME", "Ciudad por defecto", {}, 0, "C.NAME",
             field_flags::kDisplayReadOnly, 50, TFieldKind::Text);
    AddKeyField("ADDRESS_COUNTRY_UUID");
    AddField("ADDRESS_COUNTRY_NAME", "Pais", {}, 0, "D.NAME", field_flags::kDisplay, 50,
             TFieldKind::Text);
    // Neither lookup registers a frame or class, since FindItemAction supplies them for both.
    AddFindItem("ADDRESS_COUNTRY_INFO", "ADDRESS_COUNTRY_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME"}, {"ADDRESS_COUNTRY_UUID", "ADDRESS_COUNTRY_NAME"},
                "ADDRESS_COUNTRY_NAME");
    // DEFAULT_CITY_NAME comes along with the district, so the city label matches the chosen
    // default district.
    AddFindItem("ADDRESS_DISTRICT_INFO", "ADDRESS_DISTRICT_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME", "DEFAULT_CITY_NAME"},
                {"DEFAULT_DISTRICT_UUID", "DEFAULT_DISTRICT_NAME", "DEFAULT_CITY_NAME"},
                "DEFAULT_DISTRICT_NAME");
}

// Both lookups run through RunOwnLookup. The country must be tested first and return, because the
// code after it opens districts for whatever index remains.
void TControlObjectADDRESS_STATE::FindItemAction(int index, TFindItemAction kind) {
    if (index == kCountryLookup) {
        // Any country; nothing is preset for a new one.
        RunOwnLookup(*this, index, kind,
                     {&ClassOf<TControlObjectADDRESS_COUNTRY>(),
                      &TFrmDetalleADDRESS_COUNTRY,
                      {},
                      {},
                      "ADDRESS_COUNTRY_UUID",
                      {},
                      {}});
        return;
    }
    // With no parent field, the state's own UUID is the key: for a state S, Find lists districts
    // whose ADDRESS_STATE_UUID is S, New presets S as the state, and Modify opens the district
    // held in DEFAULT_DISTRICT_UUID with its state lookup locked.
    RunOwnLookup(*this, index, kind,
                 {&ClassOf<TControlObjectADDRESS_DISTRICT>(),
                  &TFrmDetalleADDRESS_DISTRICT,
                  "ADDRESS_STATE_UUID",
                  {},
                  "DEFAULT_DISTRICT_UUID",
                  "ADDRESS_STATE_NAME",
                  "ADDRESS_STATE_NAME"});
}

}  // namespace client::staff
