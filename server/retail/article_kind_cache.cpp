/*
 * Builds a company's article kind definitions from ART_KINDS and ART_KIND_DETAIL and keeps them
 * until a change drops them. A request enters through companyArticleKinds, which finds the
 * company's cache and returns the held registry or has loadArticleKinds read a new one. The loader
 * gives a kind its main columns first, then the properties that pass the name and type checks. The
 * mutex covers the held pointer and the generation counter, not the SQL, so a drop can arrive
 * during a load and the counter reveals it.
 */
#include "server/retail/article_kind_cache.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "protocol/ascii.h"
#include "protocol/debug_log.h"
#include "protocol/latin1.h"
#include "server/core/context/company_events.h"
#include "server/core/context/company_structure.h"
#include "server/core/db/interfase_dataset.h"
#include "server/retail/kind_identifiers.h"

namespace server::retail {

using namespace server::schema;

namespace {

constexpr std::string_view kExtensionName = "retail/article-kinds";

class ArticleKindCache final : public server::core::TCompanyExtension {
  public:
    std::shared_ptr<const ArticleKindRegistry> get(server::db::TInterfaseDataset& statement) {
        uint64_t generation = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_registry) return m_registry;
            generation = m_generation;
        }
        // The load runs without the lock, so slow SQL does not hold up a drop or other requests.
        // Two requests may therefore load at the same time; with no drop in between, the first to
        // finish stores its registry and the other, finding m_registry set, just uses its own.
        std::shared_ptr<const ArticleKindRegistry> loaded = loadArticleKinds(statement);
        std::lock_guard lock(m_mutex);
        // A change committed while this load ran may be missing from it:
        // hand it to this request only and let the next one read again.
        if (generation == m_generation && !m_registry) m_registry = loaded;
        return loaded;
    }
    void drop() {
        std::lock_guard lock(m_mutex);
        m_registry.reset();
        // Counted even when nothing is held, for the sake of loads in progress: a load that
        // started at generation 4 finds 5 after one drop and does not store its possibly old
        // result.
        ++m_generation;
    }

  private:
    std::mutex m_mutex;
    std::shared_ptr<const ArticleKindRegistry> m_registry;  // guarded by m_mutex
    uint64_t m_generation = 0;                              // guarded by m_mutex
};

// Made on first use, before anything is read: from then on every change of
// the kinds committed by anyone (another process, free SQL) and every
// schema change drops what is held.
ArticleKindCache& cacheOf(server::core::TCompanyStructure& company) {
    return static_cast<ArticleKindCache&>(company.Extension(kExtensionName, [&company] {
        auto cache = std::make_unique<ArticleKindCache>();
        // The event handlers keep this plain pointer, so the cache has to live as long as the
        // company can still raise these events.
        ArticleKindCache* held = cache.get();
        for (std::string_view event :
             {server::core::kArticleKindsEvent, server::core::kSchemaEvent})
            company.Events().Subscribe(event, [held](bool) { held->drop(); });
        return cache;
    }));
}

struct PropertyRow {
    std::string name;
    std::string description;
    std::string dataType;
    std::string propertyKind;
    bool isCol = false;
    bool isRow = false;
};

struct MainColumn {
    std::string_view column;
    std::string_view caption;  // UTF-8
    int32_t size;
    int32_t valueType;
};

constexpr MainColumn kMainColumns[] = {
    {"UUID", "UUID", 22, 1},
    {"BARCODE", "Código de barras", 50, 1},
    {"CODE", "Código", 10, 1},
    {"DESCRIPTION", "Descripción", 50, 1},
    {"STATUS", "STATUS", 1, 1},
    {"CHANGE_SESSION", "CHANGE_SESSION", 22, 1},
    {"CHANGE_TIMESTAMP", "CHANGE_TIMESTAMP", 8, 4},
};

// Names no article property may take: the main columns and the base
// table's own.
bool reservedName(std::string_view name) {
    for (const MainColumn& c : kMainColumns)
        if (c.column == name) return true;
    return name == "GROUP_UUID";
}

