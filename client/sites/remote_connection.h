#pragma once
// The remote connection with another node: from a client machine of this
// node, the user starts an exchange of journal messages over an on-demand
// link, reaching the remote node over the network or after dialling one of
// the machine's dial-up entries (ras_manager.h). While the exchange runs
// the client relays a local port (6502) to the remote node's port
// (node_relay.h) and asks its own server to carry the exchange out through
// it (REMOTE_CONECTION_DO_CONNECT_ONDEMAND, 240 seconds, progress shown in
// the "Status" bar). The relay accepts only the client's own server and
// closes when the reply arrives, on "Detener" and when the window closes.
//
// When the server answers, the window hangs up what it dialled itself and
// shows the result: messages received and sent, and how many of each were
// applied or refused. An error reply shows the same counters under the
// server's text, marked as an error. "&Detalle" opens the processed-
// messages report from the exchange's start.
//
// The menu entry "Realizar conexión remota" opens the one startable link
// directly, or the list of them (TControlObjectCONEXION_REMOTA) when there
// are several.
//
// Main thread only; each controller is owned by its window.

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <memory>
#include <string>

#include "client/framework/base_form.h"
#include "client/framework/control_object.h"
#include "client/sites/node_relay.h"

class QComboBox;
class QLabel;
class QTimer;

namespace client::sites {

class TRasManager;

// The link list: the on-demand links startable from this node.
class TControlObjectCONEXION_REMOTA final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectCONEXION_REMOTA";
    TControlObjectCONEXION_REMOTA();
    // The menu entry.
    static void StartRemoteConnection();
};

// "Conectar con el nodo": the connection window of the current link.
class TCANodeConnect final : public TcustomContextualAction {
  public:
    explicit TCANodeConnect(TControlObject* owner);
    void Execute();
};

// The counters of an exchange's reply.
struct TExchangeResult {
    int Received = 0, ReceivedOk = 0, ReceivedError = 0;
    int Sent = 0, SentOk = 0, SentError = 0;
    bool Failed = false;
    QString ErrorText;
};

// "Resultado de la Conexion": the six counters; "&Detalle" closes with
// kDetailResult.
class TFrmConexionRemotaResultado final : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kDetailResult = 8;
    TFrmConexionRemotaResultado(const TExchangeResult& result, QWidget* parent = nullptr);
};

class TControlObjectConexionRemota final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectConexionRemota";
    TControlObjectConexionRemota();
    ~TControlObjectConexionRemota() override;

    // A new window on the link (nullptr without the right).
    static TControlObjectConexionRemota* OpenConnection(const std::string& nodeLinkUUID);
    void LoadConnection(const std::string& nodeLinkUUID);

    std::string NodeLinkUUID;
    std::string RemoteNodeUUID;
    std::string Password;
    std::string RemoteServer;  // OD_SERVER: host or host:port of the node port
    int LocalNodeType = 0;
    int RemoteNodeType = 0;
    bool Dialed = false;
    QDateTime ProcessDateTime;
    // The relay's port (tests choose 0: any free one).
    uint16_t RelayListenPort = kRelayPort;
    TNodeRelay Relay;
    TExchangeResult LastResult;

    void Connect();
    void Stop();
    bool Busy() const;

    void FrameCreated() override;
    void ShowProgress(const std::string& text, double percent) override;

  signals:
    void connectionLoaded();
    void exchangeFinished(bool ok);
    void idle();

  private:
    QComboBox* combo() const;
    QTimer* timer(const char* name) const;
    TRasManager* ras() const;
    void bindRas(TRasManager* manager);
    void connectionInfoLoaded(protocol::TClientServerMessage& reply);
    void networkExchange();
    void exchangeDone(protocol::TClientServerMessage& reply, bool ok);
    void rasConnecting(int index, int message, int state, int error);
    void errorTimerTick();
    void reportTimerTick();
    void setIdle();
    void setStatus(const QString& text);
    int dialledIndex() const;
    bool m_busy = false;
};

// The connection window.
class TFrmConexionRemota final : public TBaseForm {
    Q_OBJECT

  public:
    explicit TFrmConexionRemota(QWidget* parent = nullptr);
};

extern const TFormClass TFrmConexionRemotaClass;
extern const TFrameClass TFrmDetalleCONEXION_REMOTA;

}  // namespace client::sites
