/*
 * Runs one server backup from a modal dialog and shows its course. Start locks the controls, fills
 * the request and sends SYSTEM_BACKUP through the controller the window owns; progress then comes
 * back through the controller's ShowProgress into ShowProgressText, and the reply ends in
 * BackupSucceeded or BackupFailed. Both endings go through setIdle, which keeps m_running and the
 * controls in step, and both emit finished. The callbacks hold a plain pointer to the window, so
 * the controller and its pending request must not outlive it.
 */
#include "client/sites/backup_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "client/framework/base_form.h"
#include "client/framework/client_helpers.h"
#include "client/framework/image_icons.h"
#include "client/framework/window_host.h"
#include "client/net/base_client.h"
#include "client/net/nested_loop.h"

namespace client::sites {

namespace {

// A company's backup, test restore and archive take minutes on a large
// database; the window waits for the server's own answer that long.
constexpr int kBackupTimeout = 900;

}  // namespace

// The base class handles the report first, then the window gets it. BackupForm is null until the
// window's constructor sets it, hence the test. The text arrives in the wire's encoding and passes
// through fromWire before a widget shows it.
void TControlObjectBACKUP::ShowProgress(const std::string& text, double percent) {
    TControlObject::ShowProgress(text, percent);
    if (BackupForm) BackupForm->ShowProgressText(fromWire(text), percent);
}

TFrmBackup::TFrmBackup(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFrmBackup"));
    setWindowTitle(QStringLiteral("Backup del Sistema"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    ApplyImageIcon(this, images::kBackup);
    m_controlObject = std::make_unique<TControlObjectBACKUP>();
    // A plain back pointer: the window owns the controller and destroys it first, so the pointer
    // stays good for the controller's whole life.
    m_controlObject->BackupForm = this;

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setPixmap(ImageIcon(images::kBackup).pixmap(48, 48));
    header->addWidget(picture);
    auto* title = new QLabel(QStringLiteral("Realizar backup del sistema"), this);
    title->setObjectName(QStringLiteral("cxLabel1"));
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title, 1);
    layout->addLayout(header);

    m_status = new QLabel(QStringLiteral("Esperando"), this);
    m_status->setObjectName(QStringLiteral("LBLSTATUS"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    QFont statusFont = m_status->font();
    statusFont.setBold(true);
    m_status->setFont(statusFont);
    layout->addWidget(m_status);

    // The copying animation: a moving bar while the server works.
    m_animation = new QProgressBar(this);
    m_animation->setObjectName(QStringLiteral("Animate1"));
    // An equal minimum and maximum puts a QProgressBar in its busy state, where the bar moves
    // without a value. The real percentage goes to m_progress below.
    m_animation->setRange(0, 0);
    m_animation->setTextVisible(false);
    m_animation->setMaximumHeight(8);
    m_animation->setVisible(false);
    layout->addWidget(m_animation);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("Avance"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("%p %"));
    layout->addWidget(m_progress);

    m_sendSupport = new QCheckBox(QStringLiteral("Enviar copia a Soporte Técnico"), this);
    m_sendSupport->setObjectName(QStringLiteral("chkSendSupport"));
    m_sendSupport->setToolTip(
        QStringLiteral("La copia se envía al servidor de soporte que tenga configurado el "
                       "servidor; si no tiene ninguno, el servidor lo informa al terminar."));
    layout->addWidget(m_sendSupport);
    m_noLog = new QCheckBox(QStringLiteral("No incluir registro de operaciones"), this);
    m_noLog->setObjectName(QStringLiteral("chkNoLog"));
    // Checked from the start, so NO_LOG is sent as true unless the user clears the box.
    m_noLog->setChecked(true);
    layout->addWidget(m_noLog);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_start = new QPushButton(ThemeIcon(QStringLiteral("media-playback-start")),
                              QStringLiteral("&Comenzar!"), this);
    m_start->setObjectName(QStringLiteral("TBTSTART"));
    // The default button, so Enter in the dialog starts the backup.
    m_start->setDefault(true);
    m_close =
        new QPushButton(ThemeIcon(QStringLiteral("window-close")), QStringLiteral("&Cerrar"), this);
    m_close->setObjectName(QStringLiteral("TBTCERRAR"));
    buttons->addWidget(m_start);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    connect(m_start, &QPushButton::clicked, this, &TFrmBackup::Start);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    // Fixed: as wide as the longest status text the server sends.
    setFixedWidth(460);
    // Taken last, because sizeHint is worked out from the widgets already in the layout.
    setFixedHeight(sizeHint().height());
}

TFrmBackup::~TFrmBackup() {
    // The controller cancels its pending request as it goes.
    m_controlObject.reset();
}

// The one place that changes m_running, together with the controls that depend on it. While a
// request runs both options are locked, so what the window shows stays equal to what was sent.
void TFrmBackup::setIdle(bool idle) {
    m_running = !idle;
    m_start->setEnabled(idle);
    m_close->setEnabled(idle);
    m_sendSupport->setEnabled(idle);
    m_noLog->setEnabled(idle);
    m_animation->setVisible(!idle);
}

// Rounds to the nearest whole percent, as the bar takes integers: 41.5 shows as 42 and 41.4 as 41.
// QProgressBar ignores values outside its range of 0 to 100. The label's colour is left alone, so
// progress texts keep the blue set by Start.
void TFrmBackup::ShowProgressText(const QString& text, double percent) {
    m_status->setText(text);
    m_progress->setValue(static_cast<int>(std::lround(percent)));
}

void TFrmBackup::Start() {
    // Does nothing while a backup is running or when there is no current client, so one window has
    // at most one request under way.
    if (m_running || !CurrentClient()) return;
    // Locked before Send, not after it: should a callback run inside Send, its setIdle(true) would
    // still be the last word and the window would not stay locked.
    setIdle(false);
    m_progress->setValue(0);
    m_status->setText(QStringLiteral("Realizando Backup!"));
    m_status->setStyleSheet(QStringLiteral("color: blue;"));
    protocol::TClientServerMessage& request = RequestMessage();
    // RequestMessage returns a reference to an existing message; clearing it keeps fields of an
    // earlier request out of this one.
    request.Clear();
    request.SetAsBoolean("SEND_SUPPORT", m_sendSupport->isChecked());
    request.SetAsBoolean("NO_LOG", m_noLog->isChecked());
    m_controlObject->Send(
        "SYSTEM_BACKUP",
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            BackupFailed(reply);
        },
        [this](protocol::TClientServerMessage&, protocol::TClientServerMessage& reply) {
            BackupSucceeded(reply);
        },
        kBackupTimeout);
}

void TFrmBackup::BackupSucceeded(protocol::TClientServerMessage& reply) {
    setIdle(true);
    // Set by hand, since the last progress report may have stopped short of 100.
    m_progress->setValue(100);
    m_status->setText(QStringLiteral("Backup completo!"));
    m_status->setStyleSheet(QStringLiteral("color: green;"));
    // A success reply can still carry DB_ERROR: the backup was stored but its test restore failed.
    // The user is told, yet the outcome counts as a success and finished(true) follows.
    if (reply.GetAsBoolean("DB_ERROR"))
        ShowError(QStringLiteral("El backup se guardó, pero su prueba de restauración falló."),
                  this);
    emit finished(true);
}

// Leaves the bar at the last percentage reached, which shows how far the backup got. The controls
// are released before the error is shown, and finished(false) is emitted once ShowError has
// returned. Start can then be pressed again; it resets the bar, text and colour.
void TFrmBackup::BackupFailed(protocol::TClientServerMessage& reply) {
    setIdle(true);
    m_status->setText(QStringLiteral("Error al intentar Backup!"));
    m_status->setStyleSheet(QStringLiteral("color: red;"));
    ShowError(RequestErrorText(reply.Code, reply.GetAsString("ERROR_MSG")), this);
    emit finished(false);
}

void TFrmBackup::Execute() {
    TFrmBackup window(HostWidget());
    CentreOnScreen(&window);
    // Declared after the window, so it is destroyed before it. The window lives on the stack, and
    // exec blocks until the dialog closes.
    NestedLoop loop;
    window.exec();
}

}  // namespace client::sites
