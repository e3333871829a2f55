#pragma once
// "Mensajes procesados": what the node exchanges received and sent since a
// moment ("Ver desde:" date and time), or all of it ("Mostrar Todos"), with
// the branch, the kind ("Recibido"/"Enviado"), the description, whether it
// was applied ("Procesado") and the error of one that was not
// (PROCESSED_MESSAGES_INFO). Opened from the menu, and by the remote
// connection's "&Detalle" through the registered window name
// "TFrmPROCESSED_MESSAGES" (argument START_DATETIME), which runs it at once.
//
// Owned by its window; main thread only.

#include <QDateTime>

#include "client/reports/base_report.h"

class QCheckBox;
class QDateEdit;
class QTimeEdit;

namespace client::reports {

class TControlObjectPROCESSED_MESSAGES final : public TControlObjectBASE_REPORT {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectPROCESSED_MESSAGES";
    TControlObjectPROCESSED_MESSAGES();

    // A new window on the messages processed since that moment, run at once.
    static TControlObjectPROCESSED_MESSAGES* ShowSince(const QDateTime& moment);
    void RunSince(const QDateTime& moment);

    QDateEdit* StartDate() const;
    QTimeEdit* StartTime() const;
    QCheckBox* ViewAll() const;

    void RunReport() override;
    void ReportReceived(protocol::TClientServerMessage& reply) override;
    QString GetReportTitle() const override;
    void FrameCreated() override;
    void PrepareForm() override;
};

extern const TFormClass TFrmPROCESSED_MESSAGES;

// Registers the window name other folders open it by.
void RegisterProcessedMessagesOpener();

}  // namespace client::reports
