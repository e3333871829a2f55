#pragma once
// Users and user groups: login accounts, each a person with a login name,
// a password, an enabled flag, the groups it belongs to and the person's
// phones and addresses (saved with the user as request datasets 0, 1 and
// 2); and the groups users (and groups) belong to. The password is never
// shown: the window shows the framework's 20-asterisk placeholder, which
// the server reads as "unchanged".
//
// Main thread only; each controller is owned by its window.

#include "client/framework/control_object.h"

class QTableView;

namespace client {
class TControlObjectCacheItem;
}

namespace client::security {

class TControlObjectUSER_GROUPS final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectUSER_GROUPS";
    TControlObjectUSER_GROUPS();
};

class TControlObjectUsuario final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectUsuario";
    TControlObjectUsuario();

    std::string PhoneSecurityKey = "SI_USER_PHO";
    std::string AddressSecurityKey = "SI_USER_ADD";

    void FrameCreated() override;
    void FindItemAction(int index, TFindItemAction kind) override;

    void AddGroupClick();
    void RemoveGroupClick();
    // The group of that key into the user's groups (USER_GROUPS_INFO).
    void AddGroup(const std::string& groupKey);

    // The frame's datasets (opened with their columns when closed).
    protocol::MemTable& Groups();
    protocol::MemTable& Phones();
    protocol::MemTable& Addresses();

  private:
    void groupPicked(protocol::TClientServerMessage& reply);
    // Runs the work on the item's table at the grid's current row, then
    // shows the table again.
    void onDetail(int item, void (*work)(const std::string&, protocol::MemTable&),
                  const std::string& key);
    TControlObjectCacheItem& item(int index);
};

extern const TFrameClass TFrmDetalleUSERS;
extern const TFrameClass TFrmDetalleUSER_GROUPS;

}  // namespace client::security
