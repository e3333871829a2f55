/*
 * Compares a database with the static seed tables row by row, finding each row by its key, and
 * then inserts it, leaves it or corrects it. ensureSeedStructure has to come first, because the
 * later statements name the table and columns it adds. SeedSecurityAndFilters then works from the
 * access definitions up to the items and filters that build on them. RefreshSeedValues inserts
 * nothing: it expects the rows to exist and rewrites only the values that belong to one day or one
 * database. The controller is the only shared state, supplying statements, settings and the
 * transaction, and only ensureSeedStructure commits.
 */
#include "server/schema/security_seed.h"

#include <set>
#include <string>
#include <utility>

#include "protocol/identifiers.h"
#include "protocol/latin1.h"
#include "server/core/db/db_error.h"
#include "server/core/db/interfase_dataset.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/step_support.h"

namespace server::schema {

using server::db::TInterfaseDataset;

namespace {

// Stored text can only be compared with the converted form: "Ñ" takes two bytes in UTF-8 and one
// in ISO-8859-1, so addSecurityItem converts before it compares as well as before it binds.
std::string latin1(std::string_view utf8) {
    return protocol::utf8ToLatin1(utf8);
}

// Text or NULL.
void bindOptional(TInterfaseDataset& s, std::string_view name,
                  const std::optional<std::string>& value) {
    // The test is for presence, not for content: an optional that holds an empty string is bound
    // as text, while bindTextOrNull turns an empty text into NULL.
    if (value) {
        s.SetParamByNameAsString(name, latin1(*value));
    } else {
        s.SetParamByNameIsNull(name, true);
    }
}

// For seed fields that are plain views, where empty stands for absent. A root item such as
// SI_SYSTEM has an empty parent and so gets NULL in DEPENDS_ON_ITEM_UUID.
void bindTextOrNull(TInterfaseDataset& s, std::string_view name, std::string_view value) {
    if (value.empty()) {
        s.SetParamByNameIsNull(name, true);
    } else {
        s.SetParamByNameAsString(name, latin1(value));
    }
}

// The statement passed in must have a single parameter called :UUID and give the count in its
// first column.
int64_t countWhereUuid(TDBVersionController& c, std::string_view sql, std::string_view uuid) {
    try {
        TInterfaseDataset& q = c.StepStatement(sql);
        q.SetParamByNameAsString("UUID", uuid);
        q.Open();
        // COUNT(*) yields one row even when nothing matches; a result without rows would be read
        // as zero.
        const int64_t count = q.Eof() ? 0 : q.FieldAsInt64(0);
        q.Close();
        return count;
    } catch (const server::db::DbError& e) {
        // The catch block has no return value, so the function relies on Fail leaving by an
        // exception. The statement text goes with the message to show which step broke.
        c.Fail(std::string(sql), e.what());
    }
}

// Whether a seeded table (a name of this file, never outside text) holds the row.
bool rowExists(TDBVersionController& c, std::string_view table, std::string_view uuid) {
    // A table name cannot be a bound parameter, so it is joined into the text; that is why callers
    // may pass only literals here. The UUID is bound as usual.
    return countWhereUuid(c, "SELECT COUNT(*) FROM " + std::string(table) + " WHERE UUID = :UUID",
                          uuid) > 0;
}

// A definition counts as present when its UUID is found, whatever its other columns hold. Changing
// a default value in the seed table therefore affects new databases but not those that already
// have the row.
void addBasicKinds(TDBVersionController& c) {
    for (const SeedBasicKind& kind : seedBasicKinds()) {
        if (rowExists(c, "SECURITY_BASIC_KINDS", kind.uuid)) {
            continue;
        }
        execBound(c,
                  "INSERT INTO SECURITY_BASIC_KINDS (UUID, ID, DESCRIPTION, DATA_TYPE, "
                  "DEFAULT_VALUE) VALUES (:UUID, :ID, :DESCRIPTION, :DATA_TYPE, :DEFAULT_VALUE)",
                  [&](TInterfaseDataset& s) {
                      s.SetParamByNameAsString("UUID", kind.uuid);
                      s.SetParamByNameAsInteger("ID", kind.id);
                      // The other texts of the row are plain ASCII codes, which have the same
                      // bytes in both encodings, so only the description is converted.
                      s.SetParamByNameAsString("DESCRIPTION", latin1(kind.description));
                      s.SetParamByNameAsString("DATA_TYPE", kind.dataType);
                      s.SetParamByNameAsString("DEFAULT_VALUE", kind.defaultValue);
                  });
    }
}

void addKinds(TDBVersionController& c) {
    for (const SeedKind& kind : seedKinds()) {
        if (rowExists(c, "SECURITY_KINDS", kind.uuid)) {
            continue;
        }
        execBound(c, "INSERT INTO SECURITY_KINDS (UUID, DESCRIPTION) VALUES (:UUID, :DESCRIPTION)",
                  [&](TInterfaseDataset& s) {
                      s.SetParamByNameAsString("UUID", kind.uuid);
                      s.SetParamByNameAsString("DESCRIPTION", latin1(kind.description));
                  });
    }
    // Details come after the kinds because each one points to a kind by UUID, and to a basic kind
    // that addBasicKinds has already written.
    for (const SeedKindDetail& detail : seedKindDetails()) {
        if (rowExists(c, "SECURITY_KINDS_DETAIL", detail.uuid)) {
            continue;
        }
        execBound(c,
                  "INSERT INTO SECURITY_KINDS_DETAIL (UUID, KIND_UUID, BASIC_KIND_UUID) "
                  "VALUES (:UUID, :KIND_UUID, :BASIC_KIND_UUID)",
                  [&](TInterfaseDataset& s) {
                      s.SetParamByNameAsString("UUID", detail.uuid);
                      s.SetParamByNameAsString("KIND_UUID", detail.kindUuid);
                      s.SetParamByNameAsString("BASIC_KIND_UUID", detail.basicKindUuid);
                  });
    }
}

// Removes trailing blanks only, so that a value returned padded compares equal to the seed text:
// "F   " becomes "F". Without it addSecurityItem would see a difference on every run and update
// rows that are already right.
std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Inserts the item, or corrects it when any of its values differ. Answers
// whether it inserted it.
bool addSecurityItem(TDBVersionController& c, const SeedSecurityItem& item) {
    // A copy of the stored row, taken so that the query is finished before anything is written.
    // idNull is kept apart from id because 0 is a real ID, that of SIR_REPORTS.
    struct Stored {
        bool found = false;
        bool idNull = true;
        int32_t id = 0;
        std::string description, parent, kind, onSystem;
    } stored;
    forEachRow(
        c,
        "SELECT ID, DESCRIPTION, DEPENDS_ON_ITEM_UUID, KIND_UUID, ON_SYSTEM FROM SECURITY_ITEMS "
        "WHERE UUID = :UUID",
        [&](TInterfaseDataset& q) { q.SetParamByNameAsString("UUID", item.uuid); },
        [&](TInterfaseDataset& q) {
            // One row is expected for a UUID; should more arrive, the first one is compared and
            // the rest are ignored.
            if (stored.found) return;
            stored.found = true;
            stored.idNull = q.FieldIsNull(0);
            stored.id = q.FieldAsInteger(0);
            stored.description = trimRight(q.FieldAsString(1));
            stored.parent = trimRight(q.FieldAsString(2));
            stored.kind = trimRight(q.FieldAsString(3));
            stored.onSystem = trimRight(q.FieldAsString(4));
        });
    const std::string description = latin1(item.description);
    // Shared by the INSERT and the UPDATE below, which name the same six parameters. A column
    // added to one statement has to be added to the other and bound here.
    auto bindItem = [&](TInterfaseDataset& s) {
        s.SetParamByNameAsString("UUID", item.uuid);
        s.SetParamByNameAsInteger("ID", item.id);
        s.SetParamByNameAsString("DESCRIPTION", description);
        bindTextOrNull(s, "DEPENDS_ON_ITEM_UUID", item.parent);
        s.SetParamByNameAsString("KIND_UUID", item.kindUuid);
        s.SetParamByNameAsString("ON_SYSTEM", item.onSystem);
    };
    if (!stored.found) {
        execBound(c,
                  "INSERT INTO SECURITY_ITEMS (UUID, ID, DESCRIPTION, DEPENDS_ON_ITEM_UUID, "
                  "KIND_UUID, ON_SYSTEM) VALUES (:UUID, :ID, :DESCRIPTION, "
                  ":DEPENDS_ON_ITEM_UUID, :KIND_UUID, :ON_SYSTEM)",
                  bindItem);
        return true;
    }
    // A NULL ID counts as a difference even where the seed's ID is 0. The parent of a root
    // compares equal only if NULL is read back as empty text, since the seed writes a root's
    // parent as empty.
    const bool same = !stored.idNull && stored.id == item.id && stored.description == description &&
                      stored.parent == item.parent && stored.kind == item.kindUuid &&
                      stored.onSystem == item.onSystem;
    // A row that already matches gets no UPDATE, so repeating the seed on a current database
    // writes nothing to this table.
    if (!same) {
        execBound(c,
                  "UPDATE SECURITY_ITEMS SET ID = :ID, DESCRIPTION = :DESCRIPTION, "
                  "DEPENDS_ON_ITEM_UUID = :DEPENDS_ON_ITEM_UUID, KIND_UUID = :KIND_UUID, "
                  "ON_SYSTEM = :ON_SYSTEM WHERE UUID = :UUID",
                  bindItem);
    }
    // False covers both an untouched and a corrected item, so a correction alone does not lead
    // addItems to grant anything.
    return false;
}

// One value on any item is enough for the group to count as configured; the query does not look at
// which item it belongs to.
bool adminsHaveValues(TDBVersionController& c) {
    return countWhereUuid(c,
                          "SELECT COUNT(*) FROM SECURITY_ACCESS "
                          "WHERE USER_KIND = 'G' AND USER_UUID = :UUID",
                          kAdminsGroupUuid) > 0;
}

// The administrators' default values on one item: the default of the access
// definition of every kind detail of the item's kind, where the group has
// no value for that detail yet.
void grantAdminDefaults(TDBVersionController& c, std::string_view itemUuid) {
    // The missing pairs are collected first and inserted afterwards, because the query reads
    // SECURITY_ACCESS in its NOT EXISTS and the inserts would change that table while its cursor
    // was still open.
    std::vector<std::pair<std::string, std::string>> missing;  // detail, default value
    // For a newly inserted SK_MODULE item the seeded details give eight rows, browse to export,
    // each with the default "G"; an SK_PROCESS item gives one. Details the group already has are
    // filtered out, so a second call for the same item adds nothing.
    forEachRow(
        c,
        "SELECT C.UUID, D.DEFAULT_VALUE FROM SECURITY_ITEMS A "
        "JOIN SECURITY_KINDS_DETAIL C ON (C.KIND_UUID = A.KIND_UUID) "
        "JOIN SECURITY_BASIC_KINDS D ON (C.BASIC_KIND_UUID = D.UUID) "
        "WHERE A.UUID = :ITEM AND NOT EXISTS (SELECT 1 FROM SECURITY_ACCESS S "
        "WHERE S.SECURITY_ITEM_UUID = A.UUID AND S.SECURITY_KIND_UUID = C.UUID "
        "AND S.USER_KIND = 'G' AND S.USER_UUID = :GROUP_UUID) ORDER BY C.UUID",
        [&](TInterfaseDataset& q) {
            q.SetParamByNameAsString("ITEM", itemUuid);
            q.SetParamByNameAsString("GROUP_UUID", kAdminsGroupUuid);
        },
        [&](TInterfaseDataset& q) {
            missing.emplace_back(trimRight(q.FieldAsString(0)), trimRight(q.FieldAsString(1)));
        });
    for (const auto& [detail, value] : missing) {
        execBound(c,
                  "INSERT INTO SECURITY_ACCESS (UUID, SECURITY_KIND_UUID, USER_KIND, USER_UUID, "
                  "ACCESS_LEVEL, SECURITY_ITEM_UUID) VALUES (:UUID, :SECURITY_KIND_UUID, "
                  "'G', :USER_UUID, :ACCESS_LEVEL, :SECURITY_ITEM_UUID)",
                  [&](TInterfaseDataset& s) {
                      // The identifier is new for each grant and appears in no seed table, which
                      // is why an existing grant is recognised by item, detail and group instead
                      // of by UUID.
                      s.SetParamByNameAsString("UUID", protocol::CreateUUID());
                      s.SetParamByNameAsString("SECURITY_KIND_UUID", detail);
                      s.SetParamByNameAsString("USER_UUID", kAdminsGroupUuid);
                      s.SetParamByNameAsString("ACCESS_LEVEL", value);
                      s.SetParamByNameAsString("SECURITY_ITEM_UUID", itemUuid);
                  });
    }
}

void addItems(TDBVersionController& c) {
    // Read once, before the loop. Asked again for each item, it would turn true after the first
    // grant, and in a new database all the following items would be left without values.
    const bool adminsConfigured = adminsHaveValues(c);
    for (const SeedSecurityItem& item : seedSecurityItems()) {
        const bool inserted = addSecurityItem(c, item);
        // In a configured database an item that was already stored is skipped, so a single value
        // someone removed from the administrators does not come back on the next run.
        if (inserted || !adminsConfigured) grantAdminDefaults(c, item.uuid);
    }
}

// A person already stored under this UUID is left as it is, so an edited name or code survives
// later runs.
void addDefaultPerson(TDBVersionController& c) {
    if (rowExists(c, "PERSONS", kDefaultPersonUuid)) {
        return;
    }
    execBound(c, "INSERT INTO PERSONS (UUID, NAME, CODE) VALUES (:UUID, :NAME, :CODE)",
              [](TInterfaseDataset& s) {
                  s.SetParamByNameAsString("UUID", kDefaultPersonUuid);
                  s.SetParamByNameAsString("NAME", "Consumidor final");
                  s.SetParamByNameAsString("CODE", "CFINAL");
              });
}

// A condition is identified by its filter and its position, not by its content. Moving rows within
// a seeded filter therefore writes the new content over whatever is stored at each position, while
// the old operand may stay behind.
void addFilterRow(TDBVersionController& c, const SeedFilter& filter, int order,
                  const SeedFilterRow& row) {
    int64_t present = 0;
    forEachRow(
        c,
        "SELECT COUNT(*) FROM SYSTEM_FILTERS_DETAIL "
        "WHERE SYSTEM_FILTER_UUID = :SYSTEM_FILTER_UUID AND ITEM_ORDER = :ITEM_ORDER",
        [&](TInterfaseDataset& q) {
            q.SetParamByNameAsString("SYSTEM_FILTER_UUID", filter.uuid);
            q.SetParamByNameAsInteger("ITEM_ORDER", order);
        },
        [&](TInterfaseDataset& q) { present = q.FieldAsInt64(0); });
    if (present == 0) {
        execBound(c,
                  "INSERT INTO SYSTEM_FILTERS_DETAIL (SYSTEM_FILTER_UUID, ITEM_ORDER, "
                  "PARENT_NAME, ITEM_KIND, ITEM_VALUES, LAST_VALUE, ITEM_FIELD, FIELD_KIND) "
                  "VALUES (:SYSTEM_FILTER_UUID, :ITEM_ORDER, :PARENT_NAME, :ITEM_KIND, "
                  ":ITEM_VALUES, :LAST_VALUE, :ITEM_FIELD, :FIELD_KIND)",
                  [&](TInterfaseDataset& s) {
                      s.SetParamByNameAsString("SYSTEM_FILTER_UUID", filter.uuid);
                      s.SetParamByNameAsInteger("ITEM_ORDER", order);
                      s.SetParamByNameAsString("PARENT_NAME", latin1(filter.parentName));
                      s.SetParamByNameAsString("ITEM_KIND", row.itemKind);
                      s.SetParamByNameAsString("ITEM_VALUES", row.itemValues);
                      bindOptional(s, "LAST_VALUE", row.lastValue);
                      bindOptional(s, "ITEM_FIELD", row.itemField);
                      bindOptional(s, "FIELD_KIND", row.fieldKind);
                  });
        return;
    }
    // A stored operand is the user's (or an older seed's) and stays, unless
    // it is still the base schema's placeholder.
    execBound(c,
              "UPDATE SYSTEM_FILTERS_DETAIL SET ITEM_VALUES = :ITEM_VALUES, "
              "ITEM_KIND = :ITEM_KIND, FIELD_KIND = :FIELD_KIND, ITEM_FIELD = :ITEM_FIELD, "
              "LAST_VALUE = CASE WHEN LAST_VALUE = :PLACEHOLDER THEN :LAST_VALUE "
              "ELSE LAST_VALUE END "
              "WHERE SYSTEM_FILTER_UUID = :SYSTEM_FILTER_UUID AND ITEM_ORDER = :ITEM_ORDER",
              [&](TInterfaseDataset& s) {
                  s.SetParamByNameAsString("ITEM_VALUES", row.itemValues);
                  s.SetParamByNameAsString("ITEM_KIND", row.itemKind);
                  bindOptional(s, "FIELD_KIND", row.fieldKind);
                  s.SetParamByNameAsString("ITEM_FIELD", latin1(row.itemField.value_or("")));
                  // With no placeholder this is bound as NULL; in SQL, comparing with NULL is
                  // never true, so the CASE takes its ELSE branch and keeps the stored operand.
                  // With "D16032007" as placeholder, a stored "D16032007" is replaced and a stored
                  // "D01012010" stays.
                  bindOptional(s, "PLACEHOLDER", row.basePlaceholder);
                  bindOptional(s, "LAST_VALUE", row.lastValue);
                  s.SetParamByNameAsString("SYSTEM_FILTER_UUID", filter.uuid);
                  s.SetParamByNameAsInteger("ITEM_ORDER", order);
              });
}

// The day the saved filters' date operands are relative to.
protocol::DateTime seedDay(const TDBVersionController& c) {
    // A zero seedToday means that no day was set. Setting one makes the date operands the same
    // whenever the seed runs.
    return c.Settings().seedToday.isZero() ? protocol::DateTime::today() : c.Settings().seedToday;
}

void addFilters(TDBVersionController& c) {
    for (const SeedFilter& filter : seedFilters(seedDay(c))) {
        // Only the filter's own row is skipped when it exists, so its stored name and status stay.
        // Its conditions are still gone through below, and the filter is written before them
        // because they refer to its UUID.
        if (!rowExists(c, "SYSTEM_FILTERS", filter.uuid)) {
            execBound(c,
                      "INSERT INTO SYSTEM_FILTERS (UUID, PARENT_NAME, NAME, FILTER_KIND, STATUS) "
                      "VALUES (:UUID, :PARENT_NAME, :NAME, 'S', 'A')",
                      [&](TInterfaseDataset& s) {
                          s.SetParamByNameAsString("UUID", filter.uuid);
                          s.SetParamByNameAsString("PARENT_NAME", latin1(filter.parentName));
                          s.SetParamByNameAsString("NAME", latin1(filter.name));
                      });
        }
        for (size_t i = 0; i < filter.rows.size(); ++i) {
            addFilterRow(c, filter, static_cast<int>(i), filter.rows[i]);
        }
    }
}

}  // namespace

// Each step looks for its own table or column first, so the function can run on a database of any
// age and repeat without effect.
void ensureSeedStructure(TDBVersionController& c) {
    bool changed = false;
    if (!c.TableExists("SECURITY_BASIC_KINDS")) {
        execAll(c, {"CREATE TABLE SECURITY_BASIC_KINDS (\n"
                    "    UUID UUID NOT NULL,\n"
                    "    ID \"INTEGER\",\n"
                    "    DESCRIPTION DESCRIPTION,\n"
                    "    DATA_TYPE UUID,\n"
                    "    DEFAULT_VALUE DESCRIPTION COLLATE ES_ES)",
                    "ALTER TABLE SECURITY_BASIC_KINDS ADD CONSTRAINT PK_SECURITY_BASIC_KINDS "
                    "PRIMARY KEY (UUID)"});
        changed = true;
    }
    if (!c.FieldExists("SECURITY_ITEMS", "ON_SYSTEM")) {
        c.ExecStepStatement("ALTER TABLE SECURITY_ITEMS ADD ON_SYSTEM DESCRIPTION");
        changed = true;
    }
    // Serves a table that existed without the column; the CREATE TABLE above already includes it.
    if (!c.FieldExists("SECURITY_BASIC_KINDS", "DEFAULT_VALUE")) {
        c.ExecStepStatement("ALTER TABLE SECURITY_BASIC_KINDS ADD DEFAULT_VALUE DESCRIPTION");
        changed = true;
    }
    if (!c.FieldExists("EMPLOYEE_ACCESSES", "REAL_ACCESS")) {
        c.ExecStepStatement("ALTER TABLE EMPLOYEE_ACCESSES ADD REAL_ACCESS \"BOOLEAN\"");
        changed = true;
    }
    // One commit covers all the changes, and the seed then starts in a transaction that sees the
    // new structure. Where nothing was missing, the caller's transaction goes on undisturbed.
    if (changed) c.CommitAndRestart();
}

// Overwrites without looking at what is stored, unlike addFilterRow: a date or year operand that a
// user had changed would be lost, which is why it suits only a database still as seeded.
void RefreshSeedValues(TDBVersionController& c) {
    c.PrepareSeedPasswordHashes();  // worked out meanwhile
    for (const SeedFilter& filter : seedFilters(seedDay(c))) {
        for (size_t i = 0; i < filter.rows.size(); ++i) {
            // Only the operands relative to the day (those that replaced a
            // placeholder of the base schema); the others are constants.
            const SeedFilterRow& row = filter.rows[i];
            // This lets through both dates of a "between dates" filter and the year of an "of
            // year" filter. A day count such as "I30", the connectors and the SQL conditions have
            // no placeholder and are passed over.
            if (!row.basePlaceholder || !row.lastValue) continue;
            execBound(c,
                      "UPDATE SYSTEM_FILTERS_DETAIL SET LAST_VALUE = :LAST_VALUE "
                      "WHERE SYSTEM_FILTER_UUID = :SYSTEM_FILTER_UUID AND ITEM_ORDER = :ITEM_ORDER",
                      [&](TInterfaseDataset& s) {
                          bindOptional(s, "LAST_VALUE", row.lastValue);
                          s.SetParamByNameAsString("SYSTEM_FILTER_UUID", filter.uuid);
                          s.SetParamByNameAsInteger("ITEM_ORDER", static_cast<int>(i));
                      });
        }
    }
    // The administrators' grants have identifiers of their own in every
    // database.
    std::vector<std::string> grants;
    // The identifiers are read to the end before any is replaced, since the updates change the
    // very column this query returns.
    forEachRow(
        c, "SELECT UUID FROM SECURITY_ACCESS WHERE USER_KIND = 'G' AND USER_UUID = :GROUP_UUID",
        [](TInterfaseDataset& q) { q.SetParamByNameAsString("GROUP_UUID", kAdminsGroupUuid); },
        [&](TInterfaseDataset& q) { grants.push_back(q.FieldAsString(0)); });
    for (const std::string& grant : grants) {
        execBound(c, "UPDATE SECURITY_ACCESS SET UUID = :NEW_UUID WHERE UUID = :UUID",
                  [&](TInterfaseDataset& s) {
                      s.SetParamByNameAsString("NEW_UUID", protocol::CreateUUID());
                      s.SetParamByNameAsString("UUID", grant);
                  });
    }
    // The accounts are divided between two tables that share the column names UUID and
    // PASSWORD_HASH, so one statement text serves both. The table name is joined into it and must
    // stay a literal of this list.
    const std::pair<std::string_view, std::string_view> accounts[] = {
        {"USERS", kDemoAccountUuid},
        {"USERS", kAdminAccountUuid},
        {"USUARIOS", kRemoteAdminAccountUuid},
        {"USUARIOS", kRemoteUserAccountUuid},
    };
    for (const auto& [table, account] : accounts) {
        const std::string hash = c.SeedPasswordHash(account);
        execBound(c,
                  "UPDATE " + std::string(table) + " SET PASSWORD_HASH = :HASH WHERE UUID = :UUID",
                  [&](TInterfaseDataset& s) {
                      // NULL is written and not skipped, so a hash that came along with the copied
                      // database is cleared when the account has no password of its own here.
                      if (hash.empty()) {
                          s.SetParamByNameIsNull("HASH", true);
                      } else {
                          s.SetParamByNameAsString("HASH", hash);
                      }
                      s.SetParamByNameAsString("UUID", account);
                  });
    }
}

// The order matters up to addItems: its grants are found by joining kind details and basic kinds,
// and a new item whose definitions were not there yet would get no values. The person and the
// filters depend on none of the earlier steps.
void SeedSecurityAndFilters(TDBVersionController& c) {
    addBasicKinds(c);
    addKinds(c);
    addItems(c);
    addDefaultPerson(c);
    addFilters(c);
}

}  // namespace server::schema
