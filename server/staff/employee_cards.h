#pragma once
// The card window's commands: EMPLOYEE_CARDS_INFO, _SEARCH and _DELETE of
// the table-object pattern (table_server.h), and _ADD and _UPDATE, which
// store a card row for whole days (both bounds at midnight), normalise its
// status against today (a card that ends today or earlier is stored
// inactive; an inactive card ends today at the latest) and refuse a number
// that another row holds in the period (card_assignments.h). Changing a
// row's number here leaves the punches as they are; the employee update is
// the one that renumbers them.
// One object per request, one thread.

#include "server/core/tables/table_server.h"

namespace server::staff {

extern const server::core::TableDescription kEmployeeCards;

// ADD and UPDATE of a card row; `updating` picks the command.
class TEmployeeCardWriteServer : public server::core::TTableServerBase {
  public:
    explicit TEmployeeCardWriteServer(bool updating)
        : TTableServerBase(kEmployeeCards), m_updating(updating) {}
    void Execute() override;

  private:
    // Stamps a client's request and normalises its period and status.
    void CompleteRequest();
    bool m_updating;
};

class TServerObjectEMPLOYEE_CARDS_ADD final : public TEmployeeCardWriteServer {
  public:
    TServerObjectEMPLOYEE_CARDS_ADD() : TEmployeeCardWriteServer(false) {}
};

class TServerObjectEMPLOYEE_CARDS_UPDATE final : public TEmployeeCardWriteServer {
  public:
    TServerObjectEMPLOYEE_CARDS_UPDATE() : TEmployeeCardWriteServer(true) {}
};

}  // namespace server::staff
