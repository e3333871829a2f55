#pragma once
// The saved grid filters of one table: entry 0 is always "Sin filtros" (no
// filter); the others come from the server with the table's settings. A
// filter is a list of items, conditions (field, operator code, typed value)
// and connectors (1 AND, 2 OR, 3 NOT AND, 4 NOT OR, 5 "(", 6 ")"); it is
// sent as the four-column dataset FIELD/KIND/EXPRESSION/VALUE, and the
// values the user last typed go back as lines UUID:..;ORDER:..;FLD:..;VAL:..;
//
// The editors of an item live on the grid window's filter panel
// (filter_panel.h builds them); this model only points at them. Owned by a
// settings cache (TSysConfigCache). Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/mem_table.h"

class QWidget;

namespace client {

class TControlObjectFilters;

// Field kinds of filter values (the field descriptors' numbering).
inline constexpr int kKindText = 1;
inline constexpr int kKindBoolean = 2;
inline constexpr int kKindDate = 3;
inline constexpr int kKindInteger = 6;
inline constexpr int kKindFloat = 7;
// "D" or "" date, "S" text, "F" float, "I" integer, "B" boolean, else 0.
int FieldKindFromLetter(const std::string& letter);

struct TControlObjectFilterItem {
    std::string Field;
    int Expression = 7;
    int IsCondition = 1;
    int Connector = 0;
    QWidget* Editor = nullptr;  // on the panel; not owned
    std::string Value;          // "D" + ddmmyyyy, "I" + digits, or as loaded
    int ValueKind = 0;
    bool Dirty = false;
};

class TControlObjectFilter {
  public:
    TControlObjectFilter(TControlObjectFilters* owner, std::string uuid, std::string name);

    std::string Name;
    std::string UUID;
    bool Changed = false;
    TControlObjectFilters* Owner() const { return m_owner; }

    // itemKind "E" makes a connector of itemValues; anything else a condition
    // with operator itemValues and the value kind of fieldKind.
    TControlObjectFilterItem& AddItem(const std::string& itemKind, const std::string& field,
                                      const std::string& fieldKind, const std::string& itemValues);
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    TControlObjectFilterItem& Item(int index) { return *m_items.at(index); }
    // Defines FIELD, KIND, EXPRESSION and VALUE on the table and appends a
    // row per item.
    void FillDataset(protocol::MemTable& dataset) const;

  private:
    TControlObjectFilters* m_owner;
    std::vector<std::unique_ptr<TControlObjectFilterItem>> m_items;
};

class TControlObjectFilters {
  public:
    TControlObjectFilters();

    QWidget* Panel = nullptr;  // the grid window's filter panel; not owned
    std::function<void()> OnEditorChange;
    bool Filtered = false;
    std::vector<QWidget*> CreatedControls;  // on Panel; the panel owns them

    TControlObjectFilter& AddFilter(const std::string& uuid, const std::string& name);
    int Count() const { return static_cast<int>(m_filters.size()); }
    TControlObjectFilter& Filter(int index) { return *m_filters.at(index); }
    void AddField(const std::string& name, const std::string& expression);
    // The expression registered for the field; the name itself otherwise.
    std::string FieldExpression(const std::string& name) const;

    bool HasChanges() const;
    // The value lines of the dirty conditions, each ended by CR LF. The
    // marks stay until MarkSaved (called when the post succeeded).
    std::string ChangeLines() const;
    void MarkSaved();

  private:
    struct Field {
        std::string name;
        std::string expression;
    };
    std::vector<std::unique_ptr<TControlObjectFilter>> m_filters;
    std::vector<Field> m_fields;
};

// name + ":" + value + ";".
std::string FilterLineField(const std::string& name, const std::string& value);

}  // namespace client