// Names no item property may take: the columns every group table has and
// the group commands always write. BARCODE and DESCRIPTION are the group's
// own columns there, declared as item properties.
bool reservedGroupName(std::string_view name) {
    return name == "UUID" || name == "STATUS" || name == "CHANGE_SESSION" ||
           name == "CHANGE_TIMESTAMP";
}

int32_t valueTypeOf(std::string_view type) {
    // Quotes become blanks and are then trimmed off, so a quoted "DATE" compares equal to DATE.
    // NUMERIC and DECIMAL match by prefix to accept a precision: NUMERIC(15,2) gives 7. Types not
    // listed, such as DESCRIPTION, give 1.
    std::string t(type);
    for (char& c : t)
        if (c == '"') c = ' ';
    t = protocol::trimWhitespace(t);
    if (t == "INTEGER" || t == "SMALLINT" || t == "BIGINT") return 6;
    if (t == "MONEY" || t == "QUANTITY" || t == "PERCENT" || t == "RECEIPT_NUMBER" ||
        t == "DOUBLE PRECISION" || t == "FLOAT" || t.starts_with("NUMERIC") ||
        t.starts_with("DECIMAL"))
        return 7;
    if (t == "DATETIME" || t == "DATE" || t == "TIMESTAMP" || t == "TIME") return 4;
    return 1;
}

int32_t sizeOf(int32_t valueType) {
    return valueType == 1 ? 50 : 8;
}

// The field a property makes (none for a property left out).
std::unique_ptr<ArticleKindField> fieldOf(const PropertyRow& p) {
    // The column name is fixed here, so the row's NAME is ignored. The lookup subclass also
    // matters later: loadArticleKinds recognises a possible dimension by it.
    if (p.dataType == "TIPO::TALLE") {
        auto field = std::make_unique<ArticleKindLookupField>();
        field->columnName = "SIZE_UUID";
        field->lookupTable = "ART_SIZES";
        field->lookupCaption = p.description;
        field->lookupAlias = "SIZE_DESC";
        field->description = p.description;
        field->dataType = p.dataType;
        field->valueType = 1;
        field->size = 22;
        return field;
    }
    auto field = std::make_unique<ArticleKindField>();
    field->columnName = p.dataType == "TIPO::COLOR" ? "COLOR_UUID" : p.name;
    field->description = p.description;
    field->dataType = p.dataType;
    field->valueType = p.dataType == "TIPO::COLOR" ? 1 : valueTypeOf(p.dataType);
    // TIPO::COLOR gets its size by hand because the column refers to a UUID: 22, as for the UUID
    // main column, where sizeOf would give 50.
    field->size = p.dataType == "TIPO::COLOR" ? 22 : sizeOf(field->valueType);
    return field;
}

void logLeftOut(const std::string& kind, const std::string& what) {
    protocol::WriteDebugLog("Tipo de articulo " + kind + ": " + what + " no valido, omitido", true);
}

}  // namespace

