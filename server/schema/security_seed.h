#pragma once
// The seed of the security vocabulary and the saved grid filters: access
// definitions, item kinds and their details, the tree of security items of
// this system, the default person, and the system's saved filters with
// their condition rows. It brings a database that holds older versions of
// the same rows to the current content: definitions, kinds, details and
// filters are added when missing; items and filter conditions are added
// when missing and corrected when they differ.
//
// The administrators' group (GRP_ADMINS) receives the default value of
// every access definition of an item's kind (one SECURITY_ACCESS row per
// kind detail) on each item the seed inserts, and, when the group holds no
// access value at all (a new database: the base schema seeds items but no
// values), on every seeded item. A group without values would be denied
// everything, and so would the seeded administrator who belongs to it.
//
// Only seeded items have their parent set; items the seed does not know
// keep theirs. The data part runs in one transaction: a failure leaves the
// item tree as it was.
//
// The tables below are static constants (texts UTF-8 in the source,
// converted to ISO-8859-1 where they are bound); the functions run in the
// controller's transaction and throw SchemaError.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/date_time.h"

namespace server::schema {

class TDBVersionController;

struct SeedBasicKind {
    std::string_view uuid;
    int32_t id;
    std::string_view description;
    std::string_view dataType;
    std::string_view defaultValue;
};

struct SeedKind {
    std::string_view uuid;
    std::string_view description;
};

struct SeedKindDetail {
    std::string_view uuid;
    std::string_view kindUuid;
    std::string_view basicKindUuid;
};

struct SeedSecurityItem {
    int32_t id;  // the item's place in the product's item list
    std::string_view uuid;
    std::string_view description;
    std::string_view parent;  // empty: a root
    std::string_view onSystem;
    std::string_view kindUuid;
};

// One row of a saved filter: a condition ("C", operator code, column or SQL
// condition, default operand, operand kind) or a connector ("E", connector
// code). Empty optional fields are bound as NULL.
struct SeedFilterRow {
    std::string itemKind;
    std::string itemValues;
    std::optional<std::string> itemField;
    std::optional<std::string> lastValue;
    std::optional<std::string> fieldKind;
    // The operand the base schema seeded in this row before the seed knew
    // the day it runs; the seed replaces it with lastValue.
    std::optional<std::string> basePlaceholder;
};

struct SeedFilter {
    std::string uuid;
    std::string parentName;
    std::string name;
    std::vector<SeedFilterRow> rows;  // ITEM_ORDER 0, 1, ...
};

const std::vector<SeedBasicKind>& seedBasicKinds();
const std::vector<SeedKind>& seedKinds();
const std::vector<SeedKindDetail>& seedKindDetails();
const std::vector<SeedSecurityItem>& seedSecurityItems();
// The saved filters, with date operands relative to `today`.
std::vector<SeedFilter> seedFilters(protocol::DateTime today);

inline constexpr std::string_view kAdminsGroupUuid = "GRP_ADMINS";
inline constexpr std::string_view kDefaultPersonUuid = "PERSON_FINAL";

// The structure the seed writes into, where older databases lack it:
// SECURITY_BASIC_KINDS with DEFAULT_VALUE, SECURITY_ITEMS.ON_SYSTEM and
// EMPLOYEE_ACCESSES.REAL_ACCESS. Commits when it changed anything.
void ensureSeedStructure(TDBVersionController& c);

// The seed itself, in the current transaction (the caller commits).
void SeedSecurityAndFilters(TDBVersionController& c);

// The values the seed works out when it runs, set again as a seed run now
// would set them, in the current transaction: the saved filters' operands
// (their dates are relative to the day of the seed), new identifiers of the
// administrators' grants, and fresh salted hashes of the seeded accounts'
// password settings (an account without one keeps no hash). For a database copied from another one
// that is still as the seed left it (a new company's database made from a template).
void RefreshSeedValues(TDBVersionController& c);

}  // namespace server::schema
