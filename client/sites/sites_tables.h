#pragma once
// The multi-site tables of the company: branches (each a person with its
// phones and addresses, saved with the branch as request datasets 0 and
// 1), nodes (installations of the system at a branch, one of them the node
// this server runs as), node links (which node serves which and how: disk,
// FTP, on demand or online, each mode with its details) and the pending
// messages (replicated changes that failed to apply here), with their
// contextual actions: replay a pending message, make a node this server's
// own, and build the database package that installs a new node.
//
// Link passwords are never shown: the frame shows the 20-asterisk
// placeholder, which the server reads as "unchanged". The node package is
// written only into a folder the user chose (the dialog does not accept
// without one).
//
// The actions' requests are owned by no window: closing the list does not
// cancel them, and their replies use only the reply and the request sent.
//
// Main thread only; each controller is owned by its window.

#include <QDialog>
#include <string>

#include "client/framework/control_object.h"

class QLineEdit;
class QPushButton;

namespace client {
class TControlObjectCacheItem;
}

namespace client::sites {

// "Conexión de Red": a link reached over the network, without dialling.
QString NetworkConnectionText();

class TControlObjectBRANCHES final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectBRANCHES";
    TControlObjectBRANCHES();

    std::string PhoneSecurityKey = "SI_BRA_PHO";
    std::string AddressSecurityKey = "SI_BRA_ADD";
    QWidget* DetailFrame = nullptr;

    void FrameCreated() override;
    void FindItemAction(int index, TFindItemAction kind) override;

    protocol::MemTable& Phones();
    protocol::MemTable& Addresses();

  private:
    void onDetail(int item, bool (*work)(const std::string&, protocol::MemTable&),
                  const std::string& key);
    TControlObjectCacheItem& item(int index);
};

class TControlObjectNODES final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectNODES";
    TControlObjectNODES();
};

class TControlObjectNODES_LINKS final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectNODES_LINKS";
    TControlObjectNODES_LINKS();

    void PrepareForm() override;
};

class TControlObjectPENDANT_MESSAGES final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectPENDANT_MESSAGES";
    TControlObjectPENDANT_MESSAGES();
};

// "Procesar mensaje": replays the current pending message.
class TCAProcessMessage final : public TcustomContextualAction {
  public:
    explicit TCAProcessMessage(TControlObject* owner);
    void Execute();
};

// "Establecer como nodo actual": the current node becomes the server's own
// (after the server restarts).
class TCASetActualNode final : public TcustomContextualAction {
  public:
    explicit TCASetActualNode(TControlObject* owner);
    void Execute();
};

// "Crear base de datos": asks for a folder, then the package of the
// current node, saved there as bases.zip.
class TCACreateDB final : public TcustomContextualAction {
  public:
    explicit TCACreateDB(TControlObject* owner);
    void Execute();
    // Asks the server for the package of that node and saves it into the
    // folder (the dialog's work once it was accepted).
    static void RequestPackage(const std::string& nodeUUID, const QString& folder);
};

// The confirmation before a node package: the warning and the folder the
// package goes to; "Aceptar" only with an existing folder.
class TFrmCreateBranchDB final : public QDialog {
    Q_OBJECT

  public:
    explicit TFrmCreateBranchDB(QWidget* parent = nullptr);
    QString Folder() const;
    void SetFolder(const QString& folder);

  private:
    void updateOk();
    QLineEdit* m_folder;
    QPushButton* m_ok;
};

extern const TFrameClass TFrmDetalleBRANCHES;
extern const TFrameClass TFrmDetalleNODES;
extern const TFrameClass TFrmDetalleNODES_LINKS;
extern const TFrameClass TFrmDetallePENDANT_MESSAGES;

}  // namespace client::sites
