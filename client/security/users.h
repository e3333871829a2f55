#pragma once
// Users and user groups: login accounts, each a person with a login name,
// a password, an enabled flag, the groups it belongs to and the person's
// phones and addresses (saved with the user as request datasets 0, 1 and
// 2); and the groups users (and groups) belong to. The password is never
// shown: the window shows the framework's 20-asterisk placeholder, which
// the server reads as "unchanged".
//
// Main thread only; each controller is owned by its window.

#include <initializer_list>
#include <utility>
#include <vector>

#include "client/framework/control_object.h"

class QTableView;

namespace client {
class TControlObjectCacheItem;
class TFrameBuilder;
}  // namespace client

namespace client::security {

// A row of tool buttons (name, hint) under the frame's last control.
void AddFrameButtons(TFrameBuilder& b, const char* name,
                     std::initializer_list<std::pair<const char*, const char*>> list);
// The selected rows of the frame's grid of that name (else its current
// row), last first.
std::vector<int> SelectedGridRows(const TControlObject& c, const char* grid);

// User groups: a group's members (users "U" and groups "G") and the groups
// it belongs to, both edited in the group's window and sent with its save;
// the server rewrites the group's links from them and refuses a group that
// would belong to itself, through any number of groups.
class TControlObjectUSER_GROUPS final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectUSER_GROUPS";
    TControlObjectUSER_GROUPS();

    void FrameCreated() override;

    void AddChildGroupClick();
    void AddParentGroupClick();
    void AddMemberUserClick();
    void RemoveMembersClick();
    void RemoveParentsClick();
    // The picked key into the lists (after the local checks).
    void AddChildGroup(const std::string& key);
    void AddParentGroup(const std::string& key);
    void AddMemberUser(const std::string& key);

    protocol::MemTable& Members();  // USERSCHANGES
    protocol::MemTable& Parents();  // GROUPSCHANGES

  private:
    // Asks the picked row and appends a link from it.
    void pick(const char* command, const std::string& key, bool parent, const char* kind);
    void appendLink(protocol::MemTable& list, const std::string& child, const char* kind,
                    const std::string& parent, const std::string& description);
    TControlObjectCacheItem& item(int index);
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
    // A new user starts enabled, as the server stores it unless told.
    void AfterDefaults() override;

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
    void onDetail(int item, bool (*work)(const std::string&, protocol::MemTable&),
                  const std::string& key);
    TControlObjectCacheItem& item(int index);
};

extern const TFrameClass TFrmDetalleUSERS;
extern const TFrameClass TFrmDetalleUSER_GROUPS;

}  // namespace client::security
