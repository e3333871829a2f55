#pragma once
// "Relojes (Equipos)": the terminals of the company (CLOCK_DEVICES) in a
// grid with a detail frame, and the same frame in the add and modify
// windows. The frame has one page per terminal family (model, serial
// number, address), a clock panel that reads the terminal's clock and sets
// it from this computer or from the server, and the employees' names
// upload. Three row actions download the terminal's punches now (in a
// progress window that "Detener" stops) or set its clock.
//
// What a save keeps: the row's reader names (NAME_INTERNAL, NAME_EXTERNAL),
// its CLOCK_EVENTS (sent back as they were read), and, for a model the
// window has no page for (RP4000, Optima or a text written elsewhere),
// every value of its family: model, model id, serial number, address and
// port are sent as they were loaded.
//
// Owned by their windows; main thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "client/framework/control_object.h"
#include "client/terminals/processes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace client::terminals {

inline constexpr char kSetUsersFailedText[] = "No se pudo establecer los nombres.";
inline constexpr char kClockSetText[] = "Se estableció la fecha y hora con éxito.";
// Said after a terminal is saved: the server reads its terminals when it starts.
inline constexpr char kPollingRestartText[] =
    "El equipo se ha guardado. El servidor comenzará a consultarlo con estos datos cuando se "
    "reinicie.";
inline constexpr char kDownloadDoneText[] = "Se descargaron eventos con éxito!";
inline constexpr char kDownloadStoppedText[] = "Se detuvo la descarga...";
// Terminal requests wait this long (seconds).
inline constexpr int kTerminalTimeout = 30;

// One family page of the frame.
struct TFamilyPage {
    const char* Page;     // pgNDK60 ...
    const char* Caption;  // the tab's text
    const char* Family;   // DEVICE_MODEL
    int BaseId;
    const char* Serial;  // serial edit
    int SerialLength;
    const char* Address;  // "" for none
    const char* Choice;   // model combo; "" for none
    const char* Users;    // "Establecer Nombres" button; "" for none
    bool UsersShown;
};

// The detail frame. Its state: the current model id, the offsets of the
// terminal's and the server's clocks from this computer's.
class TFrmMULTI_CLOCK_CONFIG final : public QWidget {
    Q_OBJECT

  public:
    explicit TFrmMULTI_CLOCK_CONFIG(QWidget* parent);
    ~TFrmMULTI_CLOCK_CONFIG() override;

    // The active family page (nullptr for none).
    const TFamilyPage* ActivePage() const;
    QString ActiveFamily() const;
    QString ActiveSerial(bool trimmed) const;
    QString ActiveAddress() const;
    // True when the active page's serial fits its length; otherwise refuses
    // it by name, focuses it and answers false.
    bool ActiveSerialFits();
    int CurrentModelId() const { return m_modelId; }
    // Selects the page of a family (false: no page knows it) and, where it
    // has a model choice, the model; the address and serial shown.
    bool ShowRow(const QString& family, int modelId, const QString& serial, const QString& address,
                 bool choiceEnabled);
    void SelectPage(const char* page);

    QTabWidget* Families() const { return m_families; }
    QComboBox* Choice(const char* name) const;
    QLineEdit* Edit(const char* name) const;
    QWidget* ClockPanel() const { return m_clockPanel; }
    // "Numero de Reloj:", the number punches reach the terminal by.
    QSpinBox* NumberSpin() const { return m_number; }

    // The clock panel's requests (the serial as typed).
    void ReadClock();
    void SetClockFromPc();
    void SetClockFromServer();
    void SetUsers();
    // Offsets in milliseconds (0: not read yet).
    void SetClockOffset(qint64 ms) { m_clockOffset = ms; }
    void SetServerOffset(qint64 ms) { m_serverOffset = ms; }
    qint64 ClockOffset() const { return m_clockOffset; }
    // Refreshes the three clocks (the one-second timer).
    void Tick();
    // Who receives the answers' boxes (the frame's window).
    QWidget* BoxParent() const { return window(); }

  signals:
    // A clock-panel request ended (command, success).
    void requestEnded(const QString& command, bool done);

  private:
    void pageChanged(int index);
    void choiceChanged(const TFamilyPage& page, int item);
    void sendTerminal(const std::string& command,
                      std::function<void(protocol::TClientServerMessage&)> fill,
                      std::function<void(protocol::TClientServerMessage& request,
                                         protocol::TClientServerMessage& reply)>
                          onSuccess);
    void afterSet(protocol::TClientServerMessage& request, protocol::TClientServerMessage& reply);

    QTabWidget* m_families = nullptr;
    QWidget* m_clockPanel = nullptr;
    QSpinBox* m_number = nullptr;
    QTimer* m_timer = nullptr;
    int m_modelId = 0;
    qint64 m_clockOffset = 0;
    qint64 m_serverOffset = 0;
    friend class TControlObjectMULTI_CLOCK_CONFIG;
};

extern const TFrameClass TFrmMULTI_CLOCK_CONFIG_CLASS;

class TControlObjectMULTI_CLOCK_CONFIG final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectMULTI_CLOCK_CONFIG";
    TControlObjectMULTI_CLOCK_CONFIG();

    TFrmMULTI_CLOCK_CONFIG* ClockFrame() const;
    // Reads the terminal's clock (the modify window does after loading).
    void ReadClock();
    // The export mask of that key into the frame (as the mask's picker does).
    void ChooseExportMask(const std::string& uuid);
    // The mask picker: the company's masks in a list; the chosen one is taken.
    void PickExportMask();
    // The current grid row's MODEL, ID and SERIAL_NUMBER (trimmed) into the
    // request; false without a row.
    bool FillRowTerminal(protocol::TClientServerMessage& request) const;

    void FrameCreated() override;
    void PrepareForm() override;
    void AfterRecordLoaded(protocol::TClientServerMessage& reply) override;
    void AfterDefaults() override;
    void Save() override;
    void SaveSucceeded(protocol::TClientServerMessage& reply) override;

  signals:
    // The terminal's clock was read (offset set).
    void clockRead();
    // A new terminal's number was set to the next free one.
    void numberProposed();

  private:
    void browseDisplay(const protocol::MemTable* row);
    // A new terminal's number: the next one after the highest in use (the
    // lowest free one when that is past the last), unless already typed.
    void proposeNumber();
    void pageToRequest();
    bool m_loadedHasPage = true;
};

// The download progress: its controller and window ("Descarga Varnolet").
class TControlObjectDownloadProgress final : public TControlObject {
    Q_OBJECT

  public:
    static constexpr const char* kClassName = "TControlObjectDownloadProgress";
    TControlObjectDownloadProgress();

    QLabel* StatusLabel() const;
    // The label's text and colour.
    void SetStatus(const QString& text, const QColor& colour);
    // "Detener": the download cancelled here and on the server.
    void Stop();
    bool Running() const;

    void FrameCreated() override;
    void PrepareForm() override;
    void ShowProgress(const std::string& text, double percent) override;

  signals:
    void downloadEnded(bool done);
};

// Runs a download of the configuration window's current row (all: every
// stored punch) in a new progress window; returns its controller (owned by
// the window) or nullptr when there is no row.
TControlObjectDownloadProgress* StartDownload(TControlObjectMULTI_CLOCK_CONFIG& config, bool all);
// The progress window of the download in hand (nullptr when none is open).
TControlObjectDownloadProgress* OpenDownloadProgress();

}  // namespace client::terminals
