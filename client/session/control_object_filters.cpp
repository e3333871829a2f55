/*
 * Keeps one table's grid filters in memory, turns a filter into the dataset that is sent, and
 * writes the user's edited values as text lines. Fields are registered with their expressions, and
 * filters are filled item by item. FillDataset asks the owning collection for a field's expression
 * only when it runs, so a field may be registered after the items that name it. ChangeLines leaves
 * the edit marks alone and MarkSaved clears them, so a failed post can be repeated with the same
 * lines.
 */
#include "client/session/control_object_filters.h"

#include <charconv>

namespace client {
namespace {

// The whole text must be a number that fits an int: "7" gives 7, while "", "7 ", "+7" and an
// overflowing number give 0.
int readIntOrZero(const std::string& text) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    return ec == std::errc() && ptr == end ? v : 0;
}

}  // namespace

int FieldKindFromLetter(const std::string& letter) {
    if (letter.empty() || letter == "D") return kKindDate;
    if (letter == "S") return kKindText;
    if (letter == "F") return kKindFloat;
    if (letter == "I") return kKindInteger;
    if (letter == "B") return kKindBoolean;
    return 0;
}

// FillDataset reads conditions' expressions through this owner pointer, so the owner has to stay
// at its address while the filter is in use.
TControlObjectFilter::TControlObjectFilter(TControlObjectFilters* owner, std::string uuid,
                                           std::string name)
    : Name(std::move(name)), UUID(std::move(uuid)), m_owner(owner) {}

TControlObjectFilterItem& TControlObjectFilter::AddItem(const std::string& itemKind,
                                                        const std::string& field,
                                                        const std::string& fieldKind,
                                                        const std::string& itemValues) {
    auto item = std::make_unique<TControlObjectFilterItem>();
    item->Field = field;
    if (itemKind == "E") {
        item->IsCondition = 0;
        item->Expression = 0;
        item->Connector = readIntOrZero(itemValues);
    } else {
        item->IsCondition = 1;
        item->Expression = readIntOrZero(itemValues);
        item->ValueKind = FieldKindFromLetter(fieldKind);
    }
    // Items are held by pointer, so the returned reference stays valid when later items make the
    // list grow.
    m_items.push_back(std::move(item));
    return *m_items.back();
}

// A condition on AGE with operator 7 and value "I42" becomes (expression of AGE, 1, 7, "I42");
// connector 2 becomes ("", 0, 0, "2"), its code travelling in VALUE.
void TControlObjectFilter::FillDataset(protocol::MemTable& dataset) const {
    dataset.clearFieldDefs();
    dataset.addFieldDef({"FIELD", protocol::FieldType::String, 160});
    dataset.addFieldDef({"KIND", protocol::FieldType::Integer, 0});
    dataset.addFieldDef({"EXPRESSION", protocol::FieldType::Integer, 0});
    dataset.addFieldDef({"VALUE", protocol::FieldType::String, 160});
    dataset.open();
    for (const auto& item : m_items) {
        dataset.append();
        const bool condition = item->IsCondition != 0;
        dataset.setString(0, condition ? m_owner->FieldExpression(item->Field) : std::string());
        dataset.setInteger(1, condition ? 1 : 0);
        dataset.setInteger(2, item->Expression);
        dataset.setString(3, condition ? item->Value : std::to_string(item->Connector));
    }
    dataset.first();
}

TControlObjectFilters::TControlObjectFilters() {
    AddFilter("", "Sin filtros");
}

TControlObjectFilter& TControlObjectFilters::AddFilter(const std::string& uuid,
                                                       const std::string& name) {
    m_filters.push_back(std::make_unique<TControlObjectFilter>(this, uuid, name));
    return *m_filters.back();
}

void TControlObjectFilters::AddField(const std::string& name, const std::string& expression) {
    m_fields.push_back({name, expression});
}

// When a name was registered twice, the first registration wins.
std::string TControlObjectFilters::FieldExpression(const std::string& name) const {
    for (const Field& f : m_fields) {
        if (f.name == name) return f.expression.empty() ? name : f.expression;
    }
    return name;
}

// Reads the filters' own marks: an item that is Dirty in a filter not marked Changed goes
// unnoticed here.
bool TControlObjectFilters::HasChanges() const {
    for (const auto& f : m_filters) {
        if (f->Changed) return true;
    }
    return false;
}

// ORDER is the position among all the filter's items, connectors included: for condition,
// connector, edited condition the line carries ORDER:2.
std::string TControlObjectFilters::ChangeLines() const {
    std::string lines;
    for (const auto& f : m_filters) {
        for (int n = 0; n < f->ItemCount(); ++n) {
            const TControlObjectFilterItem& item = f->Item(n);
            if (!item.IsCondition || !item.Dirty) continue;
            lines +=
                FilterLineField("UUID", f->UUID) + FilterLineField("ORDER", std::to_string(n)) +
                FilterLineField("FLD", item.Field) + FilterLineField("VAL", item.Value) + "\r\n";
        }
    }
    return lines;
}

void TControlObjectFilters::MarkSaved() {
    for (const auto& f : m_filters) {
        for (int n = 0; n < f->ItemCount(); ++n) f->Item(n).Dirty = false;
        f->Changed = false;
    }
}

std::string FilterLineField(const std::string& name, const std::string& value) {
    return name + ":" + value + ";";
}

}  // namespace client