std::unique_ptr<ArticleKindRegistry> loadArticleKinds(server::db::TInterfaseDataset& q) {
    struct KindRow {
        std::string uuid;
        std::string baseTable;
        std::string structure;
    };
    // The kinds are read into memory before their properties, because the single dataset q is
    // reused for the detail query of each kind.
    std::vector<KindRow> kinds;
    q.SetSQL("SELECT UUID, BASE_TABLE, STRUCTURE FROM ART_KINDS WHERE STATUS <> 'D'");
    q.Open();
    for (int guard = 0; !q.Eof() && guard < 10000; ++guard, q.Next())
        kinds.push_back({protocol::trimWhitespace(q.FieldAsString(0)),
                         protocol::trimWhitespace(q.FieldAsString(1)),
                         protocol::trimWhitespace(q.FieldAsString(2))});
    q.Close();

    auto registry = std::make_unique<ArticleKindRegistry>();
    for (const KindRow& row : kinds) {
        if (!isBaseTableName(row.baseTable)) {
            logLeftOut(row.uuid, "tabla base \"" + row.baseTable + "\"");
            continue;
        }
        auto kind = std::make_unique<ArticleKindDef>();
        kind->key = row.uuid;
        kind->baseTable = row.baseTable;
        // Values other than V and M, including an empty one, are taken as Simple, which gets no
        // dimensions below.
        kind->structure = row.structure == "V"   ? ArticleKindStructure::Vectorial
                          : row.structure == "M" ? ArticleKindStructure::Matrix
                                                 : ArticleKindStructure::Simple;
        for (const MainColumn& c : kMainColumns) {
            auto field = std::make_unique<ArticleKindField>();
            field->columnName = c.column;
            field->description = protocol::utf8ToLatin1(c.caption);
            field->dataType = c.valueType == 4 ? "DATETIME" : "DESCRIPTION";
            field->inMainTable = true;
            field->valueType = c.valueType;
            field->size = c.size;
            kind->fields.push_back(std::move(field));
        }

        std::vector<PropertyRow> properties;
        q.SetSQL(
            "SELECT NAME, DESCRIPTION, DATA_TYPE, PROPERTY_KIND, IS_COL, IS_ROW FROM "
            "ART_KIND_DETAIL WHERE KIND_UUID = :KIND_UUID ORDER BY PROPERTY_KIND, UUID");
        q.SetParamByNameAsString("KIND_UUID", row.uuid);
        q.Open();
        for (int guard = 0; !q.Eof() && guard < 1000; ++guard, q.Next())
            properties.push_back({protocol::trimWhitespace(q.FieldAsString(0)),
                                  protocol::trimWhitespace(q.FieldAsString(1)),
                                  protocol::trimWhitespace(q.FieldAsString(2)),
                                  protocol::trimWhitespace(q.FieldAsString(3)),
                                  protocol::trimWhitespace(q.FieldAsString(4)) == "T",
                                  protocol::trimWhitespace(q.FieldAsString(5)) == "T"});
        q.Close();

        // Separate sets, since an article property and an item property may share a column name:
        // they live in different tables.
        std::set<std::string> articleColumns;
        std::set<std::string> groupColumns;
        for (const PropertyRow& p : properties) {
            if (!isKnownDataType(p.dataType)) {
                logLeftOut(row.uuid, "tipo de dato \"" + p.dataType + "\"");
                continue;
            }
            std::unique_ptr<ArticleKindField> field = fieldOf(p);
            const bool reserved = p.propertyKind == "I" ? reservedGroupName(field->columnName)
                                                        : reservedName(field->columnName);
            if (!isPlainIdentifier(field->columnName) || reserved) {
                // A reserved name is skipped without a log line; a name that is no plain
                // identifier is logged.
                if (!reserved) logLeftOut(row.uuid, "campo \"" + field->columnName + "\"");
                continue;
            }
            if (p.propertyKind == "I") {
                if (groupColumns.insert(field->columnName).second)
                    kind->groupFields.push_back(std::move(field));
                continue;
            }
            if (p.propertyKind != "A" || !articleColumns.insert(field->columnName).second) continue;
            // The dimension copies the column name here because the move into kind->fields below
            // leaves field empty.
            if (kind->structure != ArticleKindStructure::Simple &&
                dynamic_cast<ArticleKindLookupField*>(field.get())) {
                ArticleKindDimension dimension{field->columnName, "ART_SIZES"};
                if (p.isCol || kind->dimensions.empty())
                    kind->dimensions.insert(kind->dimensions.begin(), dimension);
                else
                    kind->dimensions.push_back(dimension);
            }
            kind->fields.push_back(std::move(field));
        }
        registry->add(std::move(kind));
    }
    return registry;
}

std::shared_ptr<const ArticleKindRegistry> companyArticleKinds(
    server::core::TCompanyStructure* company, server::db::TInterfaseDataset& statement) {
    // Without a company there is nowhere to hold a registry, so the statement is not touched and
    // an empty one is made per call.
    if (!company) return std::make_shared<ArticleKindRegistry>();
    return cacheOf(*company).get(statement);
}

void dropArticleKinds(server::core::TCompanyStructure* company) {
    // cacheOf creates the cache if the company has none yet, so a drop before the first read also
    // sets up the event subscriptions.
    if (company) cacheOf(*company).drop();
}

std::string kindMissingText() {
    return protocol::utf8ToLatin1("No esta asignado ningun tipo de artículo con esa descripción");
}

std::string noDimensionText() {
    return protocol::utf8ToLatin1("El tipo de artículo no tiene dimensiones.");
}

}  // namespace server::retail
