#pragma once
// TFrmBackup ("Backup del Sistema"): a small modal window from which the
// user asks the server for a backup of the company's databases
// (SYSTEM_BACKUP), optionally with a copy to technical support and without
// the operations log, and follows it: the server's progress texts and
// percentages while it runs, then "Backup completo!" or, on an error reply,
// "Error al intentar Backup!" and the server's text. The support copy goes
// only where the server has a support server configured; otherwise the
// server's reply says it could not be sent (the archive is made anyway).
//
// The request (up to 15 minutes) belongs to the window's controller, which
// cancels it when the window goes. Main thread only.

#include <QDialog>
#include <memory>

#include "client/framework/control_object.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace client::sites {

class TFrmBackup;

class TControlObjectBACKUP final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectBACKUP";
    TControlObjectBACKUP() : TControlObject(kClassName) {}
    TFrmBackup* BackupForm = nullptr;
    void ShowProgress(const std::string& text, double percent) override;
};

class TFrmBackup final : public QDialog {
    Q_OBJECT

  public:
    explicit TFrmBackup(QWidget* parent = nullptr);
    ~TFrmBackup() override;

    // "&Comenzar!": sends the request.
    void Start();
    bool Running() const { return m_running; }
    QLabel* Status() const { return m_status; }
    QProgressBar* Progress() const { return m_progress; }
    QCheckBox* SendSupport() const { return m_sendSupport; }
    QCheckBox* NoLog() const { return m_noLog; }
    QPushButton* StartButton() const { return m_start; }
    void ShowProgressText(const QString& text, double percent);

    virtual void BackupSucceeded(protocol::TClientServerMessage& reply);
    virtual void BackupFailed(protocol::TClientServerMessage& reply);

    // Opens the window modally over the main window.
    static void Execute();

  signals:
    void finished(bool ok);

  private:
    void setIdle(bool idle);
    std::unique_ptr<TControlObjectBACKUP> m_controlObject;
    QLabel* m_status;
    QProgressBar* m_animation;
    QProgressBar* m_progress;
    QCheckBox* m_sendSupport;
    QCheckBox* m_noLog;
    QPushButton* m_start;
    QPushButton* m_close;
    bool m_running = false;
};

}  // namespace client::sites
