#pragma once
// TServerObjectDYNAMIC_SEARCH: the base of the searches that try an ordered
// list of match rules (the article searches of the retail layer). The
// subclass sets the base SQL (ending in a condition joiner) and adds rules;
// Execute tries them in order and answers the first rows found (code 1,
// FIND_UUID, dataset 0), or code 13 with ERROR_MSG "No se ha encontrado."
// (answered, not raised). The searched text is bound (:FIND_TEXT); column
// names come from the program only. Read-only. One object, one thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/core/objects/db_base_server.h"

namespace server::core {

// One match rule: 1 equals, 2 ends with, 3 begins with, 4 contains (on the
// upper-cased text); value type 0 text, 1 integer, 2 float.
class TfindItem {
  public:
    TfindItem(std::string column, uint8_t matchKind = 2, uint8_t valueKind = 0)
        : Column(std::move(column)), MatchKind(matchKind), ValueKind(valueKind) {}
    std::string Column;
    uint8_t MatchKind;
    uint8_t ValueKind;
};

class TServerObjectDYNAMIC_SEARCH : public TDbReadOnlyBaseServer {
  public:
    void SetBaseSQL(std::string_view sql) { m_baseSql = sql; }
    void AddFindItem(uint8_t matchKind, std::string_view column, uint8_t valueKind = 0) {
        m_items.emplace_back(std::string(column), matchKind, valueKind);
    }
    int FindItemCount() const { return static_cast<int>(m_items.size()); }
    const TfindItem& FindItem(int i) const { return m_items.at(static_cast<size_t>(i)); }

    void Execute() override;

  protected:
    virtual void BindSearchParams() {}

  private:
    std::string m_baseSql;
    std::vector<TfindItem> m_items;
};

}  // namespace server::core
