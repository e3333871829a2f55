// Person addresses as a table of their own: owner, kind, and the address
// down the tree (country, state, district, city, road) with number, detail,
// postcode and role. A new one starts with the login's default country,
// state, district and city; choosing a level fills the levels below it with
// that level's defaults.

#include "client/framework/frame_controls.h"
#include "client/staff/address_catalogues.h"
#include "client/staff/address_tree_lookups.h"
#include "client/staff/persons_data.h"
#include "client/staff/table_declaration.h"

namespace client::staff {

namespace {

// Lookups in declaration order.
enum Lookup { kPerson, kCountry, kState, kDistrict, kCity, kRoad, kKind };

}  // namespace

// The control names are the field names declared in the constructor below; renaming one side alone
// separates a field from its control. The owner, the kind and the five address levels are lookups,
// while number, detail, postcode and role are plain edits.
const TFrameClass TFrmDetallePERSON_ADDRESS{
    "TFrmDetallePERSON_ADDRESS", [](QWidget* parent) {
        TFrameBuilder b(parent, "TFrmDetallePERSON_ADDRESS");
        b.AddLookup("PERSON_NAME", "Propietario");
        b.AddLookup("ADDRESS_KIND_DESC", "Tipo");
        b.AddLookup("ADDRESS_ROAD_NAME", "Calle");
        b.AddEdit("ADDRESS_NUMBER", "Numero");
        b.AddEdit("ADDRESS_DETAIL", "Detalle");
        b.AddEdit("ZIP", "CP");
        b.AddLookup("ADDRESS_CITY_NAME", "Ciudad");
        b.AddLookup("ADDRESS_DISTRICT_NAME", "Partido");
        b.AddLookup("ADDRESS_STATE_NAME", "Provincia");
        b.AddLookup("ADDRESS_COUNTRY_NAME", QString::fromUtf8("País"));
        b.AddEdit("ADDRESS_TYPE", "Clase");
        return b.Frame();
    }};

// Every lookup works with a pair of fields: a hidden key and the name shown for it. Only the owner
// and the kind are required, and the requirement is on their keys. The order of the AddFindItem
// calls must equal the Lookup enum, since FindItemAction receives the position and compares it
// with those constants.
TControlObjectPERSON_ADDRESS::TControlObjectPERSON_ADDRESS() : TControlObject(kClassName) {
    DeclareTable(*this, {"PERSON_ADDRESS", "SI_ADDRESSES", "Domicilios", "Modificar domicilio",
                         "Agregar domicilio", 1360, &TFrmDetallePERSON_ADDRESS});
    using field_flags::kDisplay;
    using field_flags::kEditable;
    AddKeyField("PERSON_UUID");
    // The owner's name and the kind's description are display fields, while the road and the level
    // names below are editable. The prefix letters are particular to this table: B is the owner
    // and C the kind here, the reverse of the phone table.
    AddField("PERSON_NAME", "Propietario", {}, 0, "B.NAME", kDisplay, 50, TFieldKind::Text);
    AddKeyField("ADDRESS_KIND_UUID");
    Require("PERSON_UUID", "Propietario");
    Require("ADDRESS_KIND_UUID", "Tipo");
    AddField("ADDRESS_KIND_DESC", "Tipo", {}, 0, "C.DESCRIPTION", kDisplay, 50, TFieldKind::Text);
    AddKeyField("ADDRESS_ROAD_UUID");
    AddField("ADDRESS_ROAD_NAME", "Calle", {}, 0, "D.NAME", kEditable, 50, TFieldKind::Text);
    AddKeyField("ADDRESS_CITY_UUID");
    AddField("ADDRESS_CITY_NAME", "Ciudad", {}, 0, "E.NAME", kEditable, 50, TFieldKind::Text);
    AddKeyField("ADDRESS_DISTRICT_UUID");
    AddField("ADDRESS_DISTRICT_NAME", "Partido", {}, 0, "F.NAME", kEditable, 50, TFieldKind::Text);
    AddKeyField("ADDRESS_STATE_UUID");
    AddField("ADDRESS_STATE_NAME", "Provincia", {}, 0, "G.NAME", kEditable, 50, TFieldKind::Text);
    AddKeyField("ADDRESS_COUNTRY_UUID");
    AddField("ADDRESS_COUNTRY_NAME", "País", {}, 0, "H.NAME", kEditable, 50, TFieldKind::Text);
    AddField("ADDRESS_NUMBER", "Numero", {}, 0, "A.ADDRESS_NUMBER", kEditable, 20,
             TFieldKind::Integer);
    AddField("ADDRESS_DETAIL", "Detalle", {}, 0, "A.ADDRESS_DETAIL", kEditable, 50,
             TFieldKind::Text);
    AddField("ZIP", "CP", {}, 0, "A.ZIP", kEditable, 20, TFieldKind::Text);
    AddField("ADDRESS_TYPE", "Clase", {}, 0, "A.ADDRESS_TYPE", kEditable, 1, TFieldKind::Text);

    // The owner is chosen in the persons' window (button, F4, or a typed
    // name that matches several).
    AddFindItem("PERSONS_INFO", "PERSONS_SEARCH", {}, 1, nullptr, &ClassOf<TControlObjectPERSONS>(),
                {"UUID", "NAME"}, {"PERSON_UUID", "PERSON_NAME"}, "PERSON_NAME");
    // The two lists pair up by position: a reply column on the left goes into the field at the
    // same place on the right. Choosing a country thus takes its DEFAULT_CITY_UUID, seventh on the
    // left, into ADDRESS_CITY_UUID, seventh on the right. Inserting a name in one list only would
    // shift every later pair. The road is in no level's list but its own.
    AddFindItem(
        "ADDRESS_COUNTRY_INFO", "ADDRESS_COUNTRY_SEARCH", {}, 1, nullptr,
        &ClassOf<TControlObjectADDRESS_COUNTRY>(),
        {"UUID", "NAME", "DEFAULT_STATE_UUID", "DEFAULT_STATE_NAME", "DEFAULT_DISTRICT_UUID",
         "DEFAULT_DISTRICT_NAME", "DEFAULT_CITY_UUID", "DEFAULT_CITY_NAME"},
        {"ADDRESS_COUNTRY_UUID", "ADDRESS_COUNTRY_NAME", "ADDRESS_STATE_UUID", "ADDRESS_STATE_NAME",
         "ADDRESS_DISTRICT_UUID", "ADDRESS_DISTRICT_NAME", "ADDRESS_CITY_UUID",
         "ADDRESS_CITY_NAME"},
        "ADDRESS_COUNTRY_NAME");
    // The state, district, city and road pass no window class here, because FindItemAction
    // supplies it together with the parent that limits the search.
    AddFindItem("ADDRESS_STATE_INFO", "ADDRESS_STATE_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME", "DEFAULT_DISTRICT_UUID", "DEFAULT_DISTRICT_NAME",
                 "DEFAULT_CITY_UUID", "DEFAULT_CITY_NAME"},
                {"ADDRESS_STATE_UUID", "ADDRESS_STATE_NAME", "ADDRESS_DISTRICT_UUID",
                 "ADDRESS_DISTRICT_NAME", "ADDRESS_CITY_UUID", "ADDRESS_CITY_NAME"},
                "ADDRESS_STATE_NAME");
    // Each level down carries fewer defaults: a country fills state, district and city, a state
    // fills district and city, and a district fills only the city.
    AddFindItem("ADDRESS_DISTRICT_INFO", "ADDRESS_DISTRICT_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME", "DEFAULT_CITY_UUID", "DEFAULT_CITY_NAME"},
                {"ADDRESS_DISTRICT_UUID", "ADDRESS_DISTRICT_NAME", "ADDRESS_CITY_UUID",
                 "ADDRESS_CITY_NAME"},
                "ADDRESS_DISTRICT_NAME");
    AddFindItem("ADDRESS_CITY_INFO", "ADDRESS_CITY_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME"}, {"ADDRESS_CITY_UUID", "ADDRESS_CITY_NAME"}, "ADDRESS_CITY_NAME");
    AddFindItem("ADDRESS_ROAD_INFO", "ADDRESS_ROAD_SEARCH", {}, 1, nullptr, nullptr,
                {"UUID", "NAME"}, {"ADDRESS_ROAD_UUID", "ADDRESS_ROAD_NAME"}, "ADDRESS_ROAD_NAME");
    AddFindItem("ADDRESS_KINDS_INFO", "ADDRESS_KINDS_SEARCH", {}, 1, nullptr,
                &ClassOf<TControlObjectADDRESS_KINDS>(), {"UUID", "DESCRIPTION"},
                {"ADDRESS_KIND_UUID", "ADDRESS_KIND_DESC"}, "ADDRESS_KIND_DESC");

    // Four levels have a login default. The road, the owner and the kind have none and start
    // empty.
    AddDefaultValue("COUNTRY", "ADDRESS_COUNTRY_UUID", "ADDRESS_COUNTRY_NAME");
    AddDefaultValue("STATE", "ADDRESS_STATE_UUID", "ADDRESS_STATE_NAME");
    AddDefaultValue("DISTRICT", "ADDRESS_DISTRICT_UUID", "ADDRESS_DISTRICT_NAME");
    AddDefaultValue("CITY", "ADDRESS_CITY_UUID", "ADDRESS_CITY_NAME");
}

