/*
 * Builds the stock and article-kind tables, installs the triggers that carry movement quantities
 * into stock, and seeds two kinds. The functions offered to the steps read the catalogue first,
 * then send DDL through the controller and commit where later work depends on it. Trigger bodies
 * are assembled at compile time from shared SQL fragments, and the kinds come from constant
 * tables. The seed functions and ensureStockTriggers issue no commit after their last statement,
 * so the caller must commit.
 */
#include "server/schema/stock_and_kind_tables.h"

#include <string>
#include <string_view>

#include "protocol/latin1.h"
#include "server/schema/db_version_controller.h"
#include "server/schema/step_support.h"

namespace server::schema {

namespace {

// The stock key is item, branch and allotment. The allotment has the width
// of the movements' allotment.
constexpr std::string_view kCreateArtStock =
    "CREATE TABLE ART_STOCK (\n"
    "    ITEM_UUID UUID NOT NULL,\n"
    "    BRANCH_UUID UUID NOT NULL,\n"
    "    ALLOTMENT DESCRIPTION NOT NULL,\n"
    "    STOCK QUANTITY,\n"
    "    STOCK_IN_TRANSIT QUANTITY)";
// One text serves both ensureArtStock and widenStockAllotment, so a remade key has the same
// columns in the same order. With the branch first, the key's index can also serve searches by
// branch, or by branch and allotment.
constexpr std::string_view kArtStockKey =
    "ALTER TABLE ART_STOCK ADD CONSTRAINT PK_ART_STOCK PRIMARY KEY (BRANCH_UUID, ALLOTMENT, "
    "ITEM_UUID)";

// The quotes make "INTEGER" the name of a domain, not the built-in type. Only UUID is NOT NULL, as
// the primary key added later requires it; MOVEMENT_ORDER may arrive null and is filled by the
// numbering trigger.
constexpr std::string_view kCreateArtStockMovements =
    "CREATE TABLE ART_STOCK_MOVEMENTS (\n"
    "    UUID UUID NOT NULL,\n"
    "    ITEM_UUID UUID,\n"
    "    BRANCH_UUID UUID,\n"
    "    ALLOTMENT DESCRIPTION,\n"
    "    QUANTITY QUANTITY,\n"
    "    MOVEMENT_ORDER \"INTEGER\",\n"
    "    MOVEMENT_DATETIME DATETIME,\n"
    "    PERSON_UUID UUID,\n"
    "    RECEIPT_KIND_UUID UUID,\n"
    "    RECEIPT_UUID UUID)";

// Must fire before the insert, since NEW cannot be assigned afterwards. A number supplied by the
// writer is kept and does not advance the generator. Generators stand outside transaction control,
// so a rolled-back insert leaves a gap in the numbers.
constexpr std::string_view kNumberingTrigger =
    "CREATE TRIGGER ART_STOCK_MOVEMENTS_BI FOR ART_STOCK_MOVEMENTS\n"
    "ACTIVE BEFORE INSERT POSITION 0\n"
    "AS\n"
    "BEGIN\n"
    "  IF (NEW.MOVEMENT_ORDER IS NULL) THEN\n"
    "    NEW.MOVEMENT_ORDER = GEN_ID(GEN_ART_STOCK_MOVEMENTS_ID, 1);\n"
    "END";

// The stock row of a movement grows by its quantity; a missing row is made.
#define ADD_NEW_QUANTITY                                                           \
    "  MERGE INTO ART_STOCK S\n"                                                   \
    "  USING RDB$DATABASE\n"                                                       \
    "  ON (S.ITEM_UUID = NEW.ITEM_UUID AND S.BRANCH_UUID = NEW.BRANCH_UUID\n"      \
    "      AND S.ALLOTMENT = NEW.ALLOTMENT)\n"                                     \
    "  WHEN MATCHED THEN UPDATE SET STOCK = COALESCE(S.STOCK, 0) + NEW.QUANTITY\n" \
    "  WHEN NOT MATCHED THEN INSERT (ITEM_UUID, BRANCH_UUID, ALLOTMENT, STOCK, "   \
    "STOCK_IN_TRANSIT)\n"                                                          \
    "    VALUES (NEW.ITEM_UUID, NEW.BRANCH_UUID, NEW.ALLOTMENT, NEW.QUANTITY, 0);\n"

// Only subtracts: a missing stock row is not made, and a row reaching zero stays. The statement
// sets no floor either, so a stock of 3 less an old quantity of 5 gives -2.
#define REMOVE_OLD_QUANTITY                                                 \
    "  UPDATE ART_STOCK SET STOCK = COALESCE(STOCK, 0) - OLD.QUANTITY\n"    \
    "  WHERE ITEM_UUID = OLD.ITEM_UUID AND BRANCH_UUID = OLD.BRANCH_UUID\n" \
    "    AND ALLOTMENT = OLD.ALLOTMENT;\n"

// Starts with a space because ensureTrigger puts the trigger's name directly in front. Inserting 4
// for a key with STOCK 10 gives 14; for a new key it makes a row with STOCK 4 and 0 in transit.
constexpr std::string_view kInsertTriggerBody =
    " FOR ART_STOCK_MOVEMENTS\n"
    "ACTIVE AFTER INSERT POSITION 0\n"
    "AS\n"
    "BEGIN\n" ADD_NEW_QUANTITY "END";

constexpr std::string_view kDeleteTriggerBody =
    " FOR ART_STOCK_MOVEMENTS\n"
    "ACTIVE AFTER DELETE POSITION 0\n"
    "AS\n"
    "BEGIN\n" REMOVE_OLD_QUANTITY "END";

// A movement moved to another item, branch or allotment leaves its old row
// and is added to the new one, which is made when missing.
constexpr std::string_view kUpdateTriggerBody =
    " FOR ART_STOCK_MOVEMENTS\n"
    "ACTIVE AFTER UPDATE POSITION 0\n"
    "AS\n"
    "BEGIN\n"
    "  IF (NEW.ITEM_UUID IS DISTINCT FROM OLD.ITEM_UUID\n"
    "      OR NEW.BRANCH_UUID IS DISTINCT FROM OLD.BRANCH_UUID\n"
    "      OR NEW.ALLOTMENT IS DISTINCT FROM OLD.ALLOTMENT) THEN\n"
    "  BEGIN\n" REMOVE_OLD_QUANTITY ADD_NEW_QUANTITY
    "  END\n"
    "  ELSE\n"
    "    UPDATE ART_STOCK\n"
    "    SET STOCK = COALESCE(STOCK, 0) + COALESCE(NEW.QUANTITY, 0) - COALESCE(OLD.QUANTITY, 0)\n"
    "    WHERE ITEM_UUID = NEW.ITEM_UUID AND BRANCH_UUID = NEW.BRANCH_UUID\n"
    "      AND ALLOTMENT = NEW.ALLOTMENT;\n"
    "END";

#undef ADD_NEW_QUANTITY
#undef REMOVE_OLD_QUANTITY

// Without replace an existing trigger is judged by name alone; its text is not compared, so an
// older body stays. With replace the catalogue is not asked, as CREATE OR ALTER covers both cases.
void ensureTrigger(TDBVersionController& c, bool replace, std::string_view name,
                   std::string_view body) {
    if (!replace && c.TriggerExists(name)) return;
    const std::string sql = std::string(replace ? "CREATE OR ALTER TRIGGER " : "CREATE TRIGGER ") +
                            std::string(name) + std::string(body);
    c.ExecStepStatement(sql);
}

// Explains the one-letter codes that kStartingKinds writes into these columns. Called only when
// ensureArtKinds creates the table, so a text changed here does not reach existing databases.
void describeArtKinds(TDBVersionController& c) {
    commentOnColumn(c, "ART_KINDS", "STRUCTURE",
                    {"'S' : Simple ", "'V' : Vectorial ", "'M' : Matricial "});
    commentOnColumn(c, "ART_KINDS", "STOCK_MODE",
                    {"'N' : Sin manejo de Stock(Ej: un servicio).",
                     "'G' : Global. Se guarda el stock de cada item sin detalle.",
                     "'P' : Por partida.", "'I' : Individual. Se registra cada item."});
    commentOnColumn(c, "ART_KINDS", "STOCK_POLICY", {"'F' : FIFO", "'L' : LIFO"});
}

// Only description goes through utf8ToLatin1; the other texts are bound as they stand and should
// remain plain ASCII. In dataType the quotes around INTEGER are part of the stored value.
struct KindProperty {
    std::string_view uuid;
    std::string_view description;
    std::string_view dataType;
    std::string_view propertyKind;
    std::string_view isCol;
    std::string_view name;
};

struct StartingKind {
    std::string_view uuid;
    std::string_view description;
    std::string_view structure;
    std::string_view baseTable;
    std::string_view stockMode;
    std::string_view stockPolicy;
    // Seeding visits all four entries. A kind written with three would still compile, and its last
    // property would reach the seeding with an empty UUID and empty texts.
    KindProperty properties[4];
};

constexpr std::string_view kSecondKind = "*0doE6ibWHW2S0OY2U3NvK";

// Rows are recognised by UUID only. Editing a text here therefore affects only databases not yet
// seeded, while changing a kind's UUID makes the seed insert another kind, whose listed properties
// remain with the old one where they exist.
constexpr StartingKind kStartingKinds[] = {
    {"!Ql2WAnVs9i2RJCKfkSnzN",
     "Articulos",
     "S",
     "GORVIX_ITEMS",
     "P",
     "F",
     {{"!HrMbMcJxOZYUN46klliA7", "Descripción extendida 1", "VARCHAR100", "A", "F",
       "DESCRIPTION_EXTRA_1"},
      {"0qx94wQ*5mgoCycnZx3cw*", "Descripción extendida 2", "VARCHAR100", "A", "F",
       "DESCRIPTION_EXTRA_2"},
      {"1csEc1EwyvaYKWA*cqb1ZL", "Envase", "\"INTEGER\"", "A", "F", "CONTAINER"},
      {"*jPcMDAWmydoVWIZrh8FTs", "Unidades por caja", "\"INTEGER\"", "A", "F", "UNITS_PER_BOX"}}},
    {kSecondKind,
     "Artículos",
     "V",
     "NIBROK_ITEMS",
     "G",
     "F",
     {{"*h4Ncmw1qEhI8EqGPtN4fr", "Codigo de barras", "DESCRIPTION", "I", "F", "BARCODE"},
      {"!rzML5C4fGY2X7Kyx4IEYs", "Talle", "TIPO::TALLE", "A", "T", "Talle"},
      {"0*TcH!*by5gYC*ph4KBZ8y", "Descripción", "DESCRIPTION", "I", "F", "DESCRIPTION"},
      {"!k9AAOZRTjhIO6l2*1D1ET", "Costo", "MONEY", "A", "F", "COST"}}},
};

// Same content as the Costo entry in the second kind's list, under another UUID. A UUID check
// alone would miss that the kind already has a cost, which is why addSecondKindCost also looks by
// name.
constexpr KindProperty kSecondKindExtraCost = {
    "0RRAPNxFRXhocSmvbWTmZ6", "Costo", "MONEY", "A", "F", "COST"};

// The query must call its parameter UUID, whatever column it compares; addSecondKindCost uses this
// to search by KIND_UUID. Several matches count the same as one.
bool rowExists(TDBVersionController& c, std::string_view sql, std::string_view uuid) {
    bool found = false;
    forEachRow(
        c, sql, [&](server::db::TInterfaseDataset& q) { q.SetParamByNameAsString("UUID", uuid); },
        [&](server::db::TInterfaseDataset&) { found = true; });
    return found;
}

// Makes no existence check itself. UUID is the table's primary key, so callers must test for it
// first or a repeated insert fails.
void insertProperty(TDBVersionController& c, std::string_view kindUuid, const KindProperty& p) {
    execBound(c,
              "INSERT INTO ART_KIND_DETAIL (UUID, KIND_UUID, DESCRIPTION, DATA_TYPE, "
              "PROPERTY_KIND, IS_ROW, IS_COL, SAME_PRICE_ON_ROW, SAME_PRICE_ON_COL, NAME, "
              "FIELD_ACTIVE) VALUES (:UUID, :KIND_UUID, :DESCRIPTION, :DATA_TYPE, "
              ":PROPERTY_KIND, 'F', :IS_COL, 'F', 'F', :NAME, 'T')",
              [&](server::db::TInterfaseDataset& s) {
                  s.SetParamByNameAsString("UUID", p.uuid);
                  s.SetParamByNameAsString("KIND_UUID", kindUuid);
                  s.SetParamByNameAsString("DESCRIPTION", protocol::utf8ToLatin1(p.description));
                  s.SetParamByNameAsString("DATA_TYPE", p.dataType);
                  s.SetParamByNameAsString("PROPERTY_KIND", p.propertyKind);
                  s.SetParamByNameAsString("IS_COL", p.isCol);
                  s.SetParamByNameAsString("NAME", p.name);
              });
}

}  // namespace

// The table's presence is the only test, so one found without its key is left that way here;
// widenStockAllotment adds a missing key.
void ensureArtStock(TDBVersionController& c) {
    if (c.TableExists("ART_STOCK")) return;
    execAll(c, {kCreateArtStock, kArtStockKey});
    c.CommitAndRestart();
}

void ensureArtStockMovements(TDBVersionController& c) {
    if (c.TableExists("ART_STOCK_MOVEMENTS")) return;
    execAll(c, {kCreateArtStockMovements,
                "ALTER TABLE ART_STOCK_MOVEMENTS ADD CONSTRAINT PK_ART_STOCK_MOVEMENTS PRIMARY KEY "
                "(UUID)"});
    // The generator is checked apart from the table, as it can exist without it, and it must be
    // there before the trigger whose body calls GEN_ID on it.
    if (!c.GeneratorExists("GEN_ART_STOCK_MOVEMENTS_ID")) {
        c.ExecStepStatement("CREATE GENERATOR GEN_ART_STOCK_MOVEMENTS_ID");
    }
    c.ExecStepStatement(kNumberingTrigger);
    c.CommitAndRestart();
}

void ensureStockTriggers(TDBVersionController& c, bool replace, bool insertAndDelete, bool update) {
    if (!c.TableExists("ART_STOCK_MOVEMENTS")) return;
    if (insertAndDelete) {
        ensureTrigger(c, replace, "ART_STOCK_MOVEMENTS_AD_STOCK", kDeleteTriggerBody);
        ensureTrigger(c, replace, "ART_STOCK_MOVEMENTS_AI_STOCK", kInsertTriggerBody);
    }
    if (update) ensureTrigger(c, replace, "ART_STOCK_MOVEMENTS_AU_STOCK", kUpdateTriggerBody);
}

// Each commit leaves a state that a rerun can finish. Stopped after the drop, the next run finds
// the old domain and no key, skips the drop and retypes. Stopped after the retype, it finds
// DESCRIPTION and goes straight to making the key.
void widenStockAllotment(TDBVersionController& c) {
    const std::string source = c.FieldSource("ART_STOCK", "ALLOTMENT");
    if (!source.empty() && source != "DESCRIPTION") {
        // The engine changes no column of a primary key.
        if (c.ConstraintExists("ART_STOCK", "PK_ART_STOCK")) {
            c.ExecStepStatement("ALTER TABLE ART_STOCK DROP CONSTRAINT PK_ART_STOCK");
            c.CommitAndRestart();
        }
        retypeColumn(c, "ART_STOCK", "ALLOTMENT", "DESCRIPTION");
        c.CommitAndRestart();
    }
    if (c.TableExists("ART_STOCK") && !c.ConstraintExists("ART_STOCK", "PK_ART_STOCK")) {
        c.ExecStepStatement(kArtStockKey);
        c.CommitAndRestart();
    }
}

void ensureArtKinds(TDBVersionController& c, bool withKindStatus) {
    if (c.TableExists("ART_KINDS")) return;
    std::string create =
        "CREATE TABLE ART_KINDS (\n"
        "    UUID UUID NOT NULL,\n"
        "    DESCRIPTION DESCRIPTION,\n"
        "    STRUCTURE CHAR(1) CHARACTER SET ISO8859_1,\n"
        "    BASE_TABLE DESCRIPTION,\n"
        "    STOCK_MODE CHAR(1) CHARACTER SET ISO8859_1,\n"
        "    STOCK_POLICY CHAR(1) CHARACTER SET ISO8859_1,\n"
        "    STATUS STATUS,\n"
        "    CHANGE_TIMESTAMP DATETIME,\n"
        "    CHANGE_SESSION UUID";
    if (withKindStatus) create += ",\n    KIND_STATUS CHAR(1) CHARACTER SET ISO8859_1";
    create += ")";
    c.ExecStepStatement(create);
    c.ExecStepStatement("ALTER TABLE ART_KINDS ADD CONSTRAINT PK_ART_KINDS PRIMARY KEY (UUID)");
    describeArtKinds(c);
    c.CommitAndRestart();
}

void ensureArtKindDetail(TDBVersionController& c, bool withName) {
    if (c.TableExists("ART_KIND_DETAIL")) return;
    std::string create =
        "CREATE TABLE ART_KIND_DETAIL (\n"
        "    UUID UUID NOT NULL,\n"
        "    KIND_UUID UUID,\n"
        "    DESCRIPTION DESCRIPTION,\n"
        "    DATA_TYPE DESCRIPTION,\n"
        "    PROPERTY_KIND CHAR(1) CHARACTER SET ISO8859_1,\n"
        "    IS_ROW \"BOOLEAN\",\n"
        "    IS_COL \"BOOLEAN\",\n"
        "    SAME_PRICE_ON_ROW \"BOOLEAN\",\n"
        "    SAME_PRICE_ON_COL \"BOOLEAN\",\n"
        "    FIELD_ACTIVE \"BOOLEAN\"";
    if (withName) create += ",\n    NAME DESCRIPTION";
    create += ")";
    c.ExecStepStatement(create);
    c.ExecStepStatement(
        "ALTER TABLE ART_KIND_DETAIL ADD CONSTRAINT PK_ART_KIND_DETAIL PRIMARY KEY (UUID)");
    commentOnColumn(c, "ART_KIND_DETAIL", "PROPERTY_KIND", {"'I' : Item ", "'A' : Articulo "});
    c.CommitAndRestart();
}

void ensureKindSeedColumns(TDBVersionController& c) {
    bool added = false;
    if (!c.FieldExists("ART_KINDS", "KIND_STATUS")) {
        c.ExecStepStatement("ALTER TABLE ART_KINDS ADD KIND_STATUS CHAR(1) COLLATE ISO8859_1");
        added = true;
    }
    if (!c.FieldExists("ART_KIND_DETAIL", "FIELD_ACTIVE")) {
        c.ExecStepStatement(
            "ALTER TABLE ART_KIND_DETAIL ADD FIELD_ACTIVE \"BOOLEAN\" COLLATE ISO8859_1");
        added = true;
    }
    if (!c.FieldExists("ART_KIND_DETAIL", "NAME")) {
        c.ExecStepStatement("ALTER TABLE ART_KIND_DETAIL ADD NAME DESCRIPTION COLLATE ES_ES");
        added = true;
    }
    // One commit covers whatever was added, and it must come before the seed inserts, which name
    // all three columns.
    if (added) c.CommitAndRestart();
}

void seedStartingKinds(TDBVersionController& c) {
    if (!c.TableExists("ART_KINDS") || !c.TableExists("ART_KIND_DETAIL")) return;
    ensureKindSeedColumns(c);
    for (const StartingKind& kind : kStartingKinds) {
        // An existing kind is skipped together with its properties, so a property missing from it
        // is not put back.
        if (rowExists(c, "SELECT UUID FROM ART_KINDS WHERE UUID = :UUID", kind.uuid)) continue;
        execBound(c,
                  "INSERT INTO ART_KINDS (UUID, DESCRIPTION, STRUCTURE, BASE_TABLE, STOCK_MODE, "
                  "STOCK_POLICY, STATUS, KIND_STATUS) VALUES (:UUID, :DESCRIPTION, :STRUCTURE, "
                  ":BASE_TABLE, :STOCK_MODE, :STOCK_POLICY, 'A', 'T')",
                  [&](server::db::TInterfaseDataset& s) {
                      s.SetParamByNameAsString("UUID", kind.uuid);
                      s.SetParamByNameAsString("DESCRIPTION",
                                               protocol::utf8ToLatin1(kind.description));
                      s.SetParamByNameAsString("STRUCTURE", kind.structure);
                      s.SetParamByNameAsString("BASE_TABLE", kind.baseTable);
                      s.SetParamByNameAsString("STOCK_MODE", kind.stockMode);
                      s.SetParamByNameAsString("STOCK_POLICY", kind.stockPolicy);
                  });
        for (const KindProperty& property : kind.properties) {
            // A property row can exist although its kind was missing; inserting its UUID again
            // would break the primary key.
            if (!rowExists(c, "SELECT UUID FROM ART_KIND_DETAIL WHERE UUID = :UUID",
                           property.uuid)) {
                insertProperty(c, kind.uuid, property);
            }
        }
    }
}

void addSecondKindCost(TDBVersionController& c) {
    if (!c.TableExists("ART_KIND_DETAIL")) return;
    ensureKindSeedColumns(c);
    if (rowExists(c, "SELECT UUID FROM ART_KIND_DETAIL WHERE UUID = :UUID",
                  kSecondKindExtraCost.uuid)) {
        return;
    }
    // Where seedStartingKinds inserted the second kind with its list, the COST row is found here
    // and nothing is added; only a kind with no such property goes on to the insert.
    if (rowExists(c, "SELECT UUID FROM ART_KIND_DETAIL WHERE KIND_UUID = :UUID AND NAME = 'COST'",
                  kSecondKind)) {
        return;
    }
    insertProperty(c, kSecondKind, kSecondKindExtraCost);
}

}  // namespace server::schema
