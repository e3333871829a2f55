#pragma once
// The catalogues of the address tree (countries, states, districts, cities,
// roads), address kinds, and the person catalogues (identification kinds,
// civil states, nationalities, phone kinds): their table descriptions and
// their commands, made from the table-object pattern (table_server.h).
// Descriptions are immutable constants; any thread.

#include "server/core/tables/table_server.h"

namespace server::staff {

using server::core::TableDescription;

extern const TableDescription kAddressCountry;
extern const TableDescription kAddressState;
extern const TableDescription kAddressDistrict;
extern const TableDescription kAddressCity;
extern const TableDescription kAddressRoad;
extern const TableDescription kAddressKinds;
extern const TableDescription kIdentificationKinds;
extern const TableDescription kCivilStates;
extern const TableDescription kNationalities;
extern const TableDescription kPhoneKinds;

// Every table of this unit with the full set of five commands.
inline const TableDescription* const kFullCatalogues[] = {
    &kAddressCountry, &kAddressState, &kAddressDistrict, &kAddressCity, &kAddressRoad,
    &kAddressKinds,   &kCivilStates,  &kNationalities,   &kPhoneKinds};

}  // namespace server::staff
