#pragma once
// A person's phones and addresses as edited inside the owner's window
// (users, employees, branches): the roles Legal ("L"), Delivery ("E",
// addresses only) and Additional ("A"), with at most one Legal phone, one
// Legal address and one Delivery address per owner; the two modal dialogs
// in which one phone or one address is entered; and the operations that
// apply the rules to the owner's in-memory lists, with variants that first
// check a right of the logged-in user. The lists are saved by the owner's
// window with its own request; the dialogs only ask the server for a key.
//
// Main thread only.

#include <QVariantMap>
#include <string>

#include "client/framework/control_object.h"

namespace client::staff {

// Opens the list with the phone (address) row's columns when it is closed.
void OpenPhoneRows(protocol::MemTable& phones);
void OpenAddressRows(protocol::MemTable& addresses);

// The role rules before a row of `role` is written to the list (the row
// being edited, if any, is still in it with its old role): a Legal role
// demotes the first Legal row to Additional, a Delivery role (addresses)
// the first Delivery row; any other role becomes Legal while no row is
// Legal. Returns the role to write.
std::string ApplyRoleRules(protocol::MemTable& rows, const char* roleField,
                           const std::string& role);

class TControlObjectPERSONS_DATA final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectPERSONS_DATA";
    TControlObjectPERSONS_DATA();

    uint8_t DialogMode = 1;  // 1 phone, 2 address

    void Save() override;
    void SaveSucceeded(protocol::TClientServerMessage& reply) override;
    void FindItemAction(int index, TFindItemAction kind) override;

    // The dialogs: values in and out by field name; true on Aceptar.
    static bool ShowPhoneDialog(QVariantMap& values);
    static bool ShowAddressDialog(QVariantMap& values);

    static bool AddPhone(protocol::MemTable& phones);
    static bool EditPhone(protocol::MemTable& phones);
    static bool DeletePhone(protocol::MemTable& phones);
    static bool AddAddress(protocol::MemTable& addresses);
    static bool EditAddress(protocol::MemTable& addresses);
    static bool DeleteAddress(protocol::MemTable& addresses);
    // The same after a right of the logged-in user on the item key
    // (SK_NEWITEM, SK_EDITITEM, SK_DELITEM). Each says whether the list was
    // changed (false when the dialog or the question was cancelled).
    static bool AddPhoneIfAllowed(const std::string& key, protocol::MemTable& phones);
    static bool EditPhoneIfAllowed(const std::string& key, protocol::MemTable& phones);
    static bool DeletePhoneIfAllowed(const std::string& key, protocol::MemTable& phones);
    static bool AddAddressIfAllowed(const std::string& key, protocol::MemTable& addresses);
    static bool EditAddressIfAllowed(const std::string& key, protocol::MemTable& addresses);
    static bool DeleteAddressIfAllowed(const std::string& key, protocol::MemTable& addresses);

  private:
    bool m_saved = false;
};

// The persons list: read-only, the selection window of person lookups.
class TControlObjectPERSONS final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectPERSONS";
    TControlObjectPERSONS();
};

extern const TFrameClass TFrmDetallePERSONS;
extern const TFormClass TFrmADD_PHONE;
extern const TFormClass TFrmADD_ADDRESS;

}  // namespace client::staff
