#pragma once
// The article-kind registry: the definitions of article kinds that the
// retail layer's generic article objects (dynamic items, groups, stock,
// prices, labels) look up by key to learn a kind's base table and property
// columns.
//
// Nothing in this system fills a registry: the retail layer holds one that
// stays empty, so every lookup finds no kind and the article objects answer
// with their own error for a kind that is not assigned. Filling it (for
// example from ART_KINDS and ART_KIND_DETAIL) is left for later; the types
// carry what the article objects read.
//
// A registry owns its kinds, a kind its fields, dimensions and group fields.
// Lookups never fail (they answer nullptr); indexed access outside
// 0..count-1 throws std::out_of_range. Read-only after it is built: any
// number of threads may look kinds up at once without a lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace server::schema {

// One property column of a kind.
struct ArticleKindField {
    virtual ~ArticleKindField() = default;
    int32_t size = 0;
    std::string columnName;
    std::string dataType;
    std::string description;   // compared by FindArticleKindField
    bool inMainTable = false;  // true: a column of ART_ITEMS; false: of the kind's base table
    int32_t valueType = 0;     // field kind: 1 text, 4 date and time, 6 integer, 7 float ...
};

// A property column that holds the UUID of a row of a catalogue table.
struct ArticleKindLookupField : ArticleKindField {
    std::string lookupTable;
    std::string lookupCaption;  // caption of the looked-up description
    std::string lookupAlias;    // name the catalogue row's DESCRIPTION is returned under
};

// A row or column dimension of a vectorial or matrix kind.
struct ArticleKindDimension {
    std::string columnName;  // the kind tables' column holding the dimension value
    std::string table;       // catalogue of the values (UUID, DESCRIPTION, BARCODE, STATUS)
};

enum class ArticleKindStructure : uint8_t { Simple = 0, Vectorial = 1, Matrix = 2 };

struct ArticleKindDef {
    std::string key;  // the kind's ART_KINDS UUID, compared by FindArticleKind
    std::string baseTable;
    ArticleKindStructure structure = ArticleKindStructure::Simple;
    std::vector<std::unique_ptr<ArticleKindField>> fields;  // in order
    std::vector<ArticleKindDimension> dimensions;
    std::vector<std::unique_ptr<ArticleKindField>> groupFields;
};

class ArticleKindRegistry {
  public:
    ArticleKindRegistry() = default;
    ArticleKindRegistry(const ArticleKindRegistry&) = delete;
    ArticleKindRegistry& operator=(const ArticleKindRegistry&) = delete;

    // Appends a kind (while the registry is being built).
    void add(std::unique_ptr<ArticleKindDef> kind);

    const std::vector<std::unique_ptr<ArticleKindDef>>& kinds() const { return m_kinds; }

  private:
    std::vector<std::unique_ptr<ArticleKindDef>> m_kinds;
};

// The first kind whose key equals `key` exactly (case and blanks included),
// in list order; nullptr when none matches or there is no registry.
const ArticleKindDef* FindArticleKind(const ArticleKindRegistry* registry, const std::string& key);
int ArticleKindCount(const ArticleKindRegistry* registry);
const ArticleKindDef& GetArticleKind(const ArticleKindRegistry& registry, int index);

// The first field whose description equals `description` exactly.
const ArticleKindField* FindArticleKindField(const ArticleKindDef& kind,
                                             const std::string& description);
int ArticleKindFieldCount(const ArticleKindDef& kind);
const ArticleKindField& GetArticleKindField(const ArticleKindDef& kind, int index);
const ArticleKindDimension& GetArticleKindDimension(const ArticleKindDef& kind, int index);
int ArticleKindGroupFieldCount(const ArticleKindDef& kind);
const ArticleKindField& GetArticleKindGroupField(const ArticleKindDef& kind, int index);

}  // namespace server::schema
