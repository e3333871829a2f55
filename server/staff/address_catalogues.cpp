/*
 * Describes each catalogue table as data: the SELECT that reads it, the columns a write may carry,
 * the checks on them and the Spanish texts for labels and errors. The generic table commands work
 * from these descriptions, so a catalogue is changed here and not in a command class. The address
 * tree runs country, state, district, and below the district both city and road; its views join
 * the levels to show names next to the stored UUIDs. The simpler catalogues share one builder, and
 * identification kinds are described apart because their table is read without a status filter.
 */
#include "server/staff/address_catalogues.h"

namespace server::staff {

using server::core::DefaultsForm;
namespace update = server::core::update;

// Top of the tree, so it has no parent column; instead its name must be unique. Only the default
// state is stored: the view follows that state to its default district and that district to its
// default city. Changing a state's default district therefore changes what the country shows. The
// LEFT JOINs keep a country without a default state in the result, with nulls in the default
// names.
const TableDescription kAddressCountry{
    .prefix = "ADDRESS_COUNTRY",
    .table = "ADDRESS_COUNTRY",
    .view =
        "SELECT A.*, B.NAME DEFAULT_STATE_NAME, C.UUID DEFAULT_DISTRICT_UUID, C.NAME "
        "DEFAULT_DISTRICT_NAME, D.UUID DEFAULT_CITY_UUID, D.NAME DEFAULT_CITY_NAME FROM "
        "ADDRESS_COUNTRY A LEFT JOIN ADDRESS_STATE B ON (B.UUID = A.DEFAULT_STATE_UUID) LEFT "
        "JOIN ADDRESS_DISTRICT C ON (C.UUID = B.DEFAULT_DISTRICT_UUID) LEFT JOIN ADDRESS_CITY "
        "D ON (D.UUID = C.DEFAULT_CITY_UUID)  WHERE (A.STATUS <> 'D')",
    .aliases = {{"A", "ADDRESS_COUNTRY"},
                {"B", "ADDRESS_STATE"},
                {"C", "ADDRESS_DISTRICT"},
                {"D", "ADDRESS_CITY"}},
    .columns = {"NAME", "DEFAULT_STATE_UUID"},
    .required = {{"NAME", "Nombre"}},
    .uniqueColumn = "NAME",
    .uniqueText = "Ya existe un pais con esa identificacion.",
    .defaults = DefaultsForm::B,
    .updateKind = update::kForwardT,
    .findColumn1 = "A.NAME",
    .findColumn2 = "B.NAME",
    .addLabel = "Alta Pais ",
    .updateLabel = "Modificacion Pais ",
    .deleteLabel = "Borrar Pais ",
    .addError = "No se ha podido agregar el Pais.",
    .updateError = "No se ha podido modificar el Pais.",
    .deleteError = "No se ha podido eliminar el Pais.",
};

// A state must name its country, on update as well as on add. Its default chain starts one level
// lower than the country's: the stored district leads to that district's default city. Alias D is
// the parent country here, not the last step of the chain, so the alias list must be changed
// together with the joins. No unique column is set, so this description does not stop two
// countries from having a state of the same name.
const TableDescription kAddressState{
    .prefix = "ADDRESS_STATE",
    .table = "ADDRESS_STATE",
    .view =
        "SELECT A.*, B.NAME DEFAULT_DISTRICT_NAME, C.UUID DEFAULT_CITY_UUID, C.NAME "
        "DEFAULT_CITY_NAME, D.NAME ADDRESS_COUNTRY_NAME FROM ADDRESS_STATE A LEFT JOIN "
        "ADDRESS_DISTRICT B ON (B.UUID = A.DEFAULT_DISTRICT_UUID) LEFT JOIN ADDRESS_CITY C ON "
        "(C.UUID = B.DEFAULT_CITY_UUID) LEFT JOIN ADDRESS_COUNTRY D ON (A.ADDRESS_COUNTRY_UUID "
        "= D.UUID)  WHERE (A.STATUS <> 'D')",
    .aliases = {{"A", "ADDRESS_STATE"},
                {"B", "ADDRESS_DISTRICT"},
                {"C", "ADDRESS_CITY"},
                {"D", "ADDRESS_COUNTRY"}},
    .columns = {"NAME", "ADDRESS_COUNTRY_UUID", "DEFAULT_DISTRICT_UUID"},
    .required = {{"NAME", "Nombre"}},
    .parentColumn = "ADDRESS_COUNTRY_UUID",
    .parentText = "Debe especificar un pais.",
    .parentOnUpdate = true,
    .defaults = DefaultsForm::B,
    .updateKind = update::kForwardT,
    .findColumn1 = "A.NAME",
    .findColumn2 = "B.NAME",
    .addLabel = "Alta Provincia ",
    .updateLabel = "Modificar Provincia ",
    .deleteLabel = "Borrar Provincia ",
    .addError = "No se ha podido agregar la Provincia.",
    .updateError = "No se ha podido modificar la Provincia.",
    .deleteError = "No se ha podido eliminar la Provincia.",
};

// The parent names are reached upwards, A to state B to country C, while D is the default city
// stored in the district itself. The second search column, B.NAME, is thus the parent state's
// name; in kAddressState the same text means the default district's name.
const TableDescription kAddressDistrict{
    .prefix = "ADDRESS_DISTRICT",
    .table = "ADDRESS_DISTRICT",
    .view =
        "SELECT A.*, B.NAME ADDRESS_STATE_NAME, C.NAME ADDRESS_COUNTRY_NAME, D.NAME "
        "DEFAULT_CITY_NAME FROM ADDRESS_DISTRICT A LEFT JOIN ADDRESS_STATE B ON (B.UUID = "
        "A.ADDRESS_STATE_UUID) LEFT JOIN ADDRESS_COUNTRY C ON (C.UUID = "
        "B.ADDRESS_COUNTRY_UUID) LEFT JOIN ADDRESS_CITY D ON (D.UUID = A.DEFAULT_CITY_UUID) "
        "WHERE (A.STATUS <> 'D')",
    .aliases = {{"A", "ADDRESS_DISTRICT"},
                {"B", "ADDRESS_STATE"},
                {"C", "ADDRESS_COUNTRY"},
                {"D", "ADDRESS_CITY"}},
    .columns = {"NAME", "ADDRESS_STATE_UUID", "DEFAULT_CITY_UUID"},
    .required = {{"NAME", "Nombre"}},
    .parentColumn = "ADDRESS_STATE_UUID",
    .parentText = "Debe especificar una Provincia.",
    .parentOnUpdate = true,
    .defaults = DefaultsForm::B,
    .updateKind = update::kForwardT,
    .findColumn1 = "A.NAME",
    .findColumn2 = "B.NAME",
    .addLabel = "Alta Partido ",
    .updateLabel = "Modificar Partido ",
    .deleteLabel = "Borrar Partido ",
    .addError = "No se ha podido agregar el Partido.",
    .updateError = "No se ha podido modificar el Partido.",
    .deleteError = "No se ha podido eliminar el Partido.",
};

// A city has no default child, so all three joins climb to its parents: district, state, country.
// The country is found through the state, so a city whose district is missing still appears, but
// without any of the three names. It also differs from the other tree levels in its defaults form,
// its update kind and its single search column.
const TableDescription kAddressCity{
    .prefix = "ADDRESS_CITY",
    .table = "ADDRESS_CITY",
    .view =
        "SELECT A.*, B.NAME ADDRESS_DISTRICT_NAME,  C.NAME ADDRESS_STATE_NAME, D.NAME "
        "ADDRESS_COUNTRY_NAME FROM ADDRESS_CITY A LEFT JOIN ADDRESS_DISTRICT B ON "
        "(A.ADDRESS_DISTRICT_UUID = B.UUID) LEFT JOIN ADDRESS_STATE C ON "
        "(B.ADDRESS_STATE_UUID = C.UUID) LEFT JOIN ADDRESS_COUNTRY D ON "
        "(C.ADDRESS_COUNTRY_UUID = D.UUID) WHERE (A.STATUS <> 'D')",
    .aliases = {{"A", "ADDRESS_CITY"},
                {"B", "ADDRESS_DISTRICT"},
                {"C", "ADDRESS_STATE"},
                {"D", "ADDRESS_COUNTRY"}},
    .columns = {"NAME", "ADDRESS_DISTRICT_UUID"},
    .required = {{"NAME", "Nombre"}},
    .parentColumn = "ADDRESS_DISTRICT_UUID",
    .parentText = "Debe especificar un partido.",
    .parentOnUpdate = true,
    .defaults = DefaultsForm::A,
    .updateKind = update::kForwardM,
    .findColumn1 = "A.NAME",
    .addLabel = "Alta Ciudad ",
    .updateLabel = "Modificacion Ciudad ",
    .deleteLabel = "Borrar Ciudad ",
    .addError = "No se ha podido agregar la Direccion.",
    .updateError = "No se ha podido modificar la Direccion.",
    .deleteError = "No se ha podido eliminar la Direccion.",
};

// A road hangs from the district, as a city does, and not from a city. The aliases jump from B to
// D and E, and the alias list repeats exactly those letters; a renamed letter must change in both
// places. This is the one description here that turns parentOnUpdate off, and the one that sets
// updateNewUuidWhenEmpty.
const TableDescription kAddressRoad{
    .prefix = "ADDRESS_ROAD",
    .table = "ADDRESS_ROAD",
    .view =
        "SELECT A.*, B.NAME ADDRESS_DISTRICT_NAME, D.NAME ADDRESS_STATE_NAME, E.NAME "
        "ADDRESS_COUNTRY_NAME FROM ADDRESS_ROAD A LEFT JOIN ADDRESS_DISTRICT B ON "
        "(A.ADDRESS_DISTRICT_UUID = B.UUID) LEFT JOIN ADDRESS_STATE D ON "
        "(B.ADDRESS_STATE_UUID = D.UUID) LEFT JOIN ADDRESS_COUNTRY E ON "
        "(D.ADDRESS_COUNTRY_UUID = E.UUID) WHERE (A.STATUS <> 'D')",
    .aliases = {{"A", "ADDRESS_ROAD"},
                {"B", "ADDRESS_DISTRICT"},
                {"D", "ADDRESS_STATE"},
                {"E", "ADDRESS_COUNTRY"}},
    .columns = {"NAME", "ADDRESS_DISTRICT_UUID"},
    .required = {{"NAME", "Nombre"}},
    .parentColumn = "ADDRESS_DISTRICT_UUID",
    .parentText = "Debe especificar un Partido.",
    .parentOnUpdate = false,
    .defaults = DefaultsForm::B,
    .updateRepliesUUID = true,
    .updateNewUuidWhenEmpty = true,
    .updateKind = update::kForwardT,
    .findColumn1 = "A.NAME",
    .addLabel = "Alta Calle ",
    .updateLabel = "Modificar Calle ",
    .deleteLabel = "Borrar Calle ",
    .addError = "No se ha podido agregar la Calle.",
    .updateError = "No se ha podido modificar la Calle.",
    .deleteError = "No se ha podido eliminar la Calle.",
};

namespace {
// Fills a description for a one-table catalogue whose only written column is DESCRIPTION. All
// eight arguments have the same type, so the compiler accepts two in swapped places: the order is
// table, view, the labels for add, update and delete, then the errors in that same order. Callers
// pass string literals, which live for the whole program.
TableDescription plainCatalogue(std::string_view table, std::string_view view,
                                std::string_view addLabel, std::string_view updateLabel,
                                std::string_view deleteLabel, std::string_view addError,
                                std::string_view updateError, std::string_view deleteError) {
    TableDescription d;
    // One argument serves as prefix and table name: "PHONE_KINDS" gives both for kPhoneKinds.
    d.prefix = table;
    d.table = table;
    d.view = view;
    // The view reads a single table, so the bare column name is unambiguous; in the joined views
    // of the tree several tables have a UUID.
    d.keyColumn = "UUID";
    d.aliases = {{"", table}};
    d.columns = {"DESCRIPTION"};
    // Pairs the column with the name shown to the user, which is why only the second text is
    // accented Spanish.
    d.required = {{"DESCRIPTION", "Descripción"}};
    d.nameField = "DESCRIPTION";
    d.defaults = DefaultsForm::A;
    d.updateRepliesUUID = true;
    d.updateKind = update::kForwardT;
    // Written without an alias letter because these views give their table none; "A.DESCRIPTION"
    // would not resolve.
    d.findColumn1 = "DESCRIPTION";
    d.addLabel = addLabel;
    d.updateLabel = updateLabel;
    d.deleteLabel = deleteLabel;
    d.addError = addError;
    d.updateError = updateError;
    d.deleteError = deleteError;
    // Within this unit only the catalogues made by this builder carry this mark.
    d.smallCatalogue = true;
    return d;
}
}  // namespace

// Filled by a function call during static initialisation, like the catalogues below, so
// initialisers of other units should not read its fields; taking its address, as kFullCatalogues
// does, is fine at any time.
const TableDescription kAddressKinds =
    plainCatalogue("ADDRESS_KINDS", "SELECT * FROM ADDRESS_KINDS WHERE (STATUS <> 'D')",
                   "Alta Tipo de Direccion ", "Modificar Tipo de Direccion ",
                   "Borrar Tipo de Direccion ", "No se ha podido agregar el tipo de Direccion.",
                   "No se ha podido modificar el tipo de Direccion.",
                   "No se ha podido eliminar el tipo de Direccion.");

const TableDescription kCivilStates = plainCatalogue(
    "CIVIL_STATES", "SELECT * FROM CIVIL_STATES WHERE (STATUS <> 'D')",
    "Alta tipo de Estado Civil ", "", "", "No se ha podido agregar el Estado Civil.",
    "No se ha podido modificar el Estado Civil.", "No se ha podido eliminar el Estado Civil.");

const TableDescription kNationalities = plainCatalogue(
    "NATIONALITIES", "SELECT * FROM NATIONALITIES WHERE (STATUS <> 'D')", "Alta de Nacionalidad ",
    "", "", "No se ha podido agregar esa Nacionalidad.",
    "No se ha podido modificar esa Nacionalidad.", "No se ha podido eliminar esa Nacionalidad.");

const TableDescription kPhoneKinds =
    plainCatalogue("PHONE_KINDS", "SELECT * FROM PHONE_KINDS WHERE (STATUS <> 'D')",
                   "Alta tipo de Telefono ", "", "", "No se ha podido agregar el Tipo de Telefono.",
                   "No se ha podido modificar el Tipo de Telefono.",
                   "No se ha podido eliminar el Tipo de Telefono.");

// The lambda runs at once, which lets the constant be filled field by field and still be const. No
// written columns, labels or error texts are given, and the table is left out of kFullCatalogues.
const TableDescription kIdentificationKinds = [] {
    TableDescription d;
    d.prefix = "IDENTIFICATION_KINDS";
    d.table = "IDENTIFICATION_KINDS";
    d.view = "SELECT * FROM IDENTIFICATION_KINDS";
    // The SELECT above ends without a WHERE, so a condition added to it has to open one; the other
    // views already have theirs and need an AND. Flag and text must change together.
    d.viewHasWhere = false;
    d.keyColumn = "UUID";
    d.aliases = {{"", "IDENTIFICATION_KINDS"}};
    // Matches the view, which does not filter on STATUS as the others do.
    d.hasStatus = false;
    d.nameField = "DESCRIPTION";
    d.findColumn1 = "DESCRIPTION";
    d.trimInfoArguments = true;
    return d;
}();

}  // namespace server::staff