// The index is the position of the AddFindItem call. State, district, city and road run their own
// lookup with the parent's key; the owner, the country and the kind have no parent and take the
// base behaviour.
void TControlObjectPERSON_ADDRESS::FindItemAction(int index, TFindItemAction kind) {
    // Each level is limited to the children of the level chosen above it.
    switch (index) {
        // The entry names the window class and its frame, the column to filter by, the field here
        // that holds the parent's key, and the field that receives the chosen key. With a country
        // chosen, the states are those whose ADDRESS_COUNTRY_UUID equals this record's.
        case kState:
            RunOwnLookup(*this, index, kind,
                         {&ClassOf<TControlObjectADDRESS_STATE>(), &TFrmDetalleADDRESS_STATE,
                          "ADDRESS_COUNTRY_UUID", "ADDRESS_COUNTRY_UUID", "ADDRESS_STATE_UUID",
                          "ADDRESS_COUNTRY_NAME", "ADDRESS_COUNTRY_NAME"});
            return;
        case kDistrict:
            RunOwnLookup(*this, index, kind,
                         {&ClassOf<TControlObjectADDRESS_DISTRICT>(), &TFrmDetalleADDRESS_DISTRICT,
                          "ADDRESS_STATE_UUID", "ADDRESS_STATE_UUID", "ADDRESS_DISTRICT_UUID",
                          "ADDRESS_STATE_NAME", "ADDRESS_STATE_NAME"});
            return;
        case kCity:
            RunOwnLookup(*this, index, kind,
                         {&ClassOf<TControlObjectADDRESS_CITY>(), &TFrmDetalleADDRESS_CITY,
                          "ADDRESS_DISTRICT_UUID", "ADDRESS_DISTRICT_UUID", "ADDRESS_CITY_UUID",
                          "ADDRESS_DISTRICT_NAME", "ADDRESS_DISTRICT_NAME"});
            return;
        // Roads hang from the district, not from the city, so city and road are siblings: choosing
        // another city does not change which roads are offered, choosing another district does.
        case kRoad:
            RunOwnLookup(*this, index, kind,
                         {&ClassOf<TControlObjectADDRESS_ROAD>(), &TFrmDetalleADDRESS_ROAD,
                          "ADDRESS_DISTRICT_UUID", "ADDRESS_DISTRICT_UUID", "ADDRESS_ROAD_UUID",
                          "ADDRESS_DISTRICT_NAME", "ADDRESS_DISTRICT_NAME"});
            return;
        default:
            TControlObject::FindItemAction(index, kind);
    }
}

}  // namespace client::staff
